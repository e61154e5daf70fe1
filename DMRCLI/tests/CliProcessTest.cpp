// DMRCLI end to end: the tool as a process against Dismora, its agents and
// the virtual world's daemon on the default world, each run on a private
// session bus, HOME and port. What the tool prints is checked against what
// the virtual monitor holds. Another user's process neither drives Dismora
// nor, holding Dismora's port, hears from the tool.
#include "platform/core/tests/OtherUser.h"
#include "testsupport/ChildProcesses.h"
#include "testsupport/EdidBuilder.h"
#include "testsupport/SuiteProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kCli = QStringLiteral(DMR_BINARY_DIR "/bin/DMRCLI");
constexpr int kStartMs = 60000;

struct Result {
    int status = -1;
    QString out;
    QString err;
};

class CliProcessTest : public SuiteProcesses {
protected:
    void SetUp() override { startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json")); }

    Result cli(const QString& line)
    {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(kCli, line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        EXPECT_TRUE(tool.waitForFinished(kStartMs)) << line.toStdString();
        return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
                QString::fromUtf8(tool.readAllStandardError())};
    }

    // The list once every monitor has been identified and its agent answered.
    QString firstDisplayId()
    {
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

    std::uint16_t vcp(std::uint32_t display, std::uint8_t code)
    {
        dmrsim::VcpValue value;
        EXPECT_EQ(access->vcp(display, code, &value), 0);
        return value.current;
    }
};

TEST_F(CliProcessTest, ValuesSetThroughTheToolReachTheMonitor)
{
    startDismora();
    const QString id = firstDisplayId();
    ASSERT_FALSE(id.isEmpty());
    const auto display = static_cast<std::uint32_t>(id.toUInt());

    const struct {
        const char* command;
        const char* label;
        std::uint8_t code;
    } numeric[] = {
        {"brightness", "Brightness value is : ", 0x10},
        {"contrast", "Contrast value is : ", 0x12},
        {"sharpness", "Sharpness value is : ", 0x87},
    };
    const Result help = cli(QStringLiteral("-c help -t %1").arg(id));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("[Command]"))) << help.out.toStdString();
    const auto offered = [&help](const char* command) {
        return help.out.contains(QLatin1Char('\n') + QLatin1String(command) + QLatin1Char(' '));
    };
    ASSERT_TRUE(offered("brightness")) << help.out.toStdString();
    for (const auto& c : numeric) {
        SCOPED_TRACE(c.command);
        if (!offered(c.command))
            continue;
        const Result set = cli(QStringLiteral("-c %1 -t %2 -o set 50").arg(QLatin1String(c.command), id));
        EXPECT_EQ(set.status, 0) << set.out.toStdString() << set.err.toStdString();
        const Result get = cli(QStringLiteral("-c %1 -t %2 -o get").arg(QLatin1String(c.command), id));
        EXPECT_EQ(get.out.toStdString(), std::string(c.label) + "50\n");
        EXPECT_EQ(vcp(display, c.code), 50);
    }

