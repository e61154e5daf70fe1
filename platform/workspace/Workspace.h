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

    // True when this process may act on other applications' windows. prompt
    // asks the user where the desktop has a way to ask; the answer may change
    // between calls.
    virtual bool isAccessibilityTrusted(bool prompt) const = 0;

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
