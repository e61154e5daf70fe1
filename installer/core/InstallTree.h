#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dmrinstall {

// What the installer checks read of a machine's installed software. An
// application is installed in a prefix when the prefix's applications folder
// (share/applications) holds its desktop entry; the entry's
// "X-Dismora-BundleVersion" key carries the installed version.
class InstallTree {
public:
    static constexpr const char* kVersionKey = "X-Dismora-BundleVersion";

    // root is prepended to every absolute folder (empty for the running
    // system, a staging root otherwise); prefix is where the suite installs.
    InstallTree(std::string root, std::string prefix);

    // The conflicting screen-split application, in the local (/usr/local) or
    // system (/usr) prefix: its desktop entry or its program.
    bool conflictingApplicationPresent() const;

    // Whether the application's desktop entry is in the suite's prefix.
    bool hasApplication(const std::string& name) const;
    // Its version; absent when the entry is missing or carries no version.
    std::optional<std::string> applicationVersion(const std::string& name) const;

    std::string applicationsFolder() const;

private:
    std::vector<std::string> conflictPrefixes() const;
    std::string entryPath(const std::string& name) const;

    std::string m_root;
    std::string m_prefix;
};

}  // namespace dmrinstall
