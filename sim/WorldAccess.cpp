/*
 * Decides how this process reaches a virtual world. installInProcess() fills one process-wide slot
 * with a world and a lock table, and connect() looks there first, under the slot's mutex. With a
 * world installed it returns an InProcessAccess on both; otherwise it opens a DaemonClient at
 * socketPath(). connectOrReport() wraps connect() and prints the failure.
 */
#include "sim/WorldAccess.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "sim/BusLockTable.h"
#include "sim/DaemonClient.h"
#include "sim/InProcessAccess.h"
#include "sim/World.h"

namespace dmrsim {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<World> world;
    std::shared_ptr<BusLockTable> locks;
};

Installed& installed()
{
    static Installed instance;
    return instance;
}

}  // namespace

void installInProcess(std::shared_ptr<World> world)
{
    Installed& i = installed();
    std::lock_guard<std::mutex> lock(i.mutex);
    i.world = std::move(world);
    // A new table comes with each install, so bus locks taken in an earlier world do not carry
    // over. Until the next install, connect() passes this same table to its accesses, which lets
    // them exclude each other.
    i.locks = i.world ? std::make_shared<BusLockTable>() : nullptr;
}

std::shared_ptr<World> installedWorld()
{
    Installed& i = installed();
    std::lock_guard<std::mutex> lock(i.mutex);
    return i.world;
}

std::string WorldAccess::socketPath()
{
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv("DISMORA_SIM_SOCKET"); path && *path)
        return path;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::string(runtime) + "/dismora/sim.sock";
    return "/tmp/dismora-" + std::to_string(::getuid()) + "/sim.sock";
}

std::shared_ptr<WorldAccess> WorldAccess::connect(std::string* error)
{
    {
        Installed& i = installed();
        std::lock_guard<std::mutex> lock(i.mutex);
        if (i.world)
            return std::make_shared<InProcessAccess>(i.world, i.locks);
    }
    return DaemonClient::open(socketPath(), error);
}

}  // namespace dmrsim

namespace dmrsim {

std::string WorldAccess::missingWorld(const std::string& socketPath, const std::string& reason)
{
    return "the virtual backend is chosen but no virtual world runs at " + socketPath + " (" + reason +
           "); start one with scripts/run, or with dmr-sim --world sim/worlds/default.json --socket " + socketPath;
}

std::shared_ptr<WorldAccess> WorldAccess::connectOrReport(const char* what)
{
    std::string error;
    std::shared_ptr<WorldAccess> world = connect(&error);
    if (!world)
        std::fprintf(stderr, "Dismora: %s: %s\n", what, error.c_str());
    return world;
}

}  // namespace dmrsim
