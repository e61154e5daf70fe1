// Kindlestart: "Kindlestart enable" registers the installed Dismora with the
// desktop database of the prefix it is installed in, then quits.
#include "installer/core/LaunchRegistration.h"
#include "installer/core/SpawnCommandRunner.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The helper's own location, whatever name it was started under.
std::string selfPath(const char* argv0)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return argv0 ? argv0 : "";
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv)
{
    dmrinstall::SpawnCommandRunner runner;
    dmrinstall::LaunchRegistration registration(runner, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    });
    registration.handleArguments(std::vector<std::string>(argv, argv + argc), selfPath(argv[0]));
    return 0;
}
