// Each chip updater flashes a 64 KB image (the bridge's own firmware its
// 96 KB window) into its virtual chip behind the virtual NXP bridge. The
// clock is a manual one, so the waits the protocols prescribe are counted,
// not spent: the time measured is the engine's own work (transport, reports,
// virtual chip), reported per flashed kilobyte beside the prescribed waits.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareProtocol.h"
#include "Dismora/firmware/NXPFirmware.h"
#include "Dismora/firmware/NxpI2cTransport.h"
#include "Dismora/firmware/UsbHidHost.h"
#include "platform/usb/UsbHost.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualRts545x.h"
#include "sim/usb/VirtualTitanRidge.h"
#include "sim/usb/VirtualTps6598x.h"
#include "util/Clock.h"

namespace {

namespace fs = std::filesystem;

// Writes a test image to the temporary folder and returns its path; the caller removes it. The
// process id and the name keep parallel runs and the different benchmarks from sharing a file.
std::string writeImage(std::size_t size, const char* name)
{
    const fs::path path = fs::temp_directory_path() / ("dmr-fw-bench-" + std::to_string(::getpid()) + name);
    std::vector<char> bytes(size);
    // 131 * 256 is a multiple of 256, so without the second term every 256-byte page would be the
    // same. With it, byte 0 is 0 and byte 256 is 1, which tells neighbouring pages apart.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 8));
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

// Builds the virtual bench, flashes the image once per iteration and puts the global state back.
// The bit picks the part to update; every chip is attached whichever part that is.
void flashBench(benchmark::State& state, int bit, std::size_t size, const char* suffix)
{
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    auto world = std::make_shared<dmrsim::World>();
    auto bridge = dmrsim::makeNxpBridge({});
    bridge->i2c().attach(0x38, std::make_shared<dmrsim::VirtualTps6598x>(dmrsim::VirtualTps6598x::Config{}));
    bridge->i2c().attach(0x56, std::make_shared<dmrsim::VirtualRts545x>(dmrsim::VirtualRts545x::Config{}));
    bridge->i2c().attach(0x51, std::make_shared<dmrsim::VirtualTitanRidge>(0x20));
    world->usb().plug(bridge);
    dmrsim::installInProcess(world);
    auto previous = dmr::fw::setHidHost(std::make_shared<dmr::fw::UsbHidHost>(dmr::UsbHost::create()));
    const std::string image = writeImage(size, suffix);
    // The TI part is built from two files, and the same image serves as both.
    const dmr::fw::PartImage path = bit == dmr::fw::FirmwarePart::kTiPd ? dmr::fw::PartImage::fromFiles(image, image)
                                                                        : dmr::fw::PartImage::fromFile(image);
    // Taken after the set-up, so only waits made by the flashes enter the counters.
    auto waitsBefore = clock->slept();
    for (auto _ : state) {
        // A new updater each time carries no object state over, while the bridge and its chips
        // stay the same for all iterations.
        dmr::fw::NXPFirmware part;
        part.initialize(bit, path, bit, "BENCH", "", "");
        // There is no return on failure, so the clean-up at the end still runs.
        if (!part.startFirmwareUpdate([](int, bool) {}))
            state.SkipWithError("flash failed");
    }
    const double kb = static_cast<double>(size) / 1024.0;
    const double waitsMs =
        std::chrono::duration<double, std::milli>(clock->slept() - waitsBefore).count() / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    // The rate is kilobytes times iterations over time, and the inversion turns it into seconds
    // per kilobyte: 64 KB in 0.032 s is 2000 KB/s, shown as 0.0005.
    state.counters["engine_s_per_kb"] =
        benchmark::Counter(kb, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["prescribed_wait_ms"] = waitsMs;
    state.counters["prescribed_wait_ms_per_kb"] = waitsMs / kb;

    // The port is a global that outlives the updater. It is closed while its host and world are
    // still installed, and cleared so that the next benchmark does not meet a handle from this
    // one's world.
    if (dmr::fw::g_hI2CPort)
        dmr::fw::I2C_Close(dmr::fw::g_hI2CPort);
    dmr::fw::g_hI2CPort = nullptr;
    dmr::fw::setHidHost(previous);
    dmrsim::installInProcess(nullptr);
    fs::remove(image);
}

void BM_TiPdRegions(benchmark::State& state)
{
    flashBench(state, dmr::fw::FirmwarePart::kTiPd, 64 * 1024, "-ti.bin");
}

void BM_RealtekPd(benchmark::State& state)
{
    flashBench(state, dmr::fw::FirmwarePart::kRealtekPd, 64 * 1024, "-rtk.bin");
}

void BM_Thunderbolt(benchmark::State& state)
{
    // The image is 0x4000 bytes longer than 64 KB: 16384 + 65536 = 81920 bytes, so the
    // per-kilobyte counters divide by 80 here.
    flashBench(state, dmr::fw::FirmwarePart::kThunderbolt, 0x4000 + 64 * 1024, "-tbt.bin");
}

void BM_BridgeDfu(benchmark::State& state)
{
    flashBench(state, dmr::fw::FirmwarePart::kDfu, 96 * 1024, "-dfu.bin");
}

// No iteration count is fixed, so the library chooses it; the wait counters are averages per flash
// for that reason.
BENCHMARK(BM_TiPdRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealtekPd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thunderbolt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeDfu)->Unit(benchmark::kMillisecond);

}  // namespace
