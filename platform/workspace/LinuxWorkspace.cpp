#include "platform/workspace/LinuxWorkspace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>

namespace dmr {

namespace {

const std::string kSuffix = ".desktop";

struct DesktopEntry {
    std::string type;
    std::string name;
    bool hidden = false;
    bool noDisplay = false;
};

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isTrue(const std::string& value)
{
    return value == "true";
}

// Only the [Desktop Entry] group counts; actions and localised names do not.
DesktopEntry readEntry(const std::string& path)
{
    DesktopEntry entry;
    std::ifstream in(path);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        if (text[0] == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trim(text.substr(0, equals));
        const std::string value = trim(text.substr(equals + 1));
        if (key == "Type")
            entry.type = value;
        else if (key == "Name")
            entry.name = value;
        else if (key == "Hidden")
            entry.hidden = isTrue(value);
        else if (key == "NoDisplay")
            entry.noDisplay = isTrue(value);
    }
    return entry;
}

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Desktop-file IDs below dir: the relative path with '/' turned into '-'.
void collect(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>* out, int depth)
{
    if (depth > 8)
        return;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return;
    while (dirent* item = ::readdir(handle)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        if (isDirectory(path)) {
            collect(path, prefix + name + "-", out, depth + 1);
        } else if (name.size() > kSuffix.size() &&
                   name.compare(name.size() - kSuffix.size(), std::string::npos, kSuffix) == 0) {
            out->emplace(prefix + name.substr(0, name.size() - kSuffix.size()), path);
        }
    }
    ::closedir(handle);
}

std::string processEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

LinuxWorkspace::LinuxWorkspace(std::vector<std::string> applicationDirs, Environment env)
    : m_dirs(std::move(applicationDirs))
    , m_env(env ? std::move(env) : Environment(processEnvironment))
{
}

std::vector<InstalledApplication> LinuxWorkspace::installedApplications() const
{
    std::vector<InstalledApplication> apps;
    std::set<std::string> seen;
    for (const std::string& dir : m_dirs) {
        std::map<std::string, std::string> files;
        collect(dir, std::string(), &files, 0);
        for (const auto& [id, path] : files) {
            if (!seen.insert(id).second)
                continue;
            const DesktopEntry entry = readEntry(path);
            if (entry.type != "Application" || entry.name.empty() || entry.hidden || entry.noDisplay)
                continue;
            apps.push_back({id, entry.name});
        }
    }
    return apps;
}

bool LinuxWorkspace::isWaylandSession() const
{
    return !m_env("WAYLAND_DISPLAY").empty() || m_env("XDG_SESSION_TYPE") == "wayland";
}

bool LinuxWorkspace::isAccessibilityTrusted(bool prompt) const
{
    if (!isWaylandSession())
        return true;
    // Wayland has no permission to grant: tell the user once what would help.
    static std::atomic<bool> told{false};
    if (prompt && !told.exchange(true))
        std::fprintf(stderr, "Window placement needs an X11 session: a Wayland compositor does not let one "
                             "application move another's windows.\n");
    return false;
}

std::optional<InstalledApplication> LinuxWorkspace::applicationFromEntry(const std::string& path)
{
    const std::string file = path.substr(path.find_last_of('/') + 1);
    if (file.size() <= kSuffix.size() || file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    const DesktopEntry entry = readEntry(path);
    if (entry.type != "Application")
        return std::nullopt;
    return InstalledApplication{file.substr(0, file.size() - kSuffix.size()), entry.name};
}

bool LinuxWorkspace::hasUserInterface(int) const
{
    // A process is seen at all only through a managed top-level window, and
    // a background-only process maps none.
    return true;
}

}  // namespace dmr
