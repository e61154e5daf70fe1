// The agent's costs on a virtual monitor with zero bus latency.
//
// ControlWriteRoundTrip: from posting "updateMonitorControlCmd" to receiving
// its "updateMonitorControlResponse", with the agent's classes in this
// process. The engine's sleeper only adds up the DDC/CI waits the protocol
// prescribes, so the measured time is what the agent, the SDK, the engine and
// the notification centre spend beyond them (goal: under 5 ms). The centre is
// the session bus when one runs, else the in-process centre.
//
// ResidentMemory: the resident set of a real DMRMultiMonitor process once it
// has finished its start-up (goal: under 25 MB).
#include "DMRMultiMonitor/agent/AppDelegate.h"
#include "bench/common/BenchProcesses.h"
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

// Whether the monitor has seen the last read of the agent's start-up status.
bool startUpDone(const dmrsim::World& world)
{
    for (const dmrsim::FrameRecord& frame : world.responder(1)->log()) {
        if (frame.write && frame.address == dmrsim::kDdcAddress && frame.bytes.size() >= 4 && frame.bytes[2] == 0x01
            && frame.bytes[3] == 0xFA)
            return true;
    }
    return false;
}

void ResidentMemory(benchmark::State& state)
{
    app();
    const std::shared_ptr<dmrsim::World> world = defaultWorld();
    QTemporaryDir dir;
    if (!world || !dir.isValid()) {
        state.SkipWithError("no world");
        return;
    }
    const std::string socket = dir.filePath("sim.sock").toStdString();
    dmrsim::SimServer server(world, socket);
    std::string error;
    if (server.start(&error) != dmrsim::kOk) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::thread serving([&server] { server.run(); });
    double residentMb = 0;
    for (auto _ : state) {
        QProcess agent;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISMORA_BACKEND", "sim");
        env.insert("DISMORA_SIM_SOCKET", QString::fromStdString(socket));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_STATE_HOME", dir.filePath("state"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        agent.setProcessEnvironment(env);
        agent.setStandardOutputFile(QProcess::nullDevice());
        agent.setStandardErrorFile(QProcess::nullDevice());
        agent.start(QStringLiteral(DMR_BINARY_DIR "/bin/DMRMultiMonitor"), {"0", "1", "1", "1"});
        agent.waitForStarted(5000);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!startUpDone(*world) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        residentMb = dmrbench::rssMb(agent.processId());
        agent.kill();
        agent.waitForFinished(5000);
    }
    state.counters["resident_MB"] = residentMb;
    server.stop();
    serving.join();
}
BENCHMARK(ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
