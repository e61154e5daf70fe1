// `DMRCLI -c brightness -t 1 -o get` and `-o set V` on the default virtual
// world, real processes throughout: a private session bus, the world's
// daemon, Dismora and its agent, and the tool started once per call.
//
// Every get and set asks the agent for a full command-line status, whose
// DDC/CI reads carry waits the protocol prescribes: 580 ms for a get (twelve
// reads of 40 ms, one more wait of 100 ms) and 760 ms for a set (the control
// write's own read and write, 40 ms and 100 ms, before the same status
// read). Each call is measured against those prescribed waits:
//   wall_ms          from starting the tool to its exit (the benchmark's
//                    time), of the calls no periodic read overlapped;
//   prescribed_ms    the waits the call itself must take;
//   beyond_waits_ms  wall_ms - prescribed_ms, everything that is ours: the
//                    system's overshoot of each wait and our own work (goal:
//                    within 5 % of prescribed_ms, so get <= 610 ms and
//                    set <= 798 ms wall);
//   slept_ms, asked_ms  what the agent slept during those calls and what its
//                    waits asked for (DISMORA_LOG_WAITS, set here only);
//   overlapped_calls  the calls during which the agent's own periodic status
//                    read also waited (its waits asked for more than the
//                    call's): that read delays the call by its own waits, so
//                    these are reported apart, with their wall time in
//                    overlapped_wall_ms, and left out of the figures above;
//   cli_cpu_ms       processor time of the tool (goal: under 15 ms);
//   service_cpu_ms   processor time of Dismora and its agent;
//   cpu_ms           both together (goal: under 30 ms).
#include "bench/common/BenchProcess.h"
#include "bench/common/BenchProcesses.h"
#include "testsupport/SessionBus.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>

