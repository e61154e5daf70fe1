/*
 * Builds the suite's folder and file paths from the environment. Base folders come from xdgDir()
 * or home(), and the named locations are joined onto them, so one changed variable moves
 * everything below it. Nothing is cached: each call reads the environment again. Documents is the
 * one location that may also depend on a file's content. Only ensureDir(), and ensureParentDir()
 * through it, creates anything on disk.
 */
#include "platform/core/Paths.h"

#include "util/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dmr {
namespace {

// Turns an unset variable into an empty string, so callers need one test for both cases. It also
// serves as the Environment for this process.
std::string envValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The XDG base-directory rules ignore a variable that is empty or relative.
std::string xdgDir(const Paths::Environment& env, const char* name, const char* fallbackBelowHome)
{
    const std::string value = env(name);
    if (!value.empty() && value.front() == '/')
        return value;
    // With HOME=/home/u and XDG_DATA_HOME="data", the relative value is dropped and the result is
    // /home/u/.local/share.
    return Paths::homeIn(env) + "/" + fallbackBelowHome;
}

std::string xdgDir(const char* name, const char* fallbackBelowHome)
{
    return xdgDir(envValue, name, fallbackBelowHome);
}

std::string join(const std::string& dir, const char* name)
{
    return dir + "/" + name;
}

// Keeps the order of the list and drops empty or relative items: "/a::b:/c" gives "/a" and "/c".
std::vector<std::string> splitAbsolute(const std::string& list)
{
    std::vector<std::string> dirs;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ':')) {
        if (!item.empty() && item.front() == '/')
            dirs.push_back(item);
    }
    return dirs;
}

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" or an
// absolute path in quotes; anything else is not a valid entry.
std::string documentsFromUserDirs()
{
    // The user's file: a FIFO or device put there reads as no entry.
    const std::uint64_t kMaxBytes = 64 * 1024;
    std::string text;
    std::string reason;
    dmr::readRegularFile(join(Paths::configHome(), "user-dirs.dirs"), kMaxBytes, &text, &reason);
    std::istringstream in(text);
    const std::string prefix = "XDG_DOCUMENTS_DIR=\"";
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        // The prefix already ends in a quote, so the line must be at least one character longer
        // for the last quote to be the closing one. Without that check the length computed below
        // would wrap round for a line holding just the prefix.
        if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1
            || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        if (value.compare(0, 5, "$HOME") == 0)
            value = Paths::home() + value.substr(5);
        // The loop goes on after a match, so the last usable entry wins; a later relative or empty
        // one does not clear it.
        if (!value.empty() && value.front() == '/')
            found = value;
    }
    // "$HOME/" becomes the home folder without its slash, so joined paths get no double slash. The
    // size test keeps "/" itself from becoming empty, which documentsDir() would take as no entry.
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    return found;
}

}  // namespace

std::string Paths::home()
{
    return homeIn(envValue);
}

std::string Paths::homeIn(const Environment& env)
{
    const std::string value = env("HOME");
    if (!value.empty())
        return value;
    // Without HOME the password database decides. getpwuid returns null when the user has no
    // record, and the root folder is then the last resort.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::string Paths::dataHome() { return xdgDir("XDG_DATA_HOME", ".local/share"); }
std::string Paths::dataHomeIn(const Environment& env) { return xdgDir(env, "XDG_DATA_HOME", ".local/share"); }
std::string Paths::stateHome() { return xdgDir("XDG_STATE_HOME", ".local/state"); }
std::string Paths::configHome() { return xdgDir("XDG_CONFIG_HOME", ".config"); }

std::vector<std::string> Paths::dataDirs()
{
    std::vector<std::string> dirs = splitAbsolute(envValue("XDG_DATA_DIRS"));
    // The defaults also apply when the variable is set but holds no absolute path.
    if (dirs.empty())
        dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

std::string Paths::supportDir() { return join(dataHome(), "Dismora"); }
std::string Paths::firmwareHistoryFile() { return join(supportDir(), "Dismora2_FW_History.plist"); }

std::string Paths::logsDir() { return join(stateHome(), "Dismora"); }
std::string Paths::screenSplitLogFile() { return join(logsDir(), "ScreenSplit.log"); }
std::string Paths::hubwireLogFile() { return join(logsDir(), "Hubwire.log"); }

std::string Paths::appConfigDir() { return join(configHome(), "Dismora"); }
std::string Paths::appSettingsFile() { return join(appConfigDir(), "Dismora2.plist"); }
std::string Paths::appUserDefaultsFile() { return join(appConfigDir(), "UserDefaults.plist"); }
// The agent's files have the same names as the application's and are told apart by this subfolder
// alone. Creating it with ensureDir() creates the application's folder as well.
std::string Paths::agentConfigDir() { return join(appConfigDir(), "DMRMultiMonitor"); }
std::string Paths::agentSettingsFile() { return join(agentConfigDir(), "Dismora2.plist"); }
std::string Paths::agentUserDefaultsFile() { return join(agentConfigDir(), "UserDefaults.plist"); }

std::string Paths::documentsDir()
{
    const std::string value = envValue("XDG_DOCUMENTS_DIR");
    // The environment wins over user-dirs.dirs; a relative value is ignored and the search goes
    // on.
    if (!value.empty() && value.front() == '/')
        return value;
    const std::string fromFile = documentsFromUserDirs();
    if (!fromFile.empty())
        return fromFile;
    return join(home(), "Documents");
}

std::string Paths::downloadDir() { return join(documentsDir(), "DMR"); }

std::string Paths::runtimeDir()
{
    const std::string value = envValue("XDG_RUNTIME_DIR");
    if (!value.empty() && value.front() == '/')
        return join(value, "Dismora");
    return join(logsDir(), "run");
}

std::string Paths::autostartDir() { return join(configHome(), "autostart"); }
std::string Paths::userApplicationsDir() { return join(dataHome(), "applications"); }

std::vector<std::string> Paths::applicationsDirs()
{
    std::vector<std::string> dirs{userApplicationsDir()};
    // The order of dataDirs() is kept, so earlier folders stay ahead of later ones.
    for (const std::string& dir : dataDirs())
        dirs.push_back(join(dir, "applications"));
    return dirs;
}

bool Paths::ensureDir(const std::string& dir)
{
    if (dir.empty())
        return false;
    struct stat st {};
    // stat follows symbolic links, so a link to a folder is accepted, while an existing plain file
    // makes the call fail.
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::string::size_type slash = dir.find_last_of('/');
    // Parents are made first, since mkdir creates one level only. For "/a/b/c" the calls go down
    // to "/a", where the slash at position 0 ends the recursion; a relative path ends at its first
    // part.
    if (slash != std::string::npos && slash > 0 && !ensureDir(dir.substr(0, slash)))
        return false;
    // EEXIST is no failure: another process may have created the folder since the first stat, and
    // for "/a/b/" the recursion has just made "/a/b". The second stat then confirms that it is a
    // folder.
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

bool Paths::ensureParentDir(const std::string& file)
{
    // A bare name lives in the working folder, "/name" in the root: both exist.
    const std::string::size_type slash = file.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    return ensureDir(file.substr(0, slash));
}

}  // namespace dmr
