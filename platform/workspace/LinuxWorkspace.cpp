/*
 * Finds desktop entries under a list of folders, reads a few keys from them, and lists, matches or
 * starts the applications they describe. The listing, the window-class lookup and the launch walk
 * the folders through entryFiles() and parse what they need with readEntry(); nothing is cached,
 * so a changed entry counts at the next call. A launch turns the Exec value into words, resolves
 * the program along PATH and spawns it through setsid. The object holds just the folders and the
 * environment reader, both set in the constructor.
 */
#include "platform/workspace/LinuxWorkspace.h"

#include "util/RegularFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dmr {

namespace {

const std::string kSuffix = ".desktop";

struct DesktopEntry {
    std::string type;
    std::string name;
    std::string exec;
    std::string icon;
    std::string startupWMClass;
    bool hidden = false;
    bool noDisplay = false;

    // A file that gave no text leaves every field at its default, and the empty type alone then
    // makes the entry not visible.
    bool visible() const { return type == "Application" && !name.empty() && !hidden && !noDisplay; }
};

std::string trim(const std::string& text)
{
    // getline has already taken the '\n' away; '\r' is in the set so that files with CRLF line
    // ends read the same.
    const auto first = text.find_first_not_of(" \t\r");
    // For a blank text first is npos, and substr would throw.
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
    // Entries lie in folders users and packages write to: a FIFO or device
    // put there reads as an empty entry instead of blocking the reader.
    const std::uint64_t kMaxBytes = 1 << 20;
    DesktopEntry entry;
    std::string text;
    std::string reason;
    // The limit is 1048576 bytes. With no text the loop below never runs and the caller gets the
    // default entry.
    dmr::readRegularFile(path, kMaxBytes, &text, &reason);
    std::istringstream in(text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        const std::string text = trim(line);
        if (text.empty() || text[0] == '#')
            continue;
        if (text[0] == '[') {
            // Each group header sets the flag anew, so the keys of another group are skipped until
            // a main header comes.
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // The first '=' splits the line, so a value may hold more of them: "Exec=env A=1 app"
        // gives the value "env A=1 app".
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        // A key such as "Name[de]" keeps its bracket and so equals none of the names below. When a
        // key is repeated, the last value stays.
        const std::string key = trim(text.substr(0, equals));
        const std::string value = trim(text.substr(equals + 1));
        if (key == "Type")
            entry.type = value;
        else if (key == "Name")
            entry.name = value;
        else if (key == "Exec")
            entry.exec = value;
        else if (key == "Icon")
            entry.icon = value;
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "Hidden")
            entry.hidden = isTrue(value);
        else if (key == "NoDisplay")
            entry.noDisplay = isTrue(value);
    }
    return entry;
}

bool isDirectory(const std::string& path)
{
    // stat follows symbolic links, so a linked folder counts as a directory and a dangling link
    // does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Desktop-file IDs below dir: the relative path with '/' turned into '-'.
void collect(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>* out, int depth)
{
    // Links are followed, so a link to a parent folder would recurse without end; the limit stops
    // it. The starting folder has depth 0.
    if (depth > 8)
        return;
    // A folder that is missing or unreadable adds nothing, so the folder list may name ones that
    // do not exist.
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return;
    while (dirent* item = ::readdir(handle)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name;
        if (isDirectory(path)) {
            // The prefix grows with each level: kde/editor.desktop is reached with the prefix
            // "kde-" and gets the ID "kde-editor".
            collect(path, prefix + name + "-", out, depth + 1);
        } else if (name.size() > kSuffix.size() &&
                   name.compare(name.size() - kSuffix.size(), std::string::npos, kSuffix) == 0) {
            // emplace keeps the first path for an ID: a-b.desktop and a/b.desktop both give "a-b",
            // and the one readdir returns first stays.
            out->emplace(prefix + name.substr(0, name.size() - kSuffix.size()), path);
        }
    }
    ::closedir(handle);
}

// The value's string escapes: \s, \n, \t, \r and \\.
std::string unescapeValue(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        // Left for the quoting rules, which many entries rely on (\").
        default: out += '\\'; out += next; break;
        }
    }
    return out;
}

// Splits at unquoted blanks; inside double quotes a backslash escapes ", `, $ and itself.
bool splitQuoted(const std::string& text, std::vector<std::string>* out)
{
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < text.size() && std::strchr("\"`$\\", text[i + 1])) {
                // Only the four listed characters lose their backslash; before any other one it is
                // kept as text by the branch below.
                word += text[++i];
            } else {
                word += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                out->push_back(word);
            word.clear();
            inWord = false;
        } else {
            // Set by an opening quote too, so "" gives an empty word instead of none, and a"b c"d
            // gives the single word ab cd.
            inWord = true;
            if (c == '"')
                quoted = true;
            else
                word += c;
        }
    }
    // On this failure out may already hold the words before the open quote, so the caller must not
    // use it.
    if (quoted)
        return false;
    if (inWord)
        out->push_back(word);
    return true;
}

