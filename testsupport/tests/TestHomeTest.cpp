// The launcher every test runs through: whatever way the test program ends,
// nothing it started outlives it, its session bus included, and its private
// folders are gone; it starts from a session of its own, whatever the
// developer's shell and desktop hold.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A test program that starts a child, a child in a session of its own and an
// orphan, leaves a file in its temporary folder, names them all and the
// daemon of its session bus (which it asks on that bus), and then ends as
// told.
std::string program(const std::string& ending)
{
    return "sleep 600 </dev/null >/dev/null 2>&1 & echo \"pid $!\"\n"
           "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo \"pid $!\"\n"
           "( sleep 600 </dev/null >/dev/null 2>&1 & echo \"pid $!\" )\n"
           "echo \"pid $(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus"
           " org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus | awk '{print $2}')\"\n"
           "mkdir \"$TMPDIR/left\" && touch \"$TMPDIR/left/behind\" && echo \"tmp $TMPDIR\"\n"
           "echo \"home $HOME\"\n"
           "echo ready\n"
           + ending + "\n";
}

struct Launched {
    pid_t launcher = -1;
    FILE* out = nullptr;
    std::vector<pid_t> children;
    std::string tmp, home;
    std::vector<std::string> other;  // every other line
};

// Starts the launcher on the program, in an environment with the settings
// given added, and reads what it names up to "ready".
Launched start(const std::string& script, const std::vector<std::pair<const char*, const char*>>& settings = {})
{
    Launched run;
    int pipe[2];
    if (::pipe(pipe) != 0)
        return run;
    run.launcher = ::fork();
    if (run.launcher == 0) {
        ::dup2(pipe[1], 1);
        ::close(pipe[0]);
        ::close(pipe[1]);
        for (const auto& setting : settings)
            ::setenv(setting.first, setting.second, 1);
        ::execl(DMR_BINARY_DIR "/bin/dmr-test-home", "dmr-test-home", "/bin/sh", "-c", script.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    run.out = ::fdopen(pipe[0], "r");
    char line[4096];
    while (std::fgets(line, sizeof line, run.out)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (text == "ready")
            break;
        if (text.rfind("pid ", 0) == 0)
            run.children.push_back(static_cast<pid_t>(std::atol(text.c_str() + 4)));
        else if (text.rfind("tmp ", 0) == 0)
            run.tmp = text.substr(4);
        else if (text.rfind("home ", 0) == 0)
            run.home = text.substr(5);
        else
            run.other.push_back(text);
    }
    return run;
}

bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return out;
    while (const dirent* entry = ::readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const std::size_t close = text.rfind(')');
        char state = 0;
        long ppid = 0;
        if (close != std::string::npos && std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2
            && ppid == parent)
            out.push_back(static_cast<pid_t>(std::atol(entry->d_name)));
    }
    ::closedir(proc);
    return out;
}

// As ctest ends a test past its time-out: each process stopped, everything
// below it killed, then the process itself.
void killTree(pid_t root)
{
    ::kill(root, SIGSTOP);
    for (pid_t child : childrenOf(root))
        killTree(child);
    ::kill(root, SIGKILL);
}

// This program adopts what the launcher leaves, its janitor among them, so
// that it can wait for them to end: the event that their work is done.
void adoptOrphans()
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

void reapAll()
{
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

constexpr int kKillTree = -1;

TEST(TestHome, NothingTheTestStartedOutlivesItAndItsFoldersAreGone)
{
    struct Case {
        const char* what;
        std::string ending;
        int stopWith;  // a signal sent to the launcher once the program is ready, kKillTree, or 0
        int exitCode;  // when the launcher exits, else -1
        int signal;    // when the launcher ends by a signal, else 0
    };
    const Case cases[] = {
        {"the test program is killed mid-case", "kill -KILL $$", 0, -1, SIGKILL},
        {"the test program crashes", "kill -SEGV $$", 0, -1, SIGSEGV},
        {"the test program returns and leaves its children running", "exit 3", 0, 3, 0},
        {"the run is stopped from outside", "wait", SIGTERM, -1, SIGTERM},
        {"the run is interrupted at the terminal", "wait", SIGINT, -1, SIGINT},
        {"the launcher and everything below it are killed at ctest's time-out", "wait", kKillTree, -1, SIGKILL},
    };
    adoptOrphans();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launched run = start(program(c.ending));
        EXPECT_GT(run.launcher, 0);
        if (run.launcher <= 0)
            continue;
        EXPECT_EQ(run.children.size(), 4u);
        EXPECT_FALSE(run.tmp.empty());
        EXPECT_FALSE(run.home.empty());
        if (c.stopWith == kKillTree)
            killTree(run.launcher);
        else if (c.stopWith)
            ::kill(run.launcher, c.stopWith);
        int status = 0;
        EXPECT_EQ(::waitpid(run.launcher, &status, 0), run.launcher);
        std::fclose(run.out);
        // Killed, the launcher leaves the cleaning to its janitor; on every
        // other ending it has waited for it.
        if (c.stopWith == kKillTree)
            reapAll();
        const fs::path tmp(run.tmp);
        EXPECT_FALSE(fs::exists(tmp.parent_path())) << tmp.parent_path() << " was left behind";
        reapAll();
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << "status " << status;
        }
        for (pid_t child : run.children) {
            EXPECT_GT(child, 0) << "a process the test started was not named";
            EXPECT_FALSE(child > 0 && alive(child)) << "process " << child << " outlived its test";
        }
        EXPECT_EQ(tmp.parent_path(), fs::path(run.home).parent_path())
            << "the temporary folder sits in the test's own folder";
    }
}

