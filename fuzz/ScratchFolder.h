// A folder of a fuzz target's own under $TMPDIR, removed when the target ends,
// however it ends. libFuzzer ends on a finding, a time-out or Ctrl-C through
// _Exit, past every destructor and atexit handler, so a small process of the
// target's own does the removal: it waits on a pipe whose only writer is the
// target, and the target's end, of whatever kind, closes that pipe.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace dmr::fuzz {

// Made once, before the fuzzer starts its threads (LLVMFuzzerInitialize).
inline std::string makeScratchFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    std::string path = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    int ends[2];
    if (!::mkdtemp(path.data()) || ::pipe2(ends, O_CLOEXEC) != 0)
        std::abort();
    const pid_t pid = ::fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        // Ctrl-C and a kill of the process group reach the remover too; it
        // stays until the target itself has ended.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(sig, SIG_IGN);
        // Holding the target's output, or any other of its descriptors, open
        // would keep a reader of it waiting after the target's end.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            ::dup2(null, fd);
        if (ends[0] > STDERR_FILENO + 1)
            ::close_range(STDERR_FILENO + 1, static_cast<unsigned>(ends[0]) - 1, 0);
        ::close_range(static_cast<unsigned>(ends[0]) + 1, ~0U, 0);
        char byte;
        while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::error_code ignored;
        fs::remove_all(path, ignored);
        ::_exit(0);
    }
    ::close(ends[0]);
    return path;
}

}  // namespace dmr::fuzz
