#pragma once

#include <memory>
#include <string>
#include <vector>

namespace dmr {

// One application the user can start: its identifier (the desktop-file ID
// without ".desktop" on Linux) and the name shown for it.
struct InstalledApplication {
    std::string bundleIdentifier;
    std::string displayName;

    bool operator==(const InstalledApplication& o) const
    {
        return bundleIdentifier == o.bundleIdentifier && displayName == o.displayName;
    }
};

// The desktop's workspace as the agent and the main application see it: the
// installed applications and whether this process may move and resize other
// applications' windows. Plain C++; the backend is picked once from
// platform/core Backend, so callers never know which one answers.
class Workspace {
public:
    virtual ~Workspace();

    // Every visible application, in a stable order; empty when none can be
    // found (callers ask again later).
    virtual std::vector<InstalledApplication> installedApplications() const = 0;

    // Whether this process may act on other applications' windows, and why
    // not. Only what needs those windows (layouts, application positions, the
    // front window of presets) depends on it; monitor control never does.
    enum class WindowControl {
        Granted,
        NotGranted,   // the user has not granted it yet and may
        NotOffered,   // the session offers it to no application (Wayland): nothing to grant
        Unreachable,  // the desktop that would answer cannot be reached (no virtual world)
    };
    // prompt asks the user where the desktop has a way to ask; the answer may
    // change between calls.
    virtual WindowControl windowControl(bool prompt) const = 0;
    // The start-up gate: a process ends when the user has to grant window
    // control first or nothing answers; it runs, without the window
    // features, where the session offers no window control at all.
    static bool passesStartGate(WindowControl control)
    {
        return control == WindowControl::Granted || control == WindowControl::NotOffered;
    }

    // Starts an installed application by its identifier, detached from this
    // process and without a shell. False with the reason when it is not
    // installed or cannot be started; the application may still fail later.
    virtual bool launchApplication(const std::string& identifier, std::string* error) const = 0;

    // False for a running process that has no user interface of its own
    // (background-only helpers), which never counts as an application the
    // user works in.
    virtual bool hasUserInterface(int pid) const = 0;

    // The backend that DISMORA_BACKEND selects, made on first use.
    static Workspace& instance();
    // Tests put a backend in place; nullptr restores the default.
    static void setInstance(std::shared_ptr<Workspace> workspace);
};

}  // namespace dmr
