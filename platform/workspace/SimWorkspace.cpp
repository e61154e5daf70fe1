#include "platform/workspace/SimWorkspace.h"

#include "sim/WindowServer.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"

#include <cstdio>

namespace dmr {

SimWorkspace::SimWorkspace(std::shared_ptr<dmrsim::WorldAccess> world)
    : m_world(std::move(world))
{
}

std::shared_ptr<dmrsim::WorldAccess> SimWorkspace::world() const
{
    if (m_world)
        return m_world;
    std::string error;
    std::shared_ptr<dmrsim::WorldAccess> access = dmrsim::WorldAccess::connect(&error);
    if (!access)
        std::fprintf(stderr, "Workspace: no virtual world: %s\n", error.c_str());
    return access;
}

std::vector<InstalledApplication> SimWorkspace::installedApplications() const
{
    std::vector<InstalledApplication> apps;
    const std::shared_ptr<dmrsim::WorldAccess> access = world();
    nlohmann::json section;
    if (!access || access->section("applications", &section) != dmrsim::kOk || !section.is_array())
        return apps;
    for (const nlohmann::json& item : section) {
        if (!item.is_object() || item.value("hidden", false))
            continue;
        const nlohmann::json id = item.value("bundleIdentifier", nlohmann::json());
        const nlohmann::json name = item.value("displayName", nlohmann::json());
        if (!id.is_string() || id.get<std::string>().empty())
            continue;
        apps.push_back({id.get<std::string>(), name.is_string() ? name.get<std::string>() : std::string()});
    }
    return apps;
}

bool SimWorkspace::isAccessibilityTrusted(bool) const
{
    const std::shared_ptr<dmrsim::WorldAccess> access = world();
    bool trusted = false;
    return access && access->accessibilityTrusted(&trusted) == dmrsim::kOk && trusted;
}

bool SimWorkspace::hasUserInterface(int pid) const
{
    // Only a world in this process has its window server at hand; through
    // the daemon every process counts as one with a user interface.
    const std::shared_ptr<dmrsim::World> installed = dmrsim::installedWorld();
    if (!installed)
        return true;
    for (const dmrsim::SimApplication& app : installed->windowServer()->applications()) {
        if (app.pid == pid)
            return app.activationPolicy != "prohibited";
    }
    return true;
}

}  // namespace dmr
