/*
 * Keeps one process-wide backend behind a mutex: the first request builds a simulated or a Linux
 * one, unless a replacement was set beforehand.
 */
#include "platform/workspace/Workspace.h"

#include "platform/core/Backend.h"
#include "platform/core/Paths.h"
#include "platform/workspace/LinuxWorkspace.h"
#include "platform/workspace/SimWorkspace.h"

#include <mutex>

namespace dmr {

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<Workspace> g_instance;

}  // namespace

Workspace::~Workspace() = default;

Workspace& Workspace::instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_instance) {
        if (Backend::isSim())
            g_instance = std::make_shared<SimWorkspace>();
        else
            g_instance = std::make_shared<LinuxWorkspace>(Paths::applicationsDirs());
    }
    return *g_instance;
}

// A reference handed out earlier does not keep its backend alive, so none may be in use across a
// swap.
void Workspace::setInstance(std::shared_ptr<Workspace> workspace)
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    g_instance = std::move(workspace);
}

}  // namespace dmr
