#pragma once

#include "platform/workspace/Workspace.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dmr {

// The Linux desktop: applications are the desktop entries of the XDG
// application folders, and window control is granted on X11 and refused on a
// Wayland session, where one client cannot move another's windows.
class LinuxWorkspace : public Workspace {
public:
    using Environment = std::function<std::string(const char* name)>;

    // applicationDirs in precedence order (the user's folder first); env reads
    // the session's variables (the process environment by default).
    explicit LinuxWorkspace(std::vector<std::string> applicationDirs, Environment env = {});

    // Entries of type Application with a Name, neither Hidden nor NoDisplay.
    // A desktop-file ID found in an earlier folder shadows the later ones,
    // also when the earlier entry is hidden. Folders in order, entries sorted
    // by ID within a folder.
    std::vector<InstalledApplication> installedApplications() const override;
    bool isAccessibilityTrusted(bool prompt) const override;
    bool hasUserInterface(int pid) const override;

    // The application one desktop-entry file names (dropped from a file
    // manager): its ID is the file name without ".desktop"; none for a file
    // that is no entry of type Application.
    static std::optional<InstalledApplication> applicationFromEntry(const std::string& path);

    // The session runs on Wayland (WAYLAND_DISPLAY or XDG_SESSION_TYPE says so).
    bool isWaylandSession() const;

private:
    std::vector<std::string> m_dirs;
    Environment m_env;
};

}  // namespace dmr
