#include "Hubwire/src/HubwireBackend.h"

#include <mutex>
#include <utility>

namespace hubwire {
namespace {

std::mutex g_mutex;
std::shared_ptr<Sleeper> g_sleeper;

}  // namespace

void HubwireBackend::install(std::shared_ptr<Sleeper> sleeper)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sleeper = std::move(sleeper);
}

std::shared_ptr<UsbHost> HubwireBackend::host()
{
    return dmr::UsbHost::create();
}

std::shared_ptr<Sleeper> HubwireBackend::sleeper()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_sleeper ? g_sleeper : std::make_shared<ThreadSleeper>();
}

}  // namespace hubwire
