/*
 * Answers the workspace's questions from a simulated world instead of a real desktop. Each call
 * gets the world through world() and then reads a section or setting, or asks its window server.
 * With no world the list is empty, window control is Unreachable, a launch fails and a process
 * counts as having a user interface.
 */
#include "platform/workspace/SimWorkspace.h"

#include "sim/WindowServerAccess.h"
#include "sim/WorldAccess.h"

#include <algorithm>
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
    // The connection is handed to the caller and not stored in m_world, so the next call connects
    // again.
    std::shared_ptr<dmrsim::WorldAccess> access = dmrsim::WorldAccess::connect(&error);
    if (!access && !m_missingReported.exchange(true))
        std::fprintf(stderr, "Workspace: no virtual world: %s\n", error.c_str());
    return access;
}

std::vector<InstalledApplication> SimWorkspace::installedApplications() const
{
    std::vector<InstalledApplication> apps;
    const std::shared_ptr<dmrsim::WorldAccess> access = world();
    nlohmann::json section;
    // A failed read and a section that is no array both give an empty list.
    if (!access || access->section("applications", &section) != dmrsim::kOk || !section.is_array())
        return apps;
    for (const nlohmann::json& item : section) {
        // value() throws on anything but an object, so the type is tested first.
        if (!item.is_object() || item.value("hidden", false))
            continue;
        // Fetched as json and not as a string, because value() would throw for a wrong type; this
        // way such an entry is skipped, or listed without a name.
        const nlohmann::json id = item.value("bundleIdentifier", nlohmann::json());
        const nlohmann::json name = item.value("displayName", nlohmann::json());
        if (!id.is_string() || id.get<std::string>().empty())
            continue;
        apps.push_back({id.get<std::string>(), name.is_string() ? name.get<std::string>() : std::string()});
    }
    return apps;
}

Workspace::WindowControl SimWorkspace::windowControl(bool) const
{
    const std::shared_ptr<dmrsim::WorldAccess> access = world();
    bool trusted = false;
    if (!access || access->accessibilityTrusted(&trusted) != dmrsim::kOk)
        return WindowControl::Unreachable;
    return trusted ? WindowControl::Granted : WindowControl::NotGranted;
}


bool SimWorkspace::launchApplication(const std::string& identifier, std::string* error) const
{
    const std::vector<InstalledApplication> apps = installedApplications();
    const bool installed = std::any_of(apps.begin(), apps.end(),
                                       [&](const InstalledApplication& a) { return a.bundleIdentifier == identifier; });
    const std::shared_ptr<dmrsim::WorldAccess> access = installed ? world() : nullptr;
    const std::shared_ptr<dmrsim::WindowServerAccess> server = access ? access->windowServer() : nullptr;
    // Null for an unknown identifier, a world that is gone or one without a window server. With no
    // world from the start the catalogue is empty, so the error is "is not installed".
    if (!server) {
        if (error)
            *error = installed ? "no virtual world" : identifier + " is not installed";
        return false;
    }
    server->launch(identifier);
    return true;
}

bool SimWorkspace::hasUserInterface(int pid) const
{
    const std::shared_ptr<dmrsim::WorldAccess> access = world();
    const std::shared_ptr<dmrsim::WindowServerAccess> server = access ? access->windowServer() : nullptr;
    if (!server)
        return true;
    for (const dmrsim::SimApplication& app : server->applications()) {
        // Only a listed application with this policy gives false; an unknown pid falls through to
        // true.
        if (app.pid == pid)
            return app.activationPolicy != "prohibited";
    }
    return true;
}

}  // namespace dmr
