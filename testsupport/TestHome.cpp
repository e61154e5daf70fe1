// Runs one test program inside a private HOME, XDG tree and TMPDIR made for
// this run alone, and removes them after it, so that no test reads or writes
// the real user's files, two tests running side by side never share a
// settings file, and nothing a test leaves in its temporary folder outlives
// it. Every process the test started ends with it: the launcher is the
// subreaper of the test's orphans and ends whatever is left once the test
// program is gone, whether it returned, crashed or was killed, or the launcher
// was asked to stop.
//
// ctest ends a test that overruns its time by killing the test's whole
// process tree at once, this launcher with it, so nothing in that tree can
// clean up. A janitor outside the tree does it: it waits for the launcher to
// be gone, however it went, runs what the test left in $DMR_TEST_AT_END (a
// shell script; an installed package's purge), and removes the test's folder.
// The launcher waits for it on every ending it lives through.
//
// Every test starts from one defined session, whatever shell or desktop it
// was started from: of the caller's environment only the program search path,
// the locale and the settings of the tools that run tests (sanitizers,
// GoogleTest, CI) are kept; the launcher sets the rest. Nothing of the
// developer's desktop (its Wayland or X display, session bus, Qt platform,
// session manager, keyring) and none of the suite's own settings reach it.
// Windows are offscreen unless the test names another platform, and the test
// talks on a session bus of its own, in its folder, that ends with it.
//   dmr-test-home PROGRAM [ARG...]
#include "util/Clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Every process below this one, from /proc.
std::vector<pid_t> descendants()
{
    std::multimap<pid_t, pid_t> children;  // parent -> child
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        FILE* stat = std::fopen(path.c_str(), "r");
        if (!stat)
            continue;
        char text[1024] = {};
        const std::size_t got = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const char* close = std::strrchr(text, ')');
        long parent = 0;
        char state = 0;
        if (got > 0 && close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2)
            children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    std::vector<pid_t> out;
    std::vector<pid_t> todo{::getpid()};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        const auto range = children.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second);
        }
    }
    return out;
}

void reapAvailable()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// Asks every process below this one but `spared` to end and gives them a
// moment to remove what they keep outside the tree (an X server its lock and
// socket).
void askToEnd(pid_t spared)
{
    const auto others = [spared] {
        std::vector<pid_t> all = descendants();
        all.erase(std::remove(all.begin(), all.end(), spared), all.end());
        return all;
    };
    std::vector<pid_t> left = others();
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    dmr::SystemClock real;
    for (int waited = 0; waited < 3000 && !left.empty(); waited += 10) {
        real.sleepMs(10);
        reapAvailable();
        left = others();
    }
}

// Ends everything the test left, the session bus last, so that what ends
// can still say so on it; kills and reaps whatever does not end when asked.
void endDescendants(pid_t bus)
{
    askToEnd(bus);
    askToEnd(0);
    for (;;) {
        for (pid_t pid : descendants())
            ::kill(pid, SIGKILL);
        // A process forked just before its parent was killed is ours now:
        // look again after every one that ends.
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD)
            return;
    }
}

// What a test keeps of the caller's environment: how programs are found and
// run, the locale, and the settings of the tools that run the tests. Nothing
// else reaches it; what a test needs beyond these the launcher sets.
bool keptFromCaller(const std::string& name)
{
    static const char* const names[] = {"PATH",     "USER", "LOGNAME",         "SHELL",      "LANG",
                                        "LANGUAGE", "TZ",   "LD_LIBRARY_PATH", "LD_PRELOAD", "CI"};
    static const char* const prefixes[] = {"LC_", "ASAN_", "UBSAN_", "LSAN_", "TSAN_", "MSAN_", "LLVM_", "GTEST_"};
    for (const char* kept : names) {
        if (name == kept)
            return true;
    }
    for (const char* prefix : prefixes) {
        if (name.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

void defineSession()
{
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        if (!keptFromCaller(name))
            names.push_back(name);
    }
    for (const std::string& name : names)
        ::unsetenv(name.c_str());
}

bool readUntilEnd(int fd)
{
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(fd, &byte, 1)) != 0) {
        if (got < 0 && errno != EINTR)
            return false;
    }
    return true;
}

