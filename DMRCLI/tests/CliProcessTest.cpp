// DMRCLI end to end: the tool as a process against Dismora, its agents and
// the virtual world's daemon on a shipped world, each run on a private
// session bus, HOME and port. What the tool prints is checked against what
// the virtual monitor holds.
#include "testsupport/SuiteProcesses.h"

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

    // Starts the world and Dismora; the first display's ID once every
    // monitor has been identified and its agent answered.
    QString startOn(const char* world)
    {
        startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/") + QLatin1String(world));
        startDismora();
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
            ASSERT_FALSE(names.isEmpty());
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

}  // namespace
