#pragma once

#include <string>
#include <vector>

namespace dmrinstall {

// Runs a program with an argument list (never through a shell).
class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // argv[0] is looked up in PATH. The program's exit status; 128 + the
    // signal that ended it; or -errno when it could not be started.
    virtual int run(const std::vector<std::string>& argv) = 0;
};

}  // namespace dmrinstall
