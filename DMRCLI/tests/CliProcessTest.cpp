// DMRCLI end to end: the tool as a process against Dismora, its agents and
// the virtual world's daemon on a shipped world, each run on a private
// session bus, HOME and port. What the tool prints is checked against what
// the virtual monitor holds. Another user's process neither drives Dismora
// nor, holding Dismora's port, hears from the tool; a web page's request to
// the port runs nothing, and a client that never reads costs Dismora no
// more than a bound.
#include "platform/core/tests/OtherUser.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/EdidBuilder.h"
#include "testsupport/SuiteProcesses.h"
#include "testsupport/TcpState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCli = QStringLiteral(DMR_BINARY_DIR "/bin/DMRCLI");
constexpr int kStartMs = 60000;
constexpr qint64 kResidentMarginKiB = 8 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A process's resident memory as the kernel counts it; 0 when unknown.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Result {
    int status = -1;
    QString out;
    QString err;
};

class CliProcessTest : public SuiteProcesses {
protected:
    Result cli(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(kCli, arguments);
        EXPECT_TRUE(tool.waitForFinished(kStartMs)) << arguments.join(QLatin1Char(' ')).toStdString();
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
                QString::fromUtf8(tool.readAllStandardError())};
    }
    Result cli(const QString& line) { return cli(line.split(QLatin1Char(' '), Qt::SkipEmptyParts)); }

    // Starts the world and Dismora (its log in errorLog when one is named);
    // the first display's ID once every monitor has been identified and its
    // agent answered.
    QString startOn(const char* world, const QString& errorLog = QString())
    {
        return startAt(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/") + QLatin1String(world), errorLog);
    }
    QString startAt(const QString& worldFile, const QString& errorLog = QString())
    {
        startSuite(worldFile);
        startDismora(errorLog);
        QString id;
        spinUntil([&] {
            const Result r = cli(QStringLiteral("-c list"));
            const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (r.status != 0 || lines.size() < 2)
                return false;
            id = lines.at(1).section(QLatin1Char('\t'), 0, 0);
            return cli(QStringLiteral("-c brightness -t %1 -o get").arg(id)).status == 0;
        }, kStartMs);
        return id;
    }

    // Dismora's last answer to ping, once it answers or the start-up time is
    // spent.
    Result pingUntilAnswered()
    {
        Result ping;
        spinUntil([&] { return (ping = cli(QStringLiteral("-c ping"))).status == 0; }, kStartMs);
        return ping;
    }

    // The environment of the Dismora of this test's HOME and port, which
    // may be no child of the test; empty when none runs.
    QList<QByteArray> dismoraEnvironment() const
    {
        const QByteArray home = "HOME=" + env.value(QStringLiteral("HOME")).toUtf8();
        const QByteArray port = "DMR_CLI_PORT=" + env.value(QStringLiteral("DMR_CLI_PORT")).toUtf8();
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Dismora")
                continue;
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environment.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> variables = environment.readAll().split('\0');
            if (variables.contains(home) && variables.contains(port))
                return variables;
        }
        return {};
    }

    std::uint16_t vcp(std::uint32_t display, std::uint8_t code)
    {
        dmrsim::VcpValue value;
        EXPECT_EQ(access->vcp(display, code, &value), 0);
        return value.current;
    }

    // The shipped world whose monitor also offers Cinema (0x30), a picture
    // mode that its capability string does not name.
    QString alsoOfferingCinema(const char* shipped)
    {
        std::ifstream in(std::string(DMR_SOURCE_DIR "/sim/worlds/") + shipped);
        nlohmann::json world = nlohmann::json::parse(in);
        nlohmann::json& group = world["displays"][0]["vcp"]["4D"]["current"];
        group = group.get<int>() | 0x20;
        const std::string path = tree.path("also-cinema.json");
        std::ofstream(path) << world.dump(2);
        return QString::fromStdString(path);
    }

    // Every picture mode of the monitor through the tool: each that the
    // capability string names reaches the monitor, and the one it lacks is
    // refused as not taken, whichever way the monitor is reached.
    void setEveryPictureMode(const char* shipped)
    {
        const QString id = startAt(alsoOfferingCinema(shipped));
        ASSERT_FALSE(id.isEmpty()) << "the monitor never answered";
        const auto display = static_cast<std::uint32_t>(id.toUInt());
        const struct {
            const char* name;
            std::uint16_t value;
            bool named;  // in the capability string
        } modes[] = {{"Custom", 0x0B, true}, {"Cinema", 0x30, false},   {"FPS Game 1", 0x1C, true},
                     {"FPS Game 2", 0x1D, true}, {"HDR Effect", 0x27, true}, {"Text", 0x21, true}};
        QStringList offered;
        for (const auto& m : modes)
            offered << QLatin1String(m.name);
        const Result list = cli(QStringLiteral("-c picturemode -t %1 -o list").arg(id));
        EXPECT_EQ(list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), offered) << list.err.toStdString();
        // From the last, so that the monitor's own mode (Custom) is set last.
        for (auto it = std::rbegin(modes); it != std::rend(modes); ++it) {
            const auto& m = *it;
            SCOPED_TRACE(m.name);
            const std::uint16_t before = vcp(display, 0x15);
            EXPECT_NE(before, m.value);
            const Result set = cli({QStringLiteral("-c"), QStringLiteral("picturemode"), QStringLiteral("-t"), id,
                                    QStringLiteral("-o"), QStringLiteral("set"), QLatin1String(m.name)});
            EXPECT_EQ(set.out.toStdString(), m.named ? std::string("Picture mode value is : ") + m.name + "\n"
                                                     : std::string("The monitor value cannot be changed. Current "
                                                                   "monitor setting will not allowed to change this "
                                                                   "command.\n"))
                << set.err.toStdString();
            EXPECT_EQ(set.status, m.named ? 0 : 3);
            EXPECT_EQ(vcp(display, 0x15), m.named ? m.value : before);
        }
    }
};

