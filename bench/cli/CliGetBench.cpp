// One `DMRCLI -c brightness -t ID -o get` on the default virtual world, real
// processes throughout: from starting the tool to its printed answer (wall
// time). The agent's DDC/CI waits on that path are sleeps that cost no
// processor time, so the counter "cpu_ms" (processor time of the tool, of
// Dismora and of its agents during the run, from /proc) is the work beyond
// them (goal: under 30 ms).
#include "bench/common/BenchProcesses.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using dmrbench::app;
using dmrbench::spinUntil;
using dmrbench::treeCpuMs;

const QString kBin = QStringLiteral(DMR_BINARY_DIR "/bin");

// Processor time of finished children of this process, in milliseconds.
double childrenCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void BrightnessGet(benchmark::State& state)
{
    app();
    QTemporaryDir dir;
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted() || !bus.waitForReadyRead()) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString port = QString::number(probe.serverPort());
    probe.close();
    const QString socket = dir.filePath(QStringLiteral("sim.sock"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.readLine().trimmed()));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("DISMORA_BACKEND"), QStringLiteral("sim"));
    env.insert(QStringLiteral("DISMORA_SIM_SOCKET"), socket);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
    env.insert(QStringLiteral("DMR_CLI_PORT"), port);

    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.start(kBin + QStringLiteral("/dmr-sim"),
              {QStringLiteral("--world"), QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"),
               QStringLiteral("--socket"), socket});
    if (!sim.waitForStarted() || !spinUntil([&] { return QFile::exists(socket); }, 10000)) {
        state.SkipWithError("the virtual world did not start");
        return;
    }
    QProcess dismora;
    dismora.setProcessEnvironment(env);
    dismora.setStandardOutputFile(QProcess::nullDevice());
    dismora.setStandardErrorFile(QProcess::nullDevice());
    dismora.start(kBin + QStringLiteral("/Dismora"), {});
    const auto get = [&env](QString* out) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(kBin + QStringLiteral("/DMRCLI"),
                   {QStringLiteral("-c"), QStringLiteral("brightness"), QStringLiteral("-t"), QStringLiteral("1"),
                    QStringLiteral("-o"), QStringLiteral("get")});
        tool.waitForFinished(60000);
        *out = QString::fromUtf8(tool.readAllStandardOutput());
        return tool.exitCode() == 0;
    };
    QString answer;
    if (!dismora.waitForStarted() || !spinUntil([&] { return get(&answer); }, 60000)) {
        state.SkipWithError("Dismora did not answer");
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = treeCpuMs(dismora.processId()) + childrenCpuMs();
        if (!get(&answer)) {
            state.SkipWithError("the get failed");
            break;
        }
        cpu += treeCpuMs(dismora.processId()) + childrenCpuMs() - before;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu / static_cast<double>(state.iterations()));
    dismora.terminate();
    dismora.waitForFinished();
    sim.terminate();
    sim.waitForFinished();
    bus.terminate();
    bus.waitForFinished();
}

}  // namespace

BENCHMARK(BrightnessGet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

BENCHMARK_MAIN();
