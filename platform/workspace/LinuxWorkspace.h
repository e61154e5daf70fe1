#pragma once

#include "platform/workspace/Workspace.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dmr {

// The Linux desktop: applications are the desktop entries of the XDG
// application folders, and window control is granted on X11 and not offered
// on a Wayland session, where one client cannot move another's windows and
// there is no permission a user could grant.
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
    WindowControl windowControl(bool prompt) const override;
    // Runs the entry's Exec line as an argument list in a session of its
    // own (through setsid), with no files or addresses to open.
    bool launchApplication(const std::string& identifier, std::string* error) const override;

    // The argument list of a desktop entry's Exec value: its escapes and
    // quoting undone, "%%" made "%", "%c" the name, "%k" the entry's path,
    // "%i" the icon option (or nothing), every other field code dropped.
    // False for a value that does not parse (an open quote, an empty line).
    static bool execArguments(const std::string& exec, const std::string& name, const std::string& icon,
                              const std::string& entryPath, std::vector<std::string>* out);
    bool hasUserInterface(int pid) const override;

    // The desktop-file ID of the application whose windows carry this
    // WM_CLASS: the entry whose StartupWMClass names the class (or the
    // instance), else the entry whose ID is the class or the instance in
    // any case ("Xmessage" is "xmessage"); empty when none.
    std::string desktopIdForWindowClass(const std::string& instance, const std::string& windowClass) const;

    // The application one desktop-entry file names (dropped from a file
    // manager): its ID is the file name without ".desktop"; none for a file
    // that is no entry of type Application.
    static std::optional<InstalledApplication> applicationFromEntry(const std::string& path);

    // The session runs on Wayland (WAYLAND_DISPLAY or XDG_SESSION_TYPE says so).
    bool isWaylandSession() const;

private:
    // (desktop-file ID, file) of every entry, the first folder's winning.
    std::vector<std::pair<std::string, std::string>> entryFiles() const;

    std::vector<std::string> m_dirs;
    Environment m_env;
};

}  // namespace dmr
