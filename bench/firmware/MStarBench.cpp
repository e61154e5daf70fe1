// A full MStar scaler flash (13-block layout: 14 sectors of the first bank
// block and 12 whole blocks, each erased, programmed page by page and read
// back) on a virtual chip that is never busy, behind the virtual NXP bridge.
// The clock is a manual one: the time measured is the engine's own work,
// reported beside the waits the protocol prescribes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Dismora/firmware/MStar_ISP.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cTransport.h"
#include "Dismora/firmware/UsbHidHost.h"
#include "platform/usb/UsbHost.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualMStarScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "util/Clock.h"

namespace {

void BM_MStarScalerFullFlash(benchmark::State& state)
{
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    auto world = std::make_shared<dmrsim::World>();
    auto bridge = dmrsim::makeNxpBridge({});
    auto ddc = std::make_shared<dmrsim::VirtualDdcScaler>();
    ddc->setVcp(0xFB, 2, 1);
    bridge->i2c().attach(dmrsim::VirtualDdcScaler::kAddress, ddc);
    dmrsim::VirtualMStarScaler::Config config;
    config.busyTransfers = 0;
    auto chip = dmrsim::makeMStarScaler(config);
    chip->attach(bridge->i2c());
    world->usb().plug(bridge);
    dmrsim::installInProcess(world);
    auto previous = dmr::fw::setHidHost(std::make_shared<dmr::fw::UsbHidHost>(dmr::UsbHost::create()));

    std::vector<std::uint8_t> image(14 * 0x10000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    const auto waitsBefore = clock->slept();
    for (auto _ : state) {
        dmr::fw::MStar_ISP isp;
        if (!isp.SerialFlash_ISP_Flow("BENCH", image, "", nullptr))
            state.SkipWithError("flash failed");
    }
    const double waitsS =
        std::chrono::duration<double>(clock->slept() - waitsBefore).count() / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (image.size() - 0x10000)));
    state.counters["prescribed_wait_s"] = waitsS;

    if (dmr::fw::g_hI2CPort)
        dmr::fw::I2C_Close(dmr::fw::g_hI2CPort);
    dmr::fw::g_hI2CPort = nullptr;
    dmr::fw::setHidHost(previous);
    dmrsim::installInProcess(nullptr);
}

BENCHMARK(BM_MStarScalerFullFlash)->Unit(benchmark::kMillisecond);

}  // namespace
