/*
 * Starts a program with this process's environment and waits for its end, folding start failure,
 * exit status and fatal signal into one int.
 */
#include "installer/core/SpawnCommandRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace dmrinstall {

int SpawnCommandRunner::run(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return -EINVAL;
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which must stay unchanged until the spawn.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0)
        return -error;
    int status = 0;
    // A signal handler may interrupt the wait; trying again still collects the child's status.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -errno;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

}  // namespace dmrinstall
