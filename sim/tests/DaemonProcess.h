// The real dmr-sim as a child process of a test, on a private socket, with
// its standard error in a file.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "sim/DaemonClient.h"
#include "util/Clock.h"

extern char** environ;

namespace dmrsim::test {

inline const std::string kBinary = std::string(DMR_BINARY_DIR) + "/bin/dmr-sim";

// Starts dmr-sim with extra environment entries; its standard error goes to
// a file.
inline pid_t spawnDaemon(const std::vector<std::string>& args, const std::string& logPath,
                         const std::vector<std::string>& extraEnv = {})
{
    std::vector<std::string> argStore{kBinary};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISMORA_SIM_SOCKET=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kBinary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Exit status of a child, or -1 when it did not end within about 10 s.
inline int waitExit(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        dmr::clock().sleepMs(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Starts dmr-sim on worldPath and socketPath, with extra environment entries,
// and waits until it answers; -1 with the daemon's own words in *why when it
// ended instead.
inline pid_t startDaemon(const std::string& worldPath, const std::string& socketPath, const std::string& logPath,
                         std::string* why, const std::vector<std::string>& extraEnv = {})
{
    const pid_t child = spawnDaemon({"--world", worldPath, "--socket", socketPath}, logPath, extraEnv);
    for (int i = 0; child > 0 && i < 1000; ++i) {
        if (DaemonClient::open(socketPath, nullptr))
            return child;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            *why = "dmr-sim ended: " + readFile(logPath);
            return -1;
        }
        dmr::clock().sleepMs(10);
    }
    return child;
}

}  // namespace dmrsim::test
