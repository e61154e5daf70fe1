// Runs one test program inside a private HOME, XDG tree and TMPDIR made for
// this run alone, and removes them after it, so that no test reads or writes
// the real user's files, two tests running side by side never share a
// settings file, and nothing a test leaves in its temporary folder outlives
// it. Every process the test started ends with it: the launcher is the
// subreaper of the test's orphans and ends whatever is left once the test
// program is gone, whether it returned, crashed or was killed, or the launcher
// was asked to stop.
//   dmr-test-home PROGRAM [ARG...]
#include "util/Clock.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Asks every process left to end, gives them a moment to remove what they
// keep outside the tree (an X server its lock and socket), then kills and
// reaps whatever did not.
void endDescendants()
{
    std::vector<pid_t> left = descendants();
    for (pid_t pid : left)
        ::kill(pid, SIGTERM);
    dmr::SystemClock real;
    for (int waited = 0; waited < 3000 && !left.empty(); waited += 10) {
        real.sleepMs(10);
        reapAvailable();
        left = descendants();
    }
    for (;;) {
        for (pid_t pid : descendants())
            ::kill(pid, SIGKILL);
        // A process forked just before its parent was killed is ours now:
        // look again after every one that ends.
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD)
            return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dmr-test-home PROGRAM [ARG...]\n");
        return 2;
    }
    // Stopped when whoever started this goes (ctest killed outright).
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);

    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dmr-test.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("dmr-test-home: cannot make the test's folder");
        return 1;
    }
    const fs::path tree = pattern;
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
    ::setenv("DMR_CLI_PORT", "0", 0);
    // Nothing in a test reaches the network: an application a test starts
    // asks a closed loopback port for updates, unless the test names its own
    // server.
    ::setenv("DISMORA_UPDATE_SERVER", "http://127.0.0.1:9", 1);
    if (!made) {
        std::fprintf(stderr, "dmr-test-home: cannot make the folders under %s\n", tree.c_str());
        fs::remove_all(tree, error);
        return 1;
    }

    // Signals are taken one at a time below, never by a handler.
    sigset_t taken;
    sigemptyset(&taken);
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&taken, s);
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &taken, &previous);

    const pid_t parent = ::getpid();
    const pid_t program = ::fork();
    if (program < 0) {
        std::perror("dmr-test-home: fork");
        fs::remove_all(tree, error);
        return 1;
    }
    if (program == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        // A group of its own: a terminal's interrupt reaches the launcher
        // alone, which ends the test and everything it started.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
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
    endDescendants();
    fs::remove_all(tree, error);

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
