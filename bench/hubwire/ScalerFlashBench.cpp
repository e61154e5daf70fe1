// A full ISP area (29 banks) flashed into the virtual scaler through the
// virtual hub, with no bus latency and waits that are counted, not spent:
// the time measured is Hubwire's own work beyond the waits the protocol
// prescribes, which are reported beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Hubwire/Hubwire.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "sim/usb/VirtualRealtekScaler.h"
#include "util/Clock.h"

namespace {

void BM_ScalerAreaFlash(benchmark::State& state)
{
    auto world = std::make_shared<dmrsim::World>();
    dmrsim::VirtualRealtekHub::Config hubConfig;
    auto hub = dmrsim::makeRealtekHub(hubConfig);
    dmrsim::VirtualRealtekScaler::Config scalerConfig;
    scalerConfig.busyReads = 0;
    hub->i2c().attach(dmrsim::VirtualRealtekScaler::kAddress, dmrsim::makeRealtekScaler(scalerConfig));
    world->usb().plug(hub);
    dmrsim::installInProcess(world);
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clockScope(clock);
    if (Init() != 1 || OpenDevice(2, hubConfig.locationId) != 1) {
        state.SkipWithError("no virtual hub");
        return;
    }

    std::vector<std::uint8_t> image(29u * 0x10000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    for (auto _ : state) {
        const std::uint32_t result = UpdateScalarFw(image.data(), static_cast<std::uint32_t>(image.size()), 0xFE28,
                                                    0x1038, 1, 2, 29, 1, nullptr, nullptr);
        if (result != 0)
            state.SkipWithError("update failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
    state.counters["prescribed_wait_ms"] =
        benchmark::Counter(std::chrono::duration<double, std::milli>(clock->slept()).count(),
                           benchmark::Counter::kAvgIterations);
    Deinit();
    dmrsim::installInProcess(nullptr);
}
BENCHMARK(BM_ScalerAreaFlash)->Unit(benchmark::kMillisecond);

}  // namespace
