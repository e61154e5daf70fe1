// The agent's costs on a virtual monitor with zero bus latency.
//
// ControlWriteRoundTrip: from posting "updateMonitorControlCmd" to receiving
// its "updateMonitorControlResponse", with the agent's classes in this
// process. The engine's sleeper only adds up the DDC/CI waits the protocol
// prescribes, so the measured time is what the agent, the SDK, the engine and
// the notification centre spend beyond them (goal: under 5 ms). The centre is
// the session bus when one runs, else the in-process centre.
//
// ResidentMemory/N: N real DMRMultiMonitor processes, one per monitor of a
// world of N monitors, once every one has finished its start-up. Per agent:
// "resident_MB", its resident set (goal: under 25 MB), and "pss_MB", its
// proportional set, where the pages it shares with the other agents and
// every other process count in part (goal: under 10 MB).
#include "DMRMultiMonitor/agent/AppDelegate.h"
#include "bench/common/BenchProcess.h"
#include "bench/common/BenchProcesses.h"
#include "bench/common/BenchWorld.h"
#include "platform/display/DisplayServices.h"
#include "platform/display/SimDisplayServices.h"
#include "platform/notify/DBusNotificationCenter.h"
#include "platform/notify/InProcessNotificationCenter.h"
#include "platform/workspace/SimWorkspace.h"
#include "platform/workspace/Workspace.h"
#include "sim/SimServer.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using dmrbench::app;

std::shared_ptr<dmrsim::World> defaultWorld()
{
    std::string error;
    auto world = dmrsim::World::fromFile(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json", &error);
    if (!world)
        std::fprintf(stderr, "agent_bench: %s\n", error.c_str());
    return world;
}

void ControlWriteRoundTrip(benchmark::State& state)
{
    app();
    ::setenv("DISMORA_BACKEND", "sim", 1);
    const std::shared_ptr<dmrsim::World> world = defaultWorld();
    if (!world) {
        state.SkipWithError("no world");
        return;
    }
    dmrsim::installInProcess(world);
    std::string error;
    dmr::DisplayServices::setInstance(std::make_shared<dmr::SimDisplayServices>(dmrsim::WorldAccess::connect(&error)));
    dmr::Workspace::setInstance(std::make_shared<dmr::SimWorkspace>());
    // The DDC/CI waits pass on a manual clock, which counts what the path
    // must wait; what remains of the round trip is the agent's own time.
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clockScope(clock);

    std::shared_ptr<dmr::DistributedNotificationCenter> center;
    const bool onBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
    if (onBus)
        center = std::make_shared<dmr::DBusNotificationCenter>();
    else
        center = std::make_shared<dmr::InProcessNotificationCenter>();
    dmr::DistributedNotificationCenter::setDefaultCenter(center);
    state.SetLabel(onBus ? "session bus" : "in-process centre");

    auto agent = std::make_unique<AppDelegate>(QStringList{"DMRMultiMonitor", "0", "1", "1", "1"}, center);
    agent->setTerminator([] {});
    agent->applicationDidFinishLaunching();
    agent->waitForBackgroundWork();

    QObject listener;
    std::atomic<int> replies{0};
    center->observe("updateMonitorControlResponse", &listener,
                    [&replies](const QString&, const QString&, const QVariantMap&) { ++replies; });

    int value = 0;
    unsigned long long waitUs = 0;
    std::chrono::nanoseconds beyond{0};
    for (auto _ : state) {
        const int expected = replies + 1;
        const auto waitsBefore = clock->slept();
        const auto start = std::chrono::steady_clock::now();
        center->post("updateMonitorControlCmd", QString(),
                     {{"MonitorID", "1"}, {"Command", 16}, {"Value", QString::number(value)}});
        while (replies < expected)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        beyond += std::chrono::steady_clock::now() - start;
        waitUs += static_cast<unsigned long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock->slept() - waitsBefore).count());
        value = (value + 1) % 100;
    }
    const double beyondMs = std::chrono::duration<double, std::milli>(beyond).count();
    state.counters["beyond_waits_ms"] = benchmark::Counter(beyondMs, benchmark::Counter::kAvgIterations);
    state.counters["prescribed_waits_ms"] = benchmark::Counter(static_cast<double>(waitUs) / 1000.0,
                                                               benchmark::Counter::kAvgIterations);

    agent.reset();
    dmr::DistributedNotificationCenter::setDefaultCenter(nullptr);
    dmr::Workspace::setInstance(nullptr);
    dmr::DisplayServices::setInstance(nullptr);
    dmrsim::installInProcess(nullptr);
}
BENCHMARK(ControlWriteRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whether every monitor has seen the last read of its agent's start-up status.
bool startUpDone(const dmrsim::World& world, int monitors)
{
    for (int id = 1; id <= monitors; ++id) {
        bool seen = false;
        for (const dmrsim::FrameRecord& frame : world.responder(static_cast<std::uint32_t>(id))->log()) {
            seen = seen
                   || (frame.write && frame.address == dmrsim::kDdcAddress && frame.bytes.size() >= 4
                       && frame.bytes[2] == 0x01 && frame.bytes[3] == 0xFA);
        }
        if (!seen)
            return false;
    }
    return true;
}

void ResidentMemory(benchmark::State& state)
{
    app();
    const int monitors = static_cast<int>(state.range(0));
    std::string error;
    const std::shared_ptr<dmrsim::World> world = dmrsim::World::fromJson(dmrbench::monitorsWorldText(monitors), &error);
    QTemporaryDir dir;
    if (!world || !dir.isValid()) {
        state.SkipWithError(world ? "no temporary folder" : error.c_str());
        return;
    }
    const std::string socket = dir.filePath("sim.sock").toStdString();
    dmrsim::SimServer server(world, socket);
    if (server.start(&error) != dmrsim::kOk) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::thread serving([&server] { server.run(); });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISMORA_BACKEND", "sim");
    env.insert("DISMORA_SIM_SOCKET", QString::fromStdString(socket));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    double residentMb = 0;
    double pssMb = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<dmrbench::BenchProcess>> agents;
        for (int id = 1; id <= monitors; ++id) {
            agents.push_back(std::make_unique<dmrbench::BenchProcess>());
            agents.back()->setProcessEnvironment(env);
            agents.back()->setProcessChannelMode(QProcess::ForwardedChannels);
            agents.back()->start(QStringLiteral(DMR_BINARY_DIR "/bin/DMRMultiMonitor"),
                                 {"0", "1", "1", QString::number(id)});
            agents.back()->waitForStarted(5000);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!startUpDone(*world, monitors) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!startUpDone(*world, monitors)) {
            state.SkipWithError("not every agent finished its start-up");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        residentMb = 0;
        pssMb = 0;
        for (const auto& agent : agents) {
            residentMb += dmrbench::rssMb(agent->processId()) / monitors;
            pssMb += dmrbench::pssMb(agent->processId()) / monitors;
        }
    }
    state.counters["resident_MB"] = residentMb;
    state.counters["pss_MB"] = pssMb;
    server.stop();
    serving.join();
}
BENCHMARK(ResidentMemory)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
