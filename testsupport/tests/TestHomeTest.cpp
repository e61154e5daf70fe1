// The launcher every test runs through: whatever way the test program ends,
// nothing it started outlives it and its private folders are gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A test program that starts a child, a child in a session of its own and an
// orphan, leaves a file in its temporary folder, names them all, and then
// ends as told.
std::string program(const std::string& ending)
{
    return "sleep 600 </dev/null >/dev/null 2>&1 & echo \"pid $!\"\n"
           "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo \"pid $!\"\n"
           "( sleep 600 </dev/null >/dev/null 2>&1 & echo \"pid $!\" )\n"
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
};

// Starts the launcher on the program and reads what it names up to "ready".
Launched start(const std::string& script)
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
            run.children.push_back(static_cast<pid_t>(std::stol(text.substr(4))));
        else if (text.rfind("tmp ", 0) == 0)
            run.tmp = text.substr(4);
        else if (text.rfind("home ", 0) == 0)
            run.home = text.substr(5);
    }
    return run;
}

bool alive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(TestHome, NothingTheTestStartedOutlivesItAndItsFoldersAreGone)
{
    struct Case {
        const char* what;
        std::string ending;
        int stopWith;  // a signal sent to the launcher once the program is ready, or 0
        int exitCode;  // when the launcher exits, else -1
        int signal;    // when the launcher ends by a signal, else 0
    };
    const Case cases[] = {
        {"the test program is killed mid-case", "kill -KILL $$", 0, -1, SIGKILL},
        {"the test program crashes", "kill -SEGV $$", 0, -1, SIGSEGV},
        {"the test program returns and leaves its children running", "exit 3", 0, 3, 0},
        {"the run is stopped from outside", "wait", SIGTERM, -1, SIGTERM},
        {"the run is interrupted at the terminal", "wait", SIGINT, -1, SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Launched run = start(program(c.ending));
        EXPECT_GT(run.launcher, 0);
        if (run.launcher <= 0)
            continue;
        EXPECT_EQ(run.children.size(), 3u);
        EXPECT_FALSE(run.tmp.empty());
        EXPECT_FALSE(run.home.empty());
        if (c.stopWith)
            ::kill(run.launcher, c.stopWith);
        int status = 0;
        EXPECT_EQ(::waitpid(run.launcher, &status, 0), run.launcher);
        std::fclose(run.out);
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << "status " << status;
        }
        for (pid_t child : run.children)
            EXPECT_FALSE(alive(child)) << "process " << child << " outlived its test";
        const std::filesystem::path tmp(run.tmp);
        EXPECT_EQ(tmp.parent_path(), std::filesystem::path(run.home).parent_path())
            << "the temporary folder sits in the test's own folder";
        EXPECT_FALSE(std::filesystem::exists(tmp.parent_path())) << tmp.parent_path() << " was left behind";
    }
}

}  // namespace