// The default world's monitor offers every control the tool has but
// sharpness, which the suite reports unsupported on every monitor.
TEST_F(CliProcessTest, ValuesSetThroughTheToolReachTheMonitor)
{
    const QString id = startOn("default.json");
    ASSERT_FALSE(id.isEmpty());
    const auto display = static_cast<std::uint32_t>(id.toUInt());

    const Result help = cli(QStringLiteral("-c help -t %1").arg(id));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("[Command]"))) << help.out.toStdString();
    const struct {
        const char* command;
        bool offered;
    } offers[] = {
        {"brightness", true},   {"contrast", true},        {"picturemode", true}, {"responsetime", true},
        {"freesync", true},     {"blackstabilizer", true}, {"motionblur", true},  {"sharpness", false},
    };
    for (const auto& o : offers) {
        EXPECT_EQ(help.out.contains(QLatin1Char('\n') + QLatin1String(o.command) + QLatin1Char(' ')), o.offered)
            << o.command << "\n" << help.out.toStdString();
    }

    const struct {
        const char* line;    // after "-c", with %1 the display
        const char* out;     // printed on standard output
        int status;
        std::uint8_t code;   // the VCP code that holds the setting
        int held;            // what the monitor holds afterwards
    } steps[] = {
        {"brightness -t %1 -o set 35", "Brightness value is : 35\n", 0, 0x10, 35},
        {"brightness -t %1 -o get", "Brightness value is : 35\n", 0, 0x10, 35},
        {"contrast -t %1 -o set 60", "Contrast value is : 60\n", 0, 0x12, 60},
        {"contrast -t %1 -o get", "Contrast value is : 60\n", 0, 0x12, 60},
        {"sharpness -t %1 -o set 30", "No supported command found.\n", 3, 0x87, 50},
        // Black stabilizer is set in steps of 0 to 20 and reads back on 0 to 100.
        {"blackstabilizer -t %1 -o set 4", "Blackstabilizer value is : 20\n", 0, 0xF9, 20},
        {"blackstabilizer -t %1 -o get", "Blackstabilizer value is : 20\n", 0, 0xF9, 20},
        {"blackstabilizer -t %1 -o set 20", "Blackstabilizer value is : 100\n", 0, 0xF9, 100},
        {"blackstabilizer -t %1 -o set 21", "Option value is invalid.\n", 3, 0xF9, 100},
        {"motionblur -t %1 -o set off", "Motion Blur value is : Off\n", 0, 0xFA, 2},
        {"motionblur -t %1 -o get", "Motion Blur value is : Off\n", 0, 0xFA, 2},
        {"motionblur -t %1 -o set On", "Motion Blur value is : On\n", 0, 0xFA, 1},
        {"freesync -t %1 -o set Extended", "Freesync value is : Extended\n", 0, 0xF8, 3},
        {"freesync -t %1 -o set Off", "Freesync value is : Off\n", 0, 0xF8, 0},
        {"freesync -t %1 -o set Basic", "Freesync value is : Basic\n", 0, 0xF8, 2},
        {"freesync -t %1 -o set On", "Option value is invalid.\n", 3, 0xF8, 2},
        {"responsetime -t %1 -o set Fast", "Response time value is : Fast\n", 0, 0xF7, 2},
        {"responsetime -t %1 -o set Faster", "Response time value is : Faster\n", 0, 0xF7, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        const Result r = cli(QStringLiteral("-c ") + QString::fromLatin1(step.line).arg(id));
        EXPECT_EQ(r.out.toStdString(), step.out) << r.err.toStdString();
        EXPECT_EQ(r.status, step.status);
        EXPECT_EQ(vcp(display, step.code), step.held);
    }

    // Every offered name of the named settings is set and read back.
    const struct {
        const char* command;
        const char* label;
        const char* listHeader;
        int names;
    } named[] = {
        {"picturemode", "Picture mode value is : ", nullptr, 2},
        {"responsetime", "Response time value is : ", "ResponseTime list :", 4},
        {"freesync", "Freesync value is : ", "Freesync list :", 3},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.command);
        const Result list = cli(QStringLiteral("-c %1 -t %2 -o list").arg(QLatin1String(c.command), id));
        QStringList names = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.listHeader) {
            const bool holds = names.isEmpty();
            EXPECT_FALSE(holds);
            if (holds)
                continue;
            EXPECT_EQ(names.takeFirst(), QLatin1String(c.listHeader));
        }
        EXPECT_GE(names.size(), c.names) << list.out.toStdString();
        for (const QString& name : names) {
            const Result set = cli(QStringList{QStringLiteral("-c"), QLatin1String(c.command), QStringLiteral("-t"), id,
                                               QStringLiteral("-o"), QStringLiteral("set"), name});
            EXPECT_EQ(set.out, QString::fromLatin1(c.label) + name + QLatin1Char('\n')) << set.err.toStdString();
            EXPECT_EQ(set.status, 0);
            EXPECT_EQ(cli(QStringLiteral("-c %1 -t %2 -o get").arg(QLatin1String(c.command), id)).out,
                      QString::fromLatin1(c.label) + name + QLatin1Char('\n'));
        }
    }

    const Result usage = cli(QStringLiteral("-c brightness -t %1 -o set").arg(id));
    EXPECT_TRUE(usage.out.isEmpty());
    EXPECT_TRUE(usage.err.startsWith(QStringLiteral("Please use correct command format.\n")));
    EXPECT_EQ(usage.status, 1);
}