// The program's path: as given when it names a path, else the first
// executable of that name along PATH.
std::string findProgram(const std::string& program, const std::string& path)
{
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    std::size_t start = 0;
    // With "/a:/b" (size 5) start goes 0, 3, 6: the last element ends at size, and end + 1 then
    // lies past it and ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string dir = path.substr(start, end - start);
        // An empty element is skipped and not taken as the current directory, as a shell would do.
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            struct stat st {};
            // access alone is not enough: X_OK also succeeds for a directory that may be searched.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

bool fail(std::string* error, const std::string& why)
{
    // Callers may pass null when they do not want the reason.
    if (error)
        *error = why;
    return false;
}

std::string processEnvironment(const char* name)
{
    // getenv gives null for an unset variable, which must not reach std::string; unset and empty
    // look the same to callers.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

// An empty env is replaced by the process environment, so m_env can be called without a check.
LinuxWorkspace::LinuxWorkspace(std::vector<std::string> applicationDirs, Environment env)
    : m_dirs(std::move(applicationDirs))
    , m_env(env ? std::move(env) : Environment(processEnvironment))
{
}

std::vector<std::pair<std::string, std::string>> LinuxWorkspace::entryFiles() const
{
    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen;
    for (const std::string& dir : m_dirs) {
        // A map for each folder sorts the IDs within it, while seen carries over between folders
        // so that earlier ones win.
        std::map<std::string, std::string> files;
        collect(dir, std::string(), &files, 0);
        for (const auto& [id, path] : files) {
            if (seen.insert(id).second)
                out.emplace_back(id, path);
        }
    }
    return out;
}

std::vector<InstalledApplication> LinuxWorkspace::installedApplications() const
{
    std::vector<InstalledApplication> apps;
    for (const auto& [id, path] : entryFiles()) {
        const DesktopEntry entry = readEntry(path);
        // Tested after entryFiles() has settled which file owns the ID. Dropping hidden entries
        // earlier would let a later folder's entry of the same ID show up again.
        if (entry.visible())
            apps.push_back({id, entry.name});
    }
    return apps;
}

std::string LinuxWorkspace::desktopIdForWindowClass(const std::string& instance, const std::string& windowClass) const
{
    const auto sameText = [](const std::string& a, const std::string& b) {
        // The sizes must match first, as this form of std::equal does not check where b ends. The
        // casts below keep negative char values from tolower, where they are undefined.
        return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
        });
    };
    std::string byName;
    for (const auto& [id, path] : entryFiles()) {
        const DesktopEntry entry = readEntry(path);
        // Only the type is tested, so an entry with NoDisplay can be matched here although
        // installedApplications() leaves it out.
        if (entry.type != "Application")
            continue;
        // The entry's own word on its windows outweighs a name that happens to match.
        if (!entry.startupWMClass.empty() && (entry.startupWMClass == windowClass || entry.startupWMClass == instance))
            return id;
        // Only remembered, since a later entry may still claim the class: for "Editor" the ID
        // "editor" gives way to a later entry with StartupWMClass=Editor.
        if (byName.empty() && (sameText(id, windowClass) || sameText(id, instance)))
            byName = id;
    }
    return byName;
}

bool LinuxWorkspace::execArguments(const std::string& exec, const std::string& name, const std::string& icon,
                                   const std::string& entryPath, std::vector<std::string>* out)
{
    std::vector<std::string> words;
    // Value escapes go before quoting: four backslashes inside quotes become two here and one in
    // the word. Splitting comes before the field codes, so a name with blanks put in for %c stays
    // one argument.
    if (!splitQuoted(unescapeValue(exec), &words))
        return false;
    std::vector<std::string> arguments;
    for (const std::string& word : words) {
        // Only a word that is exactly "%i" becomes two arguments; inside a longer word the code is
        // dropped like an unknown one.
        if (word == "%i") {
            if (!icon.empty()) {
                arguments.push_back("--icon");
                arguments.push_back(icon);
            }
            continue;
        }
        std::string argument;
        // Tells a word that vanished from one that is meant to be empty: "%f" goes away,
        // "--file=%f" stays as "--file=", and a quoted empty word starts as false and is kept.
        bool onlyCodes = !word.empty();
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                argument += word[i];
                onlyCodes = false;
                continue;
            }
            const char code = word[++i];
            if (code == '%')
                argument += '%';
            else if (code == 'c')
                argument += name;
            else if (code == 'k')
                argument += entryPath;
            else
                continue;
            onlyCodes = false;
        }
        // A file or address code stands for arguments; with none to pass it goes.
        if (!onlyCodes)
            arguments.push_back(argument);
    }
    // The first argument is the program to look up, so it must not be empty. out is written only
    // after this check.
    if (arguments.empty() || arguments.front().empty())
        return false;
    *out = std::move(arguments);
    return true;
}

