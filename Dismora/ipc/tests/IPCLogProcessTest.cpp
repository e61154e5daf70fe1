// Dismora's log as a process writes it, its standard error on a file as
// DMRCLI's run hands it one: a routine request through the tool adds one
// line at most, and a flood of requests leaves the file and its older copy
// within the limit (a small one, for the test) however long it goes on.
#include "testsupport/SuiteProcesses.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

constexpr int kStartMs = 60000;
constexpr qint64 kLimit = 256 * 1024;
// What may pass the limit before the cut: the line that passed it, and
// lines the agents write meanwhile.
constexpr qint64 kSlack = 4096;

class IPCLogProcessTest : public SuiteProcesses {
protected:
    // The tool's exit status; its output in out when asked for.
    int cli(const QString& line, QString* out = nullptr)
    {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(DMR_BINARY_DIR "/bin/DMRCLI"), line.split(QLatin1Char(' ')));
        EXPECT_TRUE(tool.waitForFinished(kStartMs)) << line.toStdString();
        if (out)
            *out = QString::fromUtf8(tool.readAllStandardOutput());
        return tool.exitCode();
    }

    // The first display's ID once its agent answers; empty if it never does.
    QString firstDisplay()
    {
        QString id;
        spinUntil(
            [&] {
                QString listed;
                const QStringList lines = cli(QStringLiteral("-c list"), &listed) == 0
                                              ? listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                              : QStringList();
                if (lines.size() < 2)
                    return false;
                id = lines.at(1).section(QLatin1Char('\t'), 0, 0);
                return cli(QStringLiteral("-c brightness -t %1 -o get").arg(id)) == 0;
            },
            kStartMs);
        return id;
    }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(IPCLogProcessTest, ARequestCostsOneLineAndAFloodLeavesTheLogBounded)
{
    startSuite(QStringLiteral(DMR_SOURCE_DIR "/sim/worlds/default.json"));
    ASSERT_FALSE(HasFatalFailure());
    env.insert(QStringLiteral("DISMORA_LOG_LIMIT_BYTES"), QString::number(kLimit));
    const QString log = QString::fromStdString(tree.path("Dismora.log"));
    const QString older = log + QStringLiteral(".1");
    startDismora(log);
    const QString id = firstDisplay();
    ASSERT_FALSE(id.isEmpty()) << "Dismora never answered a get";
    const QString get = QStringLiteral("-c brightness -t %1 -o get").arg(id);
    ASSERT_FALSE(QFileInfo::exists(older)) << "the start alone passed the limit";

    const qint64 before = contentOf(log).size();
    constexpr int kRuns = 10;
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(cli(QStringLiteral("-c ping")), 0);
        EXPECT_EQ(cli(get), 0);
    }
    ASSERT_FALSE(QFileInfo::exists(older));
    // A few lines of the start may still come meanwhile (the agents' window
    // tracking, the platform plugin); a second line a request would pass
    // this by far.
    constexpr int kStragglers = 10;
    const QByteArray added = contentOf(log).mid(before);
    EXPECT_LE(added.count('\n'), 2 * kRuns + kStragglers) << added.toStdString();

    // A client that sends pings as fast as it can, reading every answer.
    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, env.value(QStringLiteral("DMR_CLI_PORT")).toUShort());
    ASSERT_TRUE(spinUntil([&flood] { return flood.state() == QAbstractSocket::ConnectedState; }, kStartMs));
    const QByteArray ping = R"({"commandValue":"ping"})";
    // Enough lines for the file to be cut a few times.
    const int requests = static_cast<int>(3 * kLimit / ping.size());
    int answered = 0;
    int sent = 0;
    ASSERT_TRUE(spinUntil(
        [&] {
            while (flood.canReadLine()) {
                flood.readLine();
                ++answered;
            }
            // A window of requests at a time, so that none waits unread.
            while (sent < requests && sent - answered < 100) {
                flood.write(ping);
                ++sent;
            }
            return answered == requests || flood.state() != QAbstractSocket::ConnectedState;
        },
        4 * kStartMs));
    EXPECT_EQ(answered, requests);
    EXPECT_TRUE(QFileInfo::exists(older));
    EXPECT_LE(QFileInfo(log).size(), kLimit + kSlack);
    EXPECT_LE(QFileInfo(older).size(), kLimit + kSlack);
    EXPECT_GT(QFileInfo(older).size(), kLimit / 2);
}

}  // namespace
