// Dismora's start-up on the virtual world, real processes throughout: the
// virtual world's daemon, Dismora and its agents on a session bus of the
// benchmark's own.
//
// StartToCompleteStatus/N: from starting Dismora to the first status reply
// of every one of N monitors (wall time). The waits the protocol prescribes
// on that path (the agents' DDC/CI and picture-mode waits) are sleeps that
// cost no processor time, so the counter "cpu_ms" (processor time of Dismora
// and its agents, from /proc) is the work beyond them (goal: under 1 s).
//
// The counter "dismora_rss_mb" is Dismora's resident set once every monitor
// has reported (goal: under 80 MB). Both are the median of the three starts,
// with the fastest and slowest start's processor time beside it.
#include "bench/common/BenchProcess.h"
#include "bench/common/BenchProcesses.h"
#include "testsupport/SessionBus.h"
#include "bench/common/BenchWorld.h"
#include "platform/notify/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace {

using dmrbench::app;
using dmrbench::rssMb;
using dmrbench::spinUntil;

const QString kBin = QStringLiteral(DMR_BINARY_DIR "/bin");

void StartToCompleteStatus(benchmark::State& state)
{
    app();
    // The benchmark's own notification centre joins the bus once, so it lives
    // as long as the program.
    if (!dmrtest::ownSessionBus()) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    const int monitors = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    std::ofstream(dir.filePath(QStringLiteral("world.json")).toStdString()) << dmrbench::monitorsWorldText(monitors);
    const QString socket = dir.filePath(QStringLiteral("sim.sock"));
    dmrbench::BenchProcess sim;
    sim.start(kBin + QStringLiteral("/dmr-sim"), {QStringLiteral("--world"), dir.filePath(QStringLiteral("world.json")),
                                                  QStringLiteral("--socket"), socket});
    if (!sim.waitForStarted() || !spinUntil([&] { return QFile::exists(socket); }, 10000)) {
        state.SkipWithError("the virtual world did not start");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("DISMORA_BACKEND"), QStringLiteral("sim"));
    env.insert(QStringLiteral("DISMORA_SIM_SOCKET"), socket);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));

    QSet<int> reported;
    QObject context;
    dmr::DistributedNotificationCenter::defaultCenter()->observe(
        QStringLiteral("GetMonitorStatusResponseCLI"), &context,
        [&reported](const QString&, const QString&, const QVariantMap& info) {
            reported.insert(info.value(QStringLiteral("MonitorID")).toInt());
        });
    std::vector<double> cpu;
    std::vector<double> rss;
    for (auto _ : state) {
        reported.clear();
        dmrbench::BenchProcess dismora;
        dismora.setProcessEnvironment(env);
        const auto start = std::chrono::steady_clock::now();
        dismora.start(kBin + QStringLiteral("/Dismora"), {});
        if (!dismora.waitForStarted() || !spinUntil([&] { return reported.size() >= monitors; }, 60000)) {
            state.SkipWithError("not every monitor reported");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(dmrbench::treeCpuMs(dismora.processId()));
        rss.push_back(rssMb(dismora.processId()));
        dismora.end(30000);
    }
    if (cpu.empty())
        return;
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    state.counters["cpu_ms"] = median(cpu);
    state.counters["cpu_min_ms"] = *std::min_element(cpu.begin(), cpu.end());
    state.counters["cpu_max_ms"] = *std::max_element(cpu.begin(), cpu.end());
    state.counters["dismora_rss_mb"] = median(rss);
}

BENCHMARK(StartToCompleteStatus)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
