/*
 * Keeps one process-wide Volumes behind a mutex and makes it at the first request, so the choice
 * of backend holds until setInstance replaces it.
 */
#include "platform/volumes/Volumes.h"

#include <mutex>

#include "platform/core/Backend.h"
#include "platform/volumes/LinuxVolumes.h"
#include "platform/volumes/SimVolumes.h"

namespace dmr {
namespace {

std::mutex g_instanceMutex;
std::shared_ptr<Volumes> g_instance;

}  // namespace

Volumes::~Volumes() = default;

std::shared_ptr<Volumes> Volumes::instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        if (Backend::isSim())
            g_instance = std::make_shared<SimVolumes>();
        else
            g_instance = std::make_shared<LinuxVolumes>();
    }
    // The caller shares ownership, so its object outlives a later setInstance.
    return g_instance;
}

void Volumes::setInstance(std::shared_ptr<Volumes> volumes)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::move(volumes);
}

}  // namespace dmr