namespace {

using dmrbench::BenchProcess;

const QString kBin = QStringLiteral(DMR_BINARY_DIR "/bin");

// Processor time of the finished children of this process, in milliseconds.
double childrenCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The default world with Dismora running on it, its standard error (and its
// agent's, which the agent shares) in a file of the benchmark.
class CliWorld {
public:
    CliWorld()
    {
        if (!m_bus.start()) {
            m_error = "no dbus-daemon";
            return;
        }
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const QString port = QString::number(probe.serverPort());
        probe.close();
        const QString socket = m_dir.filePath(QStringLiteral("sim.sock"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        m_env.insert(QStringLiteral("HOME"), m_dir.path());
        m_env.insert(QStringLiteral("DISMORA_BACKEND"), QStringLiteral("sim"));
        m_env.insert(QStringLiteral("DISMORA_SIM_SOCKET"), socket);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
        m_env.insert(QStringLiteral("DMR_CLI_PORT"), port);

        m_sim.setProcessEnvironment(m_env);
        m_sim.start(kBin + QStringLiteral("/dmr-sim"),
                    {QStringLiteral("--world"), QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"),
                     QStringLiteral("--socket"), socket});
        if (!m_sim.waitForStarted() || !dmrbench::spinUntil([&] { return QFile::exists(socket); }, 10000)) {
            m_error = "the virtual world did not start";
            return;
        }
        QProcessEnvironment logged = m_env;
        logged.insert(QStringLiteral("DISMORA_LOG_WAITS"), QStringLiteral("1"));
        m_dismora.setProcessEnvironment(logged);
        m_dismora.setStandardOutputFile(QProcess::nullDevice());
        m_dismora.setStandardErrorFile(log());
        m_dismora.start(kBin + QStringLiteral("/Dismora"), {});
        QString answer;
        if (!m_dismora.waitForStarted() || !dmrbench::spinUntil([&] { return call({"get"}, &answer); }, 60000))
            m_error = "Dismora did not answer";
    }

    const char* error() const { return m_error; }
    qint64 dismora() const { return m_dismora.processId(); }

    // One call of the tool with these arguments after "-c brightness -t 1
    // -o"; its standard output in out, true when it exited with 0.
    bool call(const QStringList& operation, QString* out) const
    {
        BenchProcess tool;
        tool.setProcessEnvironment(m_env);
        tool.start(kBin + QStringLiteral("/DMRCLI"),
                   QStringList{QStringLiteral("-c"), QStringLiteral("brightness"), QStringLiteral("-t"),
                               QStringLiteral("1"), QStringLiteral("-o")}
                       + operation);
        tool.waitForFinished(60000);
        *out = QString::fromUtf8(tool.readAllStandardOutput());
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    qint64 logSize() const { return QFileInfo(log()).size(); }

    struct Waits {
        double sleptMs = 0;
        double askedMs = 0;
    };

    // What Dismora's agents slept, and asked to, since the log had the given
    // size.
    Waits waitsSince(qint64 offset) const
    {
        static const QRegularExpression line(QStringLiteral("waits\\[(\\d+)\\]: slept (\\d+) us of (\\d+) us"));
        const QList<qint64> agents = dmrbench::childrenOf(m_dismora.processId());
        QFile file(log());
        Waits waits;
        if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
            return waits;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = line.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch wait = match.next();
            if (agents.contains(wait.captured(1).toLongLong())) {
                waits.sleptMs += wait.captured(2).toDouble() / 1000.0;
                waits.askedMs += wait.captured(3).toDouble() / 1000.0;
            }
        }
        return waits;
    }

private:
    QString log() const { return m_dir.filePath(QStringLiteral("dismora.log")); }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    const char* m_error = nullptr;
    // Declared in start order, so that they end in the reverse one.
    dmrtest::SessionBus m_bus;
    BenchProcess m_sim;
    BenchProcess m_dismora;
};

// Runs one call per iteration: operation(i) gives the tool's arguments after
// "-o", expected(i) the answer it must print; prescribedMs is what the
// call's own waits ask for.
template <class TOperation, class TExpected>
void Measure(benchmark::State& state, double prescribedMs, TOperation operation, TExpected expected)
{
    dmrbench::app();
    const CliWorld world;
    if (world.error() != nullptr) {
        state.SkipWithError(world.error());
        return;
    }
    // A wait's length is logged in whole microseconds.
    constexpr double kLogRoundingMs = 0.1;
    double wall = 0;
    double slept = 0;
    double asked = 0;
    int calls = 0;
    double overlappedWall = 0;
    int overlapped = 0;
    double cliCpu = 0;
    double serviceCpu = 0;
    int i = 0;
    for (auto _ : state) {
        const qint64 logBefore = world.logSize();
        const double serviceBefore = dmrbench::treeCpuMs(world.dismora());
        const double cliBefore = childrenCpuMs();
        QString answer;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = world.call(operation(i), &answer);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!ok || answer != expected(i)) {
            state.SkipWithError(("the call answered: " + answer.toStdString()).c_str());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        cliCpu += childrenCpuMs() - cliBefore;
        serviceCpu += dmrbench::treeCpuMs(world.dismora()) - serviceBefore;
        const CliWorld::Waits waits = world.waitsSince(logBefore);
        if (waits.askedMs > prescribedMs + kLogRoundingMs) {
            overlappedWall += ms;
            ++overlapped;
        } else {
            wall += ms;
            slept += waits.sleptMs;
            asked += waits.askedMs;
            ++calls;
        }
        ++i;
    }
    if (calls == 0) {
        state.SkipWithError("a periodic read overlapped every call");
        return;
    }
    const auto average = [](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
    state.counters["wall_ms"] = wall / calls;
    state.counters["prescribed_ms"] = prescribedMs;
    state.counters["beyond_waits_ms"] = wall / calls - prescribedMs;
    state.counters["slept_ms"] = slept / calls;
    state.counters["asked_ms"] = asked / calls;
    state.counters["overlapped_calls"] = overlapped;
    state.counters["overlapped_wall_ms"] = overlapped > 0 ? overlappedWall / overlapped : 0.0;
    state.counters["cli_cpu_ms"] = average(cliCpu);
    state.counters["service_cpu_ms"] = average(serviceCpu);
    state.counters["cpu_ms"] = average(cliCpu + serviceCpu);
}

void BrightnessGet(benchmark::State& state)
{
    Measure(
        state, 580, [](int) { return QStringList{QStringLiteral("get")}; },
        [](int) { return QStringLiteral("Brightness value is : 50\n"); });
}

// Alternates between two values, so that every set changes the monitor.
void BrightnessSet(benchmark::State& state)
{
    const auto value = [](int i) { return QString::number(40 + i % 2); };
    Measure(
        state, 760,
        [&value](int i) {
            return QStringList{QStringLiteral("set"), value(i)};
        },
        [&value](int i) { return QStringLiteral("Brightness value is : %1\n").arg(value(i)); });
}

}  // namespace

BENCHMARK(BrightnessGet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BrightnessSet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