TEST_F(CliProcessTest, EveryPictureModeOverTheDisplaysOwnChannel)
{
    setEveryPictureMode("default.json");
}

TEST_F(CliProcessTest, EveryPictureModeThroughTheMonitorsUsbAdapter)
{
    setEveryPictureMode("usb-adapter.json");
}

// Numbers that do not fit are refused, never read as 0 or wrapped onto
// another display, and nothing reaches the monitor.
TEST_F(CliProcessTest, NumbersThatDoNotFitAreRefused)
{
    const QString id = startOn("default.json");
    ASSERT_FALSE(id.isEmpty());
    const auto display = static_cast<std::uint32_t>(id.toUInt());
    ASSERT_EQ(display, 1u) << "4294967297 would wrap onto display 1";
    const std::uint16_t brightness = vcp(display, 0x10);
    const std::uint16_t stabilizer = vcp(display, 0xF9);
    const char* const lines[] = {
        "-c brightness -t 1 -o set 4294967296",
        "-c brightness -t 1 -o set 4294967346",
        "-c brightness -t 1 -o set 18446744073709551616",
        "-c contrast -t 1 -o set -4294967246",
        "-c blackstabilizer -t 1 -o set 4294967300",
        "-c brightness -t 4294967297 -o set 30",
        "-c brightness -t 4294967297 -o get",
        "-c help -t 4294967297",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const Result r = cli(QString::fromLatin1(line));
        EXPECT_EQ(r.out.toStdString(), "Option value is invalid.\n") << r.err.toStdString();
        EXPECT_EQ(r.status, 3);
    }
    EXPECT_EQ(vcp(display, 0x10), brightness);
    EXPECT_EQ(vcp(display, 0xF9), stabilizer);
}

