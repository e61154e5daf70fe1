/*
 * Holds the one WindowServices backend of the process, created on first use or put in place by
 * setInstance(), with a mutex guarding both.
 */
#include "platform/windows/WindowServices.h"

#include "platform/core/Backend.h"
#include "platform/windows/LinuxWindowServices.h"
#include "platform/windows/SimWindowServices.h"

#include <mutex>

namespace dmr {

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<WindowServices> g_instance;

}  // namespace

WindowServices::~WindowServices() = default;

WindowServices& WindowServices::instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Also empty after setInstance(nullptr), so the next call asks Backend::isSim() again.
    if (!g_instance) {
        if (Backend::isSim())
            g_instance = std::make_shared<SimWindowServices>();
        else
            g_instance = std::make_shared<LinuxWindowServices>();
    }
    // The reference carries no ownership: it is valid while some shared_ptr holds this backend.
    return *g_instance;
}

void WindowServices::setInstance(std::shared_ptr<WindowServices> services)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::move(services);
}

}  // namespace dmr