// The janitor's two ends the launcher holds: while `alive` is open the
// launcher runs; `done` reads its end once the janitor has cleaned up.
struct Janitor {
    int alive = -1;
    int done = -1;
};

// Forked twice so that its parent is gone at once and it belongs to no tree
// ctest kills; started before the launcher becomes a subreaper, which would
// otherwise adopt it. It holds none of the launcher's descriptors: ctest
// waits for the end of the test's output.
bool startJanitor(const fs::path& tree, const fs::path& atEnd, Janitor* janitor)
{
    int alive[2];
    int done[2];
    if (::pipe2(alive, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(done, O_CLOEXEC) != 0) {
        ::close(alive[0]);
        ::close(alive[1]);
        return false;
    }
    const pid_t first = ::fork();
    if (first == 0) {
        if (::fork() != 0)
            ::_exit(0);
        ::setsid();
        // Its two ends as 3 and 4, the rest closed.
        const int watch = ::fcntl(alive[0], F_DUPFD, 10);
        const int report = ::fcntl(done[1], F_DUPFD, 10);
        const int null = ::open("/dev/null", O_RDWR);
        for (int stdio = 0; stdio < 3; ++stdio)
            ::dup2(null, stdio);
        ::dup3(watch, 3, O_CLOEXEC);
        ::dup3(report, 4, O_CLOEXEC);
        ::close_range(5, ~0U, 0);
        if (::chdir("/") != 0)
            ::_exit(1);
        readUntilEnd(3);
        std::error_code error;
        if (fs::exists(atEnd, error)) {
            const pid_t script = ::fork();
            if (script == 0) {
                ::execl("/bin/sh", "sh", atEnd.c_str(), static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (script > 0)
                ::waitpid(script, nullptr, 0);
        }
        fs::remove_all(tree, error);
        ::_exit(0);
    }
    ::close(alive[0]);
    ::close(done[1]);
    if (first < 0) {
        ::close(alive[1]);
        ::close(done[0]);
        return false;
    }
    ::waitpid(first, nullptr, 0);
    janitor->alive = alive[1];
    janitor->done = done[0];
    return true;
}

// In a process the launcher forked, before it runs its program: the signal
// mask of the launcher's caller back, a process group of its own (a
// terminal's interrupt reaches the launcher alone, which ends the test and
// everything it started), and its end, by deathSignal, with the launcher.
void becomeChild(pid_t launcher, const sigset_t& mask, int deathSignal)
{
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, deathSignal);
    if (::getppid() != launcher)
        ::_exit(127);
}

// The test's own session bus: a dbus-daemon listening on `socket`, ending
// with the launcher. What it says goes to `log` (run as root it warns on
// every start that it keeps its descriptor limit), shown when it does not
// start. Its address, once it accepts clients, in *address; the daemon's
// pid, or -1 when it did not start.
pid_t startSessionBus(const fs::path& socket, const fs::path& log, const sigset_t& mask, std::string* address)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t parent = ::getpid();
    const pid_t daemon = ::fork();
    if (daemon == 0) {
        becomeChild(parent, mask, SIGTERM);
        // Its address goes to 3, the rest closed.
        const int report = ::fcntl(ready[1], F_DUPFD, 10);
        const int null = ::open("/dev/null", O_RDWR);
        const int said = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(said, 2);
        ::dup2(report, 3);
        ::close_range(4, ~0U, 0);
        const std::string listen = "--address=unix:path=" + socket.string();
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog", listen.c_str(),
                 "--print-address=3", static_cast<char*>(nullptr));
        std::fprintf(stderr, "dmr-test-home: cannot run dbus-daemon: %s\n", std::strerror(errno));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (daemon < 0) {
        ::close(ready[0]);
        return -1;
    }
    // The address is one line, written once the daemon listens; a daemon
    // that never gets there is given up after half a minute.
    std::string line;
    char chunk[256];
    pollfd wait{ready[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && line.size() < 4096 && ::poll(&wait, 1, 30000) == 1) {
        const ssize_t got = ::read(ready[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        line.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    const std::size_t end = line.find('\n');
    if (end == std::string::npos || end == 0) {
        ::kill(daemon, SIGKILL);
        ::waitpid(daemon, nullptr, 0);
        std::ifstream said(log);
        std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(said), {}).c_str());
        return -1;
    }
    *address = line.substr(0, end);
    return daemon;
}

// Lets the janitor clean up and waits until it has.
void cleanUp(const Janitor& janitor)
{
    ::close(janitor.alive);
    readUntilEnd(janitor.done);
    ::close(janitor.done);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dmr-test-home PROGRAM [ARG...]\n");
        return 2;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dmr-test.XXXXXX";
    defineSession();
    if (!::mkdtemp(pattern.data())) {
        std::perror("dmr-test-home: cannot make the test's folder");
        return 1;
    }
    const fs::path tree = pattern;
    const fs::path atEnd = tree / "at-end";
    Janitor janitor;
    if (!startJanitor(tree, atEnd, &janitor)) {
        std::perror("dmr-test-home: cannot start the janitor");
        std::error_code error;
        fs::remove_all(tree, error);
        return 1;
    }
    // Stopped when whoever started this goes (ctest killed outright).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    const fs::path home = tree / "home";
    const std::vector<std::pair<const char*, fs::path>> folders = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home / ".config"},
        {"XDG_DATA_HOME", home / ".local" / "share"},
        {"XDG_STATE_HOME", home / ".local" / "state"},
        {"XDG_CACHE_HOME", home / ".cache"},
        {"XDG_DOCUMENTS_DIR", home / "Documents"},
        {"TMPDIR", tree / "tmp"},
    };
    std::error_code error;
    for (const auto& folder : folders) {
        fs::create_directories(folder.second, error);
        ::setenv(folder.first, folder.second.c_str(), 1);
    }
    const fs::path runtime = tree / "run";
    const bool made = !error && ::mkdir(runtime.c_str(), 0700) == 0;
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Tests running side by side must not fight over the command-line
    // server's fixed port: each Dismora a test starts takes a free one,
    // unless the test names its own.
    ::setenv("DMR_CLI_PORT", "0", 1);
    // Nothing in a test reaches the network: an application a test starts
    // asks a closed loopback port for updates, unless the test names its own
    // server.
    ::setenv("DISMORA_UPDATE_SERVER", "http://127.0.0.1:9", 1);
    // What the test leaves to be undone however it ends, as a shell script
    // the janitor runs: a package installed for real is purged.
    ::setenv("DMR_TEST_AT_END", atEnd.c_str(), 1);
    // Windows that no one looks at, unless the test starts a display of
    // its own and names it.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!made) {
        std::fprintf(stderr, "dmr-test-home: cannot make the folders under %s\n", tree.c_str());
        cleanUp(janitor);
        return 1;
    }

    // Signals are taken one at a time below, never by a handler.
    sigset_t taken;
    sigemptyset(&taken);
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&taken, s);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &taken, &previous);

    std::string address;
    const pid_t bus = startSessionBus(runtime / "bus", tree / "bus.log", previous, &address);
    if (bus < 0) {
        std::fprintf(stderr, "dmr-test-home: the test's session bus did not start\n");
        endDescendants(0);
        cleanUp(janitor);
        return 1;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    const pid_t parent = ::getpid();
    const pid_t program = ::fork();
    if (program < 0) {
        std::perror("dmr-test-home: fork");
        endDescendants(bus);
        cleanUp(janitor);
        return 1;
    }
    if (program == 0) {
        becomeChild(parent, previous, SIGKILL);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "dmr-test-home: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }

    int status = 0;
    int stoppedBy = 0;
    for (bool running = true; running;) {
        int signal = 0;
        if (::sigwait(&taken, &signal) != 0)
            continue;
        if (signal != SIGCHLD) {
            // Stopped from outside: the test ends first, then what it
            // started; asked twice, it ends at once.
            ::kill(program, stoppedBy ? SIGKILL : SIGTERM);
            stoppedBy = stoppedBy ? stoppedBy : signal;
            continue;
        }
        int childStatus = 0;
        for (pid_t ended; (ended = ::waitpid(-1, &childStatus, WNOHANG)) > 0;) {
            if (ended == program) {
                status = childStatus;
                running = false;
            }
        }
    }
    endDescendants(bus);
    cleanUp(janitor);

    // The test's own ending, as if it had run alone.
    const int endedBy = stoppedBy ? stoppedBy : (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (endedBy) {
        std::signal(endedBy, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::prctl(PR_SET_DUMPABLE, 0);
        ::raise(endedBy);
        return 128 + endedBy;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