TEST_F(CliProcessTest, PingExitAndRun)
{
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    startDismora();
    const Result ping = pingUntilAnswered();
    ASSERT_EQ(ping.status, 0) << ping.out.toStdString() << ping.err.toStdString();
    EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n");

    const Result exit = cli(QStringLiteral("-c exit"));
    EXPECT_EQ(exit.out.toStdString(), "Dismora process terminated.\n");
    EXPECT_EQ(exit.status, 0);
    ASSERT_TRUE(app.waitForFinished(kStartMs));

    // run starts Dismora again, from beside the tool, with this environment.
    const Result run = cli(QStringLiteral("-c run"));
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    const Result again = pingUntilAnswered();
    ASSERT_EQ(again.status, 0) << again.out.toStdString() << again.err.toStdString();
    // The tool's own settings stay the tool's.
    const QList<QByteArray> started = dismoraEnvironment();
    ASSERT_FALSE(started.isEmpty());
    for (const QByteArray& variable : started)
        EXPECT_FALSE(variable.startsWith("QT_ENABLE_REGEXP_JIT=")) << variable.toStdString();
    EXPECT_EQ(cli(QStringLiteral("-c run")).out.toStdString(), "Application is already launched.\n");
    EXPECT_EQ(cli(QStringLiteral("-c exit")).status, 0);
}

// Whether a connection to 127.0.0.1:port holds bytes that its server has not
// read, as the kernel's socket table says.
bool bytesWaitingAt(quint16 port)
{
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char at[64] = {};
        unsigned state = 0;
        unsigned long sent = 0, received = 0;
        if (std::sscanf(line.c_str(), " %*[^:]: %63s %*s %x %lx:%lx", at, &state, &sent, &received) == 4
            && local == std::string(at) && state == 0x01 && received > 0)
            return true;
    }
    return false;
}

// A Dismora that has stopped serving (stopped here, as one whose event loop
// has ended in its quit) takes the tool's connection into its port and says
// nothing: the tool waits until it serves again or ends, and says which.
TEST_F(CliProcessTest, ADismoraThatNoLongerServesIsWaitedForUntilItServesOrEnds)
{
    struct Case {
        const char* name;
        const char* command;
        int then;         // SIGCONT: it serves again; SIGKILL: it ends
        const char* out;  // nullptr: a start's report, "Application Launched." or nothing
        bool anotherAnswers;
    };
    const Case cases[] = {
        {"run; it serves again", "-c run", SIGCONT, "Application is already launched.\n", false},
        {"run; it ends", "-c run", SIGKILL, nullptr, true},
        {"exit; it ends", "-c exit", SIGKILL, "Dismora process terminated.\n", false},
    };
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    ASSERT_FALSE(HasFatalFailure());
    const auto port = static_cast<quint16>(env.value(QStringLiteral("DMR_CLI_PORT")).toUInt());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startDismora();
        ASSERT_EQ(pingUntilAnswered().status, 0);
        const auto dismora = static_cast<pid_t>(app.processId());
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{dismora};
        ::kill(dismora, SIGSTOP);

        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        tool.start(kCli, QString::fromLatin1(c.command).split(QLatin1Char(' ')));
        ASSERT_TRUE(tool.waitForStarted());
        // The tool's connection waits in the stopped Dismora's port, with
        // its request when it sends one.
        const bool sends = QLatin1String(c.command) != QLatin1String("-c run");
        ASSERT_TRUE(spinUntil(
            [port, sends] {
                return dmrtest::queuedAt(port, std::nullopt).value_or(0) >= 1 && (!sends || bytesWaitingAt(port));
            },
            kStartMs));
        ::kill(dismora, c.then);
        ASSERT_TRUE(tool.waitForFinished(kStartMs));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        if (c.out)
            EXPECT_EQ(out.toStdString(), c.out);
        else
            EXPECT_TRUE(out.isEmpty() || out == QLatin1String("Application Launched.\n")) << out.toStdString();
        EXPECT_EQ(tool.exitCode(), 0) << out.toStdString();

        if (c.then == SIGKILL) {
            EXPECT_TRUE(app.waitForFinished(kStartMs));
        }
        EXPECT_EQ(app.state() != QProcess::NotRunning, c.then == SIGCONT);
        if (c.anotherAnswers) {
            EXPECT_EQ(pingUntilAnswered().out.toStdString(), "Dismora is available.\n");
            EXPECT_EQ(cli(QStringLiteral("-c exit")).status, 0);
        }
        if (c.then == SIGCONT) {
            EXPECT_EQ(cli(QStringLiteral("-c exit")).status, 0);
        }
        EXPECT_TRUE(spinUntil([this] { return dismoraEnvironment().isEmpty(); }, kStartMs));
        app.waitForFinished(kStartMs);
    }
}