// The environment a test program sees when the launcher is started from a
// shell that holds exactly the settings given, by name.
std::map<std::string, std::string> environmentOfATestStartedWith(
    const std::vector<std::pair<const char*, std::string>>& shell)
{
    std::map<std::string, std::string> seen;
    int pipe[2];
    if (::pipe(pipe) != 0)
        return seen;
    const pid_t launcher = ::fork();
    if (launcher == 0) {
        ::dup2(pipe[1], 1);
        ::close(pipe[0]);
        ::close(pipe[1]);
        ::clearenv();
        for (const auto& setting : shell)
            ::setenv(setting.first, setting.second.c_str(), 1);
        ::execl(DMR_BINARY_DIR "/bin/dmr-test-home", "dmr-test-home", "env", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe[1]);
    FILE* out = ::fdopen(pipe[0], "r");
    char line[8192];
    while (std::fgets(line, sizeof line, out)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            seen[text.substr(0, equals)] = text.substr(equals + 1);
    }
    std::fclose(out);
    int status = 0;
    EXPECT_EQ(::waitpid(launcher, &status, 0), launcher);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return seen;
}

// A developer's shell in a Wayland desktop session, with the suite's own
// settings in it: the test sees the launcher's session and nothing else.
TEST(TestHome, EveryTestStartsFromADefinedSessionWhateverTheShellHolds)
{
    const std::string base = std::getenv("TMPDIR");
    const std::string path = std::getenv("PATH");
    struct Row {
        const char* name;
        std::string shell;
        const char* seen;  // a pattern ($TREE: the test's folder); nullptr: not set
    };
    const std::vector<Row> rows = {
        // How programs are found and run, and the tools that run tests.
        {"PATH", path, path.c_str()},
        {"LANG", "C.UTF-8", "C.UTF-8"},
        {"LC_ALL", "C.UTF-8", "C.UTF-8"},
        {"ASAN_OPTIONS", "detect_leaks=1", "detect_leaks=1"},
        {"CI", "true", "true"},
        // The desktop session's display, bus, manager and toolkits.
        {"WAYLAND_DISPLAY", "wayland-0", nullptr},
        {"XDG_SESSION_TYPE", "wayland", nullptr},
        {"XDG_CURRENT_DESKTOP", "KDE", nullptr},
        {"XDG_SESSION_DESKTOP", "gnome", nullptr},
        {"DESKTOP_SESSION", "plasmawayland", nullptr},
        {"DISPLAY", ":0", nullptr},
        {"XAUTHORITY", "/run/user/1000/xauth_QwErTy", nullptr},
        {"SESSION_MANAGER", "local/host:@/tmp/.ICE-unix/1900,unix/host:/tmp/.ICE-unix/1900", nullptr},
        {"GNOME_SETUP_DISPLAY", ":1", nullptr},
        {"KDE_FULL_SESSION", "true", nullptr},
        {"SSH_AUTH_SOCK", "/run/user/1000/keyring/ssh", nullptr},
        {"AT_SPI_BUS_ADDRESS", "unix:path=/run/user/1000/at-spi/bus_0", nullptr},
        {"XDG_DATA_DIRS", "/usr/share/gnome:/usr/local/share:/usr/share", nullptr},
        {"GDK_BACKEND", "wayland", nullptr},
        {"QT_SCALE_FACTOR", "2", nullptr},
        {"QT_QPA_PLATFORM", "wayland", "offscreen"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", "unix:path=$TREE/run/bus,guid=*"},
        {"XDG_RUNTIME_DIR", "/run/user/1000", "$TREE/run"},
        // The user's own files.
        {"HOME", "/home/dev", "$TREE/home"},
        {"XDG_CONFIG_HOME", "/home/dev/.config", "$TREE/home/.config"},
        {"XDG_DATA_HOME", "/home/dev/.local/share", "$TREE/home/.local/share"},
        {"XDG_STATE_HOME", "/home/dev/.local/state", "$TREE/home/.local/state"},
        {"XDG_CACHE_HOME", "/home/dev/.cache", "$TREE/home/.cache"},
        {"XDG_DOCUMENTS_DIR", "/home/dev/Documents", "$TREE/home/Documents"},
        {"TMPDIR", base, "$TREE/tmp"},
        // The suite's own settings.
        {"DMR_CLI_PORT", "8111", "0"},
        {"DISMORA_UPDATE_SERVER", "http://127.0.0.1:8080", "http://127.0.0.1:9"},
        {"DISMORA_SIM_SOCKET", "/run/user/1000/dismora/sim.sock", nullptr},
        {"DMR_TEST_AT_END", "/tmp/undo", "$TREE/at-end"},
    };
    std::vector<std::pair<const char*, std::string>> shell;
    for (const Row& row : rows)
        shell.emplace_back(row.name, row.shell);
    std::map<std::string, std::string> seen = environmentOfATestStartedWith(shell);

    const std::string tree = fs::path(seen["HOME"]).parent_path().string();
    EXPECT_EQ(::fnmatch((base + "/dmr-test.*").c_str(), tree.c_str(), 0), 0) << tree;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = seen.find(row.name);
        if (!row.seen) {
            EXPECT_EQ(found, seen.end()) << "reached the test: " << found->second;
            continue;
        }
        std::string pattern = row.seen;
        const std::size_t at = pattern.find("$TREE");
        if (at != std::string::npos)
            pattern.replace(at, 5, tree);
        ASSERT_NE(found, seen.end());
        EXPECT_EQ(::fnmatch(pattern.c_str(), found->second.c_str(), 0), 0) << found->second << " is not " << pattern;
    }
    // Nothing else: no setting the table does not name.
    for (const Row& row : rows)
        seen.erase(row.name);
    for (const auto& [name, value] : seen)
        ADD_FAILURE() << name << "=" << value << " reached the test";
}

// A test killed with everything it started, as ctest kills one at its
// time-out, leaves no socket of a session bus it started (where SessionBus
// listens by default) anywhere, /tmp included: it was in the test's folder.
TEST(TestHome, ASessionBusOfAKilledTestLeavesNoSocketBehind)
{
    adoptOrphans();
    Launched run = start("echo \"tmp $TMPDIR\"; exec " DMR_SESSION_BUS_HOLDER);
    ASSERT_GT(run.launcher, 0);
    ASSERT_EQ(run.other.size(), 1u) << "the bus did not start";
    const std::string prefix = "bus unix:path=";
    ASSERT_EQ(run.other[0].rfind(prefix, 0), 0u) << run.other[0];
    const fs::path socket = run.other[0].substr(prefix.size(), run.other[0].find(',') - prefix.size());
    const fs::path tree = fs::path(run.tmp).parent_path();
    EXPECT_EQ(socket.string().rfind(tree.string() + "/", 0), 0u) << socket << " lies outside " << tree;
    EXPECT_TRUE(fs::exists(socket)) << socket;

    killTree(run.launcher);
    EXPECT_EQ(::waitpid(run.launcher, nullptr, 0), run.launcher);
    std::fclose(run.out);
    reapAll();
    EXPECT_FALSE(fs::exists(socket)) << socket << " was left behind";
    EXPECT_FALSE(fs::exists(tree)) << tree << " was left behind";
}

// ctest itself ending a test past its time-out: the test's folder goes and
// what it left to be undone is undone, though nothing of the test lives to do it.
TEST(TestHome, ATestCtestKillsAtItsTimeOutLeavesNothingBehind)
{
    adoptOrphans();
    const fs::path out = fs::path(std::getenv("TMPDIR")) / "overrun";
    const fs::path project = out / "project";
    fs::create_directories(project);
    const std::string script = "sleep 600 </dev/null >/dev/null 2>&1 & echo $! >" + (out / "child").string()
                               + "; echo 'touch " + (out / "undone").string() + "' >$DMR_TEST_AT_END"
                               + "; echo $TMPDIR >" + (out / "tmp").string() + "; exec sleep 600";
    std::ofstream(project / "CTestTestfile.cmake")
        << "add_test(overrun \"" DMR_BINARY_DIR "/bin/dmr-test-home\" \"/bin/sh\" \"-c\" \"" << script << "\")\n"
        << "set_tests_properties(overrun PROPERTIES TIMEOUT \"3\")\n";

    const pid_t ctest = ::fork();
    if (ctest == 0) {
        std::freopen("/dev/null", "w", stdout);
        ::execl(DMR_CTEST, "ctest", "--test-dir", project.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(ctest, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(ctest, &status, 0), ctest);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 127)
        << "ctest did not report the time-out; status " << status;
    reapAll();

    std::ifstream tmpFile(out / "tmp");
    std::string tmp;
    ASSERT_TRUE(std::getline(tmpFile, tmp)) << "the test did not start";
    EXPECT_FALSE(fs::exists(fs::path(tmp).parent_path())) << fs::path(tmp).parent_path() << " was left behind";
    EXPECT_TRUE(fs::exists(out / "undone")) << "what the test left to be undone was not";
    std::ifstream childFile(out / "child");
    pid_t child = 0;
    ASSERT_TRUE(childFile >> child);
    EXPECT_FALSE(alive(child)) << "process " << child << " outlived its test";
}

}  // namespace
