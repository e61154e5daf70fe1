/*
 * Answers questions about installed software by probing paths under the root with stat(). Nothing
 * is cached, so a repeated call sees what changed in between. Conflicts are sought in two fixed
 * prefixes, the suite's own entries only in the configured one.
 */
#include "installer/core/InstallTree.h"

#include "installer/core/DesktopEntry.h"

#include <sys/stat.h>

#include <utility>

namespace dmrinstall {

namespace {

const char* const kConflictingApplication = "Tilewright";

bool exists(const std::string& path)
{
    // stat() follows symbolic links, so a dangling link counts as absent, as does a path that
    // cannot be reached.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

InstallTree::InstallTree(std::string root, std::string prefix)
    : m_root(std::move(root)), m_prefix(std::move(prefix))
{
}

std::vector<std::string> InstallTree::conflictPrefixes() const
{
    return {m_root + "/usr/local", m_root + "/usr"};
}

bool InstallTree::conflictingApplicationPresent() const
{
    const std::string name = kConflictingApplication;
    for (const std::string& prefix : conflictPrefixes()) {
        if (exists(prefix + "/share/applications/" + name + ".desktop") || exists(prefix + "/bin/" + name))
            return true;
    }
    return false;
}

std::string InstallTree::applicationsFolder() const
{
    // Plain concatenation: root /stage and prefix /usr give /stage/usr/share/applications, so the
    // prefix must bring its leading slash.
    return m_root + m_prefix + "/share/applications";
}

std::string InstallTree::entryPath(const std::string& name) const
{
    return applicationsFolder() + "/" + name + ".desktop";
}

bool InstallTree::hasApplication(const std::string& name) const
{
    return exists(entryPath(name));
}

std::optional<std::string> InstallTree::applicationVersion(const std::string& name) const
{
    return DesktopEntry::value(entryPath(name), kVersionKey);
}

}  // namespace dmrinstall