// Settings, defaults and history that are no regular files of bounded size
// (a FIFO, a link to /dev/zero, a 2 GiB sparse file) and a tracker lock
// another program holds neither hang nor end Dismora: it answers, names each
// in its log and leaves each as it was.
TEST_F(CliProcessTest, SettingsThatAreNoFilesAndAHeldLockAreSaidAndLeftAsTheyAre)
{
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    ASSERT_FALSE(HasFatalFailure());
    const QString config = QString::fromStdString(tree.root()) + QStringLiteral("/.config/Dismora/");
    const QString support = QString::fromStdString(tree.root()) + QStringLiteral("/.local/share/Dismora/");
    ASSERT_TRUE(QDir().mkpath(config) && QDir().mkpath(support));
    using Make = std::function<bool(const QString& path)>;
    const Make fifo = [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; };
    const Make zero = [](const QString& path) { return QFile::link(QStringLiteral("/dev/zero"), path); };
    const Make sparse = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(qint64(2) << 30);
    };
    int holder = -1;
    const Make held = [&holder](const QString& path) {
        holder = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return holder >= 0 && ::flock(holder, LOCK_EX) == 0;
    };
    struct File {
        QString path;
        Make make;
        const char* said;
    };
    const QString settings = config + QStringLiteral("Dismora2.plist");
    const QString defaults = config + QStringLiteral("UserDefaults.plist");
    const QString history = support + QStringLiteral("Dismora2_FW_History.plist");
    const QString clients = support + QStringLiteral("DMR_App_Client_Count_Tracker_CLI.plist");
    const struct {
        const char* what;
        std::vector<File> files;
    } starts[] = {
        {"FIFOs",
         {{settings, fifo, " is not a regular file"},
          {defaults, fifo, " is not a regular file"},
          {history, fifo, " is not a regular file"}}},
        {"links to /dev/zero", {{settings, zero, " is not a regular file"}, {history, zero, " is not a regular file"}}},
        {"sparse files", {{settings, sparse, " is larger than"}, {history, sparse, " is larger than"}}},
        {"a held lock", {{clients + QStringLiteral(".lock"), held, " is held by another program"}}},
    };
    const auto kindOf = [](const QString& path) {
        const QFileInfo info(path);
        return std::make_tuple(info.isSymLink(), info.isFile(), info.size());
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        for (const File& f : start.files) {
            QFile::remove(f.path);
            const bool made = f.make(f.path);
            EXPECT_TRUE(made) << f.path.toStdString();
        }
        std::vector<std::tuple<bool, bool, qint64>> before;
        for (const File& f : start.files)
            before.push_back(kindOf(f.path));
        const QString log = QString::fromStdString(tree.path("dismora-" + std::to_string(&start - starts) + ".log"));
        startDismora(log);
        const Result ping = pingUntilAnswered();
        EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n") << ping.err.toStdString();
        // Once the monitor is listed, its settings were read.
        EXPECT_TRUE(spinUntil(
            [&] { return cli(QStringLiteral("-c list")).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() >= 2; },
            kStartMs));
        EXPECT_EQ(cli(QStringLiteral("-c exit")).status, 0);
        EXPECT_TRUE(app.waitForFinished(kStartMs));
        QFile written(log);
        const QString said = written.open(QIODevice::ReadOnly) ? QString::fromUtf8(written.readAll()) : QString();
        for (std::size_t i = 0; i < start.files.size(); ++i) {
            const File& f = start.files[i];
            EXPECT_TRUE(said.contains(f.path + QLatin1String(f.said))) << f.path.toStdString() << "\n"
                                                                       << said.toStdString();
            EXPECT_EQ(kindOf(f.path), before[i]) << f.path.toStdString();
        }
        for (const File& f : start.files)
            QFile::remove(f.path);
        if (holder >= 0)
            ::close(holder);
        holder = -1;
    }
}

