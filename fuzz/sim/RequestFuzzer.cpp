// Feeds arbitrary text to the daemon's request handler and to the world-file
// loader: neither may crash, hang or answer without an rc.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/SimServer.h"
#include "sim/World.h"
#include "util/Clock.h"

namespace {

std::shared_ptr<dmrsim::World> makeWorld()
{
    std::string error;
    auto world = dmrsim::World::fromFile(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json", &error);
    if (!world)
        std::abort();
    // Delay faults that a request may add pass on a manual clock instead of
    // making the fuzzer sleep.
    dmr::setClock(std::make_shared<dmr::ManualClock>());
    return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::shared_ptr<dmrsim::World> world = makeWorld();
    static dmrsim::SimServer server(world, "/nonexistent/sim.sock");
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string error;
    dmrsim::World::fromJson(text, &error);

    const nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
    if (request.is_object()) {
        const nlohmann::json reply = server.handle(request);
        if (!reply.contains("rc") || !reply["rc"].is_number_integer())
            std::abort();
    }
    return 0;
}
