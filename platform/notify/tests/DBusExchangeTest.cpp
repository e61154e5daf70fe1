/*
 * Exchanges notifications with a separate peer process over a real session bus, once in each
 * direction. Both sides are compared as typed dumps of the same sample dictionary, so a value that
 * arrives with another type fails the test.
 */
#include "platform/notify/DBusNotificationCenter.h"
#include "testsupport/QtTestApp.h"
#include "platform/notify/tests/TypedDump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QThread>

#include <optional>

using dmr::DBusNotificationCenter;

namespace {

class DBusExchangeTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ensureQtApp();
        // The test launcher gives every test a session bus of its own.
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
        // Tests run side by side; each speaks a name of its own.
        name = QStringLiteral("DMRTestNotification.%1.%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    QString name;
};

// The peer is expected to print three lines in order: "ready", the object string and the dump of
// the userInfo it received.
TEST_F(DBusExchangeTest, AnotherProcessReceivesNestedUserInfoWithItsTypes)
{
    QProcess peer;
    peer.start(QStringLiteral(DMR_NOTIFY_PEER), {"observe", name});
    ASSERT_TRUE(peer.waitForStarted());
    // The bus does not store signals for late subscribers, so the post has to wait for "ready".
    // Checking the process state ends the wait early if the peer dies first.
    ASSERT_TRUE(spinUntil([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }));
    ASSERT_EQ(peer.readLine().trimmed(), "ready") << peer.readAllStandardError().constData();

    DBusNotificationCenter center;
    ASSERT_TRUE(center.post(name, QStringLiteral("record text"), sampleUserInfo()));
    ASSERT_TRUE(peer.waitForFinished(20000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().constData();
    EXPECT_EQ(peer.readLine().trimmed(), "record text");
    EXPECT_EQ(QString::fromUtf8(peer.readLine().trimmed()).toStdString(), typedDump(sampleUserInfo()).toStdString());
}

TEST_F(DBusExchangeTest, ThisProcessReceivesFromAnotherOnTheObserversThread)
{
    DBusNotificationCenter center;
    QObject context;
    // An optional tells "nothing arrived yet" apart from an empty dictionary.
    std::optional<QVariantMap> received;
    QString object;
    bool onMainThread = false;
    // observe() returns once its match rule is in force, so the peer started below cannot post too
    // early.
    ASSERT_NE(center.observe(name, &context,
                             [&](const QString&, const QString& o, const QVariantMap& info) {
                                 onMainThread = QThread::currentThread() == qApp->thread();
                                 object = o;
                                 received = info;
                             }),
              0u);

    QProcess peer;
    peer.start(QStringLiteral(DMR_NOTIFY_PEER), {"post", name});
    ASSERT_TRUE(peer.waitForFinished(20000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().constData();
    // The peer's exit does not mean delivery: the handler runs only when this thread's event loop
    // turns.
    ASSERT_TRUE(spinUntil([&] { return received.has_value(); }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(object, "from-peer");
    EXPECT_EQ(typedDump(*received).toStdString(), typedDump(sampleUserInfo()).toStdString());
    // The dump compares types by name; the values themselves must match too.
    EXPECT_EQ(*received, sampleUserInfo());
}

}  // namespace