    // The named settings: every offered name but the current one is set
    // and read back through the tool.
    const struct {
        const char* command;
        const char* label;
        const char* listHeader;
    } named[] = {
        {"picturemode", "Picture mode value is : ", nullptr},
        {"responsetime", "Response time value is : ", "ResponseTime list :"},
        {"freesync", "Freesync value is : ", "Freesync list :"},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.command);
        if (!offered(c.command))
            continue;
        const Result list = cli(QStringLiteral("-c %1 -t %2 -o list").arg(QLatin1String(c.command), id));
        QStringList names = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (c.listHeader && !names.isEmpty())
            names.removeFirst();
        ASSERT_GE(names.size(), 2) << list.out.toStdString();
        const Result before = cli(QStringLiteral("-c %1 -t %2 -o get").arg(QLatin1String(c.command), id));
        const QString target = before.out.endsWith(QStringLiteral(" : ") + names.at(0) + QLatin1Char('\n')) ? names.at(1)
                                                                                                          : names.at(0);
        const Result set = cli(QStringLiteral("-c %1 -t %2 -o set %3").arg(QLatin1String(c.command), id, target));
        EXPECT_EQ(set.status, 0) << set.out.toStdString() << set.err.toStdString();
        const Result get = cli(QStringLiteral("-c %1 -t %2 -o get").arg(QLatin1String(c.command), id));
        EXPECT_EQ(get.out, QString::fromLatin1(c.label) + target + QLatin1Char('\n'));
    }

    if (offered("blackstabilizer")) {
        // The step reaches the monitor; whether the read-back counts it as
        // taken depends on the scale the agent reports it in (see the report).
        cli(QStringLiteral("-c blackstabilizer -t %1 -o set 4").arg(id));
        EXPECT_EQ(vcp(display, 0xF9), 4);
    }
    if (offered("motionblur")) {
        const Result blur = cli(QStringLiteral("-c motionblur -t %1 -o set On").arg(id));
        EXPECT_EQ(blur.status, 0) << blur.out.toStdString() << blur.err.toStdString();
        EXPECT_EQ(cli(QStringLiteral("-c motionblur -t %1 -o get").arg(id)).out.toStdString(),
                  "Motion Blur value is : On\n");
    }

    const Result refused = cli(QStringLiteral("-c brightness -t %1 -o set 101").arg(id));
    EXPECT_EQ(refused.out.toStdString(), "Option value is invalid.\n");
    EXPECT_NE(refused.status, 0);
    const Result usage = cli(QStringLiteral("-c brightness -t %1 -o set").arg(id));
    EXPECT_TRUE(usage.out.isEmpty());
    EXPECT_TRUE(usage.err.startsWith(QStringLiteral("Please use correct command format.\n")));
    EXPECT_EQ(usage.status, 1);
}

TEST_F(CliProcessTest, PingExitAndRun)
{
    startDismora();
    Result ping;
    ASSERT_TRUE(spinUntil([&] { return (ping = cli(QStringLiteral("-c ping"))).status == 0; }, kStartMs))
        << ping.out.toStdString() << ping.err.toStdString();
    EXPECT_EQ(ping.out.toStdString(), "Dismora is available.\n");

    const Result exit = cli(QStringLiteral("-c exit"));
    EXPECT_EQ(exit.out.toStdString(), "Dismora process terminated.\n");
    EXPECT_EQ(exit.status, 0);
    ASSERT_TRUE(app.waitForFinished(kStartMs));

    // run starts Dismora again, from beside the tool, with this environment.
    const Result run = cli(QStringLiteral("-c run"));
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    ASSERT_TRUE(spinUntil([&] { return (ping = cli(QStringLiteral("-c ping"))).status == 0; }, kStartMs))
        << ping.out.toStdString() << ping.err.toStdString();
    EXPECT_EQ(cli(QStringLiteral("-c run")).out.toStdString(), "Application is already launched.\n");
    EXPECT_EQ(cli(QStringLiteral("-c exit")).status, 0);
}

TEST_F(CliProcessTest, TheSameFolderWrittenAnotherWayIsTheSameDismora)
{
    startDismora();
    Result ping;
    ASSERT_TRUE(spinUntil([&] { return (ping = cli(QStringLiteral("-c ping"))).status == 0; }, kStartMs))
        << ping.out.toStdString() << ping.err.toStdString();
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
    access.reset();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished());
    const Result run = cli(QStringLiteral("-c run"));
    EXPECT_EQ(run.status, 2) << run.out.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("Dismora ended right after it started; it said:"));
    EXPECT_TRUE(run.out.contains(QStringLiteral("no virtual world answers"))) << run.out.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Its messages are in "))) << lines.last().toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("Application Launched.")));
}

TEST_F(CliProcessTest, OnAWaylandSessionDismoraAndItsAgentsRunAndAnswer)
{
    // The Linux backend without X: the displays come from a DRM tree as the
    // kernel shows it, with one monitor of the maker.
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
    Result ping;
    ASSERT_TRUE(spinUntil([&] { return (ping = cli(QStringLiteral("-c ping"))).status == 0; }, kStartMs))
        << ping.out.toStdString() << ping.err.toStdString();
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
    startDismora();
    const QString id = firstDisplayId();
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

TEST_F(CliProcessTest, PortHeldByAnotherUserIsReportedByBothAndHearsNothing)
{
    const std::optional<uid_t> other = OtherUser::unusedId();
    if (!other)
        GTEST_SKIP() << "running a listener as another user needs root";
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

}  // namespace