bool LinuxWorkspace::launchApplication(const std::string& identifier, std::string* error) const
{
    for (const auto& [id, path] : entryFiles()) {
        if (id != identifier)
            continue;
        const DesktopEntry entry = readEntry(path);
        // The same test as in the listing, so a hidden entry cannot be started by its ID either.
        if (!entry.visible())
            return fail(error, identifier + " is not an application that may be started");
        std::vector<std::string> arguments;
        if (!execArguments(entry.exec, entry.name, entry.icon, path, &arguments))
            return fail(error, path + " has no Exec line that can be run");
        const std::string searchPath = m_env("PATH").empty() ? "/usr/local/bin:/usr/bin:/bin" : m_env("PATH");
        // Looked up before the spawn, because setsid ends right after its fork and its exit status
        // would not tell of a missing program.
        const std::string program = findProgram(arguments.front(), searchPath);
        const std::string setsid = findProgram("setsid", searchPath);
        if (program.empty())
            return fail(error, "the program " + arguments.front() + " of " + identifier + " is not found");
        if (setsid.empty())
            return fail(error, "setsid is not found");
        // setsid forks the application into a session of its own and ends at
        // once: the application outlives this process and leaves no zombie.
        arguments.front() = program;
        // The program's path must be in place before this insert, which moves it from index 0 to
        // index 2.
        arguments.insert(arguments.begin(), {setsid, "--fork"});
        // These pointers lead into the strings of arguments, which must stay unchanged until
        // posix_spawn returns.
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The application starts as from the desktop's menu: nothing that this
        // process or whoever started it blocked or ignored (a run script
        // shields its processes from the terminal's Ctrl-C) reaches it.
        sigset_t none;
        // Every signal but SIGKILL and SIGSTOP, whose actions cannot be changed. The two sets take
        // effect only through the flags set below.
        sigset_t every;
        ::sigemptyset(&none);
        ::sigfillset(&every);
        ::sigdelset(&every, SIGKILL);
        ::sigdelset(&every, SIGSTOP);
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        ::posix_spawnattr_setsigdefault(&attributes, &every);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t child = 0;
        // The child gets this process's environ, not the variables m_env answers with.
        const int rc = ::posix_spawn(&child, setsid.c_str(), nullptr, &attributes, argv.data(), environ);
        ::posix_spawnattr_destroy(&attributes);
        // posix_spawn returns the error number itself, so strerror takes rc and not errno.
        if (rc != 0)
            return fail(error, "cannot start " + identifier + ": " + std::strerror(rc));
        int status = 0;
        // Waits for setsid alone, not for the application, and starts again when a signal
        // interrupts it.
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Success means that setsid could fork; what the application does afterwards is not seen
        // here.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return fail(error, "cannot start " + identifier + ": setsid failed");
        return true;
    }
    return fail(error, identifier + " is not installed");
}

bool LinuxWorkspace::isWaylandSession() const
{
    return !m_env("WAYLAND_DISPLAY").empty() || m_env("XDG_SESSION_TYPE") == "wayland";
}

Workspace::WindowControl LinuxWorkspace::windowControl(bool prompt) const
{
    if (!isWaylandSession())
        return WindowControl::Granted;
    // Wayland has no permission to grant: tell the user once what would help.
    static std::atomic<bool> told{false};
    // prompt is tested first, so a silent query does not use up the message. The flag is shared by
    // all instances, and exchange lets just one of several threads print.
    if (prompt && !told.exchange(true))
        std::fprintf(stderr, "Screen split, application positions and the front window of application presets "
                             "need an X11 session: a Wayland compositor does not let one application move or "
                             "watch another's windows. Monitor control, firmware and DMRCLI work as on X11.\n");
    return WindowControl::NotOffered;
}

std::optional<InstalledApplication> LinuxWorkspace::applicationFromEntry(const std::string& path)
{
    // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // file name.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    if (file.size() <= kSuffix.size() || file.compare(file.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        return std::nullopt;
    const DesktopEntry entry = readEntry(path);
    // Hidden, NoDisplay and an empty Name do not matter here, so the result may be an application
    // the listing leaves out.
    if (entry.type != "Application")
        return std::nullopt;
    // The ID has no folder prefix: kde/editor.desktop gives "editor" here but "kde-editor" in
    // collect().
    return InstalledApplication{file.substr(0, file.size() - kSuffix.size()), entry.name};
}

bool LinuxWorkspace::hasUserInterface(int) const
{
    // A process is seen at all only through a managed top-level window, and
    // a background-only process maps none.
    return true;
}

}  // namespace dmr