TEST_F(CliProcessTest, TheSameFolderWrittenAnotherWayIsTheSameDismora)
{
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    startDismora();
    const Result ping = pingUntilAnswered();
    ASSERT_EQ(ping.status, 0) << ping.out.toStdString() << ping.err.toStdString();
    const QString home = QString::fromStdString(tree.root());
    const QString link = QString::fromStdString(tree.path("home-link"));
    ASSERT_TRUE(QFile::link(home, link));
    const QProcessEnvironment suite = env;
    struct Case {
        const char* name;
        QString home;
        QString dataHome;  // empty: unset
        bool same;
    };
    const std::vector<Case> cases = {
        {"through a link, the default spelled out", link + QStringLiteral("/"), link + QStringLiteral("/.local/share/"),
         true},
        {"another data folder", home, QString::fromStdString(tree.path("other-data")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env = suite;
        env.insert(QStringLiteral("HOME"), c.home);
        if (!c.dataHome.isEmpty())
            env.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        const Result r = cli(QStringLiteral("-c ping"));
        EXPECT_EQ(r.out.toStdString(), c.same ? "Dismora is available.\n" : "Dismora process is terminated.\n");
        EXPECT_EQ(r.status, c.same ? 0 : 2);
    }
    env = suite;
}

TEST_F(CliProcessTest, RunReportsADismoraThatEndedAtOnce)
{
    // No virtual world answers: the started Dismora says so and ends.
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    ASSERT_FALSE(HasFatalFailure());
    access.reset();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished());
    const Result run = cli(QStringLiteral("-c run"));
    EXPECT_EQ(run.status, 2) << run.out.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Dismora ended right after it started; it said:"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("no virtual world answers"))) << run.out.toStdString();
    // Each thing that goes without the world says so once.
    QStringList said = lines;
    EXPECT_EQ(said.removeDuplicates(), 0) << run.out.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Its messages are in "))) << lines.last().toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("Application Launched.")));
}

TEST_F(CliProcessTest, OnAWaylandSessionDismoraAndItsAgentsRunAndAnswer)
{
    // The Linux backend without X: the displays come from a DRM tree as the
    // kernel shows it, with one monitor of the maker.
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    const QString drm = QString::fromStdString(tree.path("drm"));
    const QString connector = drm + QStringLiteral("/card0-DP-1");
    ASSERT_TRUE(QDir().mkpath(connector));
    const auto write = [&connector](const char* name, const QByteArray& bytes) {
        QFile f(connector + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const std::vector<std::uint8_t> edid = dmrtest::makeEdid({});
    ASSERT_TRUE(write("status", "connected\n") && write("enabled", "enabled\n") && write("connector_id", "77\n")
                && write("modes", "2560x1440\n")
                && write("edid", QByteArray(reinterpret_cast<const char*>(edid.data()), static_cast<int>(edid.size()))));
    env.insert(QStringLiteral("DISMORA_BACKEND"), QStringLiteral("linux"));
    env.insert(QStringLiteral("DISMORA_SYSFS_DRM"), drm);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-dismora-test"));
    env.remove(QStringLiteral("DISPLAY"));

    startDismora();
    const Result ping = pingUntilAnswered();
    ASSERT_EQ(ping.status, 0) << ping.out.toStdString() << ping.err.toStdString();
    EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n");
    // The monitor's agent passed its own start-up gate too.
    EXPECT_TRUE(spinUntil([this] {
        for (qint64 pid : dmrtest::childrenNamed(app.processId(), "DMRMultiMonitor")) {
            if (dmrtest::argumentsOf(pid).value(3) == QLatin1String("77"))
                return true;
        }
        return false;
    }, kStartMs));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(cli(QStringLiteral("-c exit")).status, 0);
    EXPECT_TRUE(app.waitForFinished(kStartMs));
}

TEST_F(CliProcessTest, AnotherUsersRequestsGetNoAnswerAndChangeNothing)
{
    const std::optional<uid_t> other = OtherUser::unusedId();
    if (!other)
        GTEST_SKIP() << "running a client as another user needs root";
    const QString id = startOn("default.json");
    ASSERT_FALSE(id.isEmpty());
    const auto display = static_cast<std::uint32_t>(id.toUInt());
    const std::uint16_t before = vcp(display, 0x10);
    const int wanted = before == 17 ? 18 : 17;
    const std::string requests = QStringLiteral(R"({"commandValue":"brightness","displayID":"%1","optionType":"set",)"
                                                R"("setValue":"%2"}{"commandValue":"exit"})")
                                     .arg(id)
                                     .arg(wanted)
                                     .toStdString();

    OtherUser foreign = OtherUser::client(*other, env.value(QStringLiteral("DMR_CLI_PORT")).toUShort(), requests);
    ASSERT_TRUE(spinUntil([&foreign] { return foreign.ended(); }, kStartMs));
    EXPECT_EQ(foreign.status(), 0) << "the other user's client did not connect";
    EXPECT_EQ(foreign.reported(), "");

    // This user's tool is still served, by the same Dismora, and the
    // monitor kept its brightness.
    const Result ping = cli(QStringLiteral("-c ping"));
    EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n");
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(cli(QStringLiteral("-c brightness -t %1 -o get").arg(id)).out,
              QStringLiteral("Brightness value is : %1\n").arg(before));
    EXPECT_EQ(vcp(display, 0x10), before);
}

// Every web page in the user's browser can send to the loopback port: a
// request it makes, or any other text that is no request object, closes the
// connection and runs nothing. The protocol's own bytes still run.
TEST_F(CliProcessTest, BytesThatAreNoRequestRunNothingAndCloseTheConnection)
{
    const QString id = startOn("default.json");
    ASSERT_FALSE(id.isEmpty());
    const auto display = static_cast<std::uint32_t>(id.toUInt());
    const std::uint16_t before = vcp(display, 0x10);
    const int wanted = before == 37 ? 38 : 37;
    const QByteArray set = QStringLiteral(R"({"commandValue":"brightness","displayID":"%1","optionType":"set",)"
                                          R"("setValue":"%2"})")
                               .arg(id)
                               .arg(wanted)
                               .toUtf8();
    const QByteArray body = set + R"({"commandValue":"exit"})";
    const quint16 port = env.value(QStringLiteral("DMR_CLI_PORT")).toUShort();
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"a web page's no-cors POST with the requests as its body",
         "POST / HTTP/1.1\r\n" + host + "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: "
             + QByteArray::number(body.size()) + "\r\nOrigin: https://example.test\r\n\r\n" + body},
        {"a GET with the requests in its path", "GET /" + QUrl::toPercentEncoding(body) + " HTTP/1.1\r\n" + host + "\r\n"},
        {"a GET with the requests in its path as typed", "GET /" + body + " HTTP/1.1\r\n" + host + "\r\n"},
        {"a WebSocket upgrade",
         "GET / HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" + body},
        {"text, then the requests", "hello\n" + body},
        {"the requests, then text", body + "\nPOST / HTTP/1.1\r\n\r\n"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket page;
        page.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(spinUntil([&page] { return page.state() == QAbstractSocket::ConnectedState; }, kStartMs));
        page.write(c.bytes);
        EXPECT_TRUE(spinUntil([&page] { return page.state() == QAbstractSocket::UnconnectedState; }, kStartMs));
        EXPECT_EQ(page.readAll(), QByteArray());
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(std::size(cases)));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(cli(QStringLiteral("-c ping")).out.toStdString(), "Dismora is available.\n");
    EXPECT_EQ(vcp(display, 0x10), before);

    // Requests alone, compact and several in one packet, run.
    QTcpSocket own;
    own.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(spinUntil([&own] { return own.state() == QAbstractSocket::ConnectedState; }, kStartMs));
    own.write(set + "\n" + R"({"commandValue":"ping"})" + "\n");
    QByteArray replies;
    EXPECT_TRUE(spinUntil([&] {
        replies += own.readAll();
        return replies.count('\n') >= 2;
    }, kStartMs));
    EXPECT_TRUE(replies.contains(R"("MESSAGE":"JSON_KEY_PING_RESPONSE")")) << replies.toStdString();
    EXPECT_TRUE(replies.contains(R"("STATUS":"PASS")")) << replies.toStdString();
    EXPECT_EQ(vcp(display, 0x10), wanted);
    own.disconnectFromHost();
    ASSERT_TRUE(spinUntil([&own] { return own.state() == QAbstractSocket::UnconnectedState; }, kStartMs));

    // The tool writes a typed value's control characters escaped: Dismora
    // judges the value instead of closing the connection on its request.
    for (const char* value : {"Ba\x01sic", "Ba\tsic", "Basic\x1b[0m"}) {
        SCOPED_TRACE(value);
        const Result r = cli({QStringLiteral("-c"), QStringLiteral("freesync"), QStringLiteral("-t"), id,
                              QStringLiteral("-o"), QStringLiteral("set"), QString::fromLatin1(value)});
        EXPECT_EQ(r.out.toStdString(), "Option value is invalid.\n") << r.err.toStdString();
        EXPECT_EQ(r.status, 3);
    }
}

// A client that sends requests and never reads a reply: Dismora lets it go
// once the replies it left unread pass the bound, what they took is given
// back, and the tool is served again.
TEST_F(CliProcessTest, AClientThatNeverReadsItsRepliesIsLetGoAndCostsNothingAfter)
{
    // Dismora logs a few lines a request: the flood's would swamp the test's
    // own output.
    const QString id = startOn("default.json", QString::fromStdString(tree.path("dismora.log")));
    ASSERT_FALSE(id.isEmpty());
    const qint64 before = residentKiB(app.processId());
    ASSERT_GT(before, 0);

    QTcpSocket flood;
    flood.setReadBufferSize(1);
    flood.connectToHost(QHostAddress::LocalHost, env.value(QStringLiteral("DMR_CLI_PORT")).toUShort());
    ASSERT_TRUE(spinUntil([&flood] { return flood.state() == QAbstractSocket::ConnectedState; }, kStartMs));
    // Refused before any look at the monitor: the most reply for the least work.
    const QByteArray requests = QByteArray(R"({"commandValue":"ping","displayID":"99"})").repeated(1000);
    qint64 written = 0;
    EXPECT_TRUE(spinUntil(
        [&] {
            if (flood.state() != QAbstractSocket::ConnectedState)
                return true;
            // Sent as the kernel takes them, so that they wait in Dismora's
            // socket, not in this process.
            if (flood.bytesToWrite() == 0) {
                flood.write(requests);
                written += requests.size();
            }
            return false;
        },
        2 * kStartMs))
        << written << " bytes of requests written";

    const Result ping = cli(QStringLiteral("-c ping"));
    EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n") << ping.err.toStdString();
    // The bound's worth of replies was held and let go: what stays is what
    // any run of requests leaves, far below the half of the bound that a
    // heap keeping their pages would hold on to.
    // Under AddressSanitizer freed memory waits in its quarantine by design,
    // so the figure says nothing of Dismora there.
    if (!kAddressSanitizer) {
        const qint64 after = residentKiB(app.processId());
        EXPECT_LT(after - before, kResidentMarginKiB) << before << " KiB before, " << after << " KiB after";
    }
}

TEST_F(CliProcessTest, PortHeldByAnotherUserIsReportedByBothAndHearsNothing)
{
    const std::optional<uid_t> other = OtherUser::unusedId();
    if (!other)
        GTEST_SKIP() << "running a listener as another user needs root";
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    OtherUser holder = OtherUser::listener(*other);
    const std::string port = holder.firstLine();
    ASSERT_FALSE(port.empty()) << "the other user's listener did not start";
    env.insert(QStringLiteral("DMR_CLI_PORT"), QString::fromStdString(port));
    const QString log = QString::fromStdString(tree.path("dismora-errors.log"));
    startDismora(log);

    const QString taken = QStringLiteral("The command-line port 127.0.0.1:%1 is already in use by another program")
                              .arg(QString::fromStdString(port));
    ASSERT_TRUE(spinUntil(
        [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(taken);
        },
        kStartMs));

    const Result ping = cli(QStringLiteral("-c ping"));
    EXPECT_EQ(ping.status, 2);
    EXPECT_TRUE(ping.out.isEmpty()) << ping.out.toStdString();
    EXPECT_EQ(ping.err, QStringLiteral("The command-line port 127.0.0.1:%1 is held by a program of another user "
                                       "(uid %2), not by your Dismora; nothing was sent to it.\n")
                            .arg(QString::fromStdString(port))
                            .arg(*other));
    ASSERT_TRUE(spinUntil([&holder] { return holder.ended(); }, kStartMs));
    EXPECT_EQ(holder.status(), 0);
    EXPECT_EQ(holder.reported(), port + "\n");
}

// The second way to the monitor: its USB adapter, with every control the
// monitor names in reach of the tool.
TEST_F(CliProcessTest, BrightnessAndContrastThroughTheMonitorsUsbAdapter)
{
    const QString id = startOn("usb-adapter.json");
    ASSERT_FALSE(id.isEmpty()) << "the monitor behind the adapter never answered";
    const auto display = static_cast<std::uint32_t>(id.toUInt());
    EXPECT_EQ(cli(QStringLiteral("-c brightness -t %1 -o get").arg(id)).out.toStdString(), "Brightness value is : 50\n");
    const Result set = cli(QStringLiteral("-c brightness -t %1 -o set 73").arg(id));
    EXPECT_EQ(set.out.toStdString(), "Brightness value is : 73\n") << set.err.toStdString();
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(vcp(display, 0x10), 73);
    const Result contrast = cli(QStringLiteral("-c contrast -t %1 -o set 40").arg(id));
    EXPECT_EQ(contrast.out.toStdString(), "Contrast value is : 40\n") << contrast.err.toStdString();
    EXPECT_EQ(vcp(display, 0x12), 40);
}

}  // namespace
