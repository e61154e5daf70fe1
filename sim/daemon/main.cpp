// dmr-sim: serves one virtual world to every process of the suite.
//   dmr-sim --world FILE [--socket PATH]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/SimServer.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"

namespace {

// A signal handler is given no context, so it reaches the server through this pointer. It is null
// until start has succeeded and again once run has returned.
dmrsim::SimServer* g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->stop();
}

int usage()
{
    std::fprintf(stderr, "usage: dmr-sim --world FILE [--socket PATH]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string worldPath;
    std::string socketPath = dmrsim::WorldAccess::socketPath();
    // An option counts when a value follows it: a trailing "--world" fails the i + 1 < argc test
    // and ends in usage, as an unknown word does. A repeated option keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--world" || arg == "--socket") && i + 1 < argc)
            (arg == "--world" ? worldPath : socketPath) = argv[++i];
        else
            return usage();
    }
    if (worldPath.empty())
        return usage();

    std::string error;
    std::shared_ptr<dmrsim::World> world = dmrsim::World::fromFile(worldPath, &error);
    if (!world) {
        std::fprintf(stderr, "dmr-sim: %s\n", error.c_str());
        return 1;
    }

    dmrsim::SimServer server(world, socketPath);
    if (server.start(&error) != dmrsim::kOk) {
        std::fprintf(stderr, "dmr-sim: %s\n", error.c_str());
        return 1;
    }
    // Set before the handlers are installed, so the first signal they catch finds a server to
    // stop.
    g_server = &server;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a client that has gone then fails with EPIPE instead of ending the daemon.
    std::signal(SIGPIPE, SIG_IGN);

    std::fprintf(stderr, "dmr-sim: serving %s on %s\n", worldPath.c_str(), socketPath.c_str());
    server.run();
    g_server = nullptr;
    std::fprintf(stderr, "dmr-sim: stopped\n");
    return 0;
}
