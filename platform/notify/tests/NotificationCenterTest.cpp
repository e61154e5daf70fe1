#include "platform/notify/DBusNotificationCenter.h"
#include "platform/notify/InProcessNotificationCenter.h"
#include "testsupport/QtTestApp.h"
#include "platform/notify/tests/TypedDump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using dmr::DistributedNotificationCenter;

namespace {

struct Received {
    QString name;
    QString object;
    QVariantMap userInfo;
    QThread* thread;
};

// Both centres keep the same delivery rules; each case runs on each of them.
class NotificationCenterTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ensureQtApp();
        if (QString::fromLatin1(GetParam()) == QLatin1String("inprocess")) {
            center = std::make_shared<dmr::InProcessNotificationCenter>();
        } else {
            // The test launcher gives every test a session bus of its own.
            ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus";
            center = std::make_shared<dmr::DBusNotificationCenter>();
        }
        prefix = QStringLiteral("DMRCenterTest.%1.").arg(QCoreApplication::applicationPid());
    }

    DistributedNotificationCenter::Handler recorder(std::vector<Received>* into)
    {
        return [into](const QString& name, const QString& object, const QVariantMap& info) {
            into->push_back({name, object, info, QThread::currentThread()});
        };
    }

    // Waits for the notice with the object "last", posted once the one
    // before it has come: what else the posts before it brought has come
    // before it.
    static bool lastArrived(const std::vector<Received>& got)
    {
        return spinUntil(
            [&] { return std::any_of(got.begin(), got.end(), [](const Received& r) { return r.object == "last"; }); });
    }

    static std::string objectsOf(const std::vector<Received>& got)
    {
        std::string out;
        for (const Received& r : got)
            out += "'" + r.object.toStdString() + "' ";
        return out;
    }

    QString prefix;
    std::shared_ptr<DistributedNotificationCenter> center;
};

TEST_P(NotificationCenterTest, ObserversHearTheirNameOnlyFromTheEventLoop)
{
    QObject context;
    std::vector<Received> got;
    ASSERT_NE(center->observe(prefix + "wanted", &context, recorder(&got)), 0u);
    ASSERT_TRUE(center->post(prefix + "other", QString(), {{"x", 1}}));
    ASSERT_TRUE(center->post(prefix + "wanted", QStringLiteral("obj"), sampleUserInfo()));
    EXPECT_TRUE(got.empty()) << "delivery waits for the event loop";

    ASSERT_TRUE(spinUntil([&] { return !got.empty(); }));
    ASSERT_TRUE(center->post(prefix + "wanted", QStringLiteral("last")));
    ASSERT_TRUE(lastArrived(got)) << objectsOf(got);
    ASSERT_EQ(got.size(), 2u) << objectsOf(got);
    EXPECT_EQ(got[0].name, prefix + "wanted");
    EXPECT_EQ(got[0].object, "obj");
    EXPECT_EQ(typedDump(got[0].userInfo).toStdString(), typedDump(sampleUserInfo()).toStdString());
    EXPECT_EQ(got[0].thread, qApp->thread());
}

TEST_P(NotificationCenterTest, DeliveryRunsOnTheContextsThread)
{
    QThread worker;
    worker.start();
    auto* context = new QObject;
    context->moveToThread(&worker);
    std::atomic<QThread*> ranOn{nullptr};
    ASSERT_NE(center->observe(prefix + "threaded", context,
                              [&](const QString&, const QString&, const QVariantMap&) {
                                  ranOn = QThread::currentThread();
                              }),
              0u);
    ASSERT_TRUE(center->post(prefix + "threaded"));
    EXPECT_TRUE(spinUntil([&] { return ranOn.load() != nullptr; }));
    EXPECT_EQ(ranOn.load(), &worker);
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
}

TEST_P(NotificationCenterTest, RemovedOrDestroyedObserversHearNothingMore)
{
    std::vector<Received> removedById;
    std::vector<Received> removedByContext;
    std::vector<Received> destroyed;
    std::vector<Received> kept;
    QObject contextA;
    QObject contextB;
    QObject keptContext;
    auto* doomed = new QObject;
    const QString name = prefix + "removal";
    const auto id = center->observe(name, &contextA, recorder(&removedById));
    center->observe(name, &contextB, recorder(&removedByContext));
    center->observe(name, doomed, recorder(&destroyed));
    center->observe(name, &keptContext, recorder(&kept));

    // Posted before the observations end, delivered after: still not heard.
    ASSERT_TRUE(center->post(name));
    center->removeObserver(id);
    center->removeObservers(&contextB);
    delete doomed;
    ASSERT_TRUE(spinUntil([&] { return kept.size() == 1; }));
    ASSERT_TRUE(center->post(name));
    ASSERT_TRUE(spinUntil([&] { return kept.size() == 2; }));

    EXPECT_TRUE(removedById.empty());
    EXPECT_TRUE(removedByContext.empty());
    EXPECT_TRUE(destroyed.empty());
}

TEST_P(NotificationCenterTest, ValuesWithoutAWireFormAreRefused)
{
    QObject context;
    std::vector<Received> got;
    center->observe(prefix + "refused", &context, recorder(&got));
    const QVariantMap cases[] = {
        {{"when", QDateTime::currentDateTime()}},
        {{"null", QVariant()}},
        {{"deep", QVariantMap{{"list", QVariantList{1, 2.5f}}}}},
    };
    for (const QVariantMap& userInfo : cases)
        EXPECT_FALSE(center->post(prefix + "refused", QString(), userInfo)) << typedDump(userInfo).toStdString();
    EXPECT_EQ(center->observe(prefix + "refused", nullptr, recorder(&got)), 0u);
    ASSERT_TRUE(center->post(prefix + "refused", QString(), {{"ok", 1}}));
    ASSERT_TRUE(spinUntil([&] { return !got.empty(); }));
    ASSERT_TRUE(center->post(prefix + "refused", QStringLiteral("last")));
    ASSERT_TRUE(lastArrived(got)) << objectsOf(got);
    ASSERT_EQ(got.size(), 2u) << objectsOf(got);
    EXPECT_EQ(got[1].object, "last");
    EXPECT_EQ(typedDump(got[0].userInfo).toStdString(), typedDump(QVariantMap{{"ok", 1}}).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Centers, NotificationCenterTest, ::testing::Values("inprocess", "dbus"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(DBusNotificationCenterTest, WithoutABusPostsFailQuietlyAndSaySoOnce)
{
    ensureQtApp();
    static std::atomic<int> warnings{0};
    warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
        if (type == QtWarningMsg)
            ++warnings;
    });
    {
        const QDBusConnection dead =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/dmr-bus"), QStringLiteral("dmr-dead"));
        dmr::DBusNotificationCenter center(dead);
        QObject context;
        EXPECT_FALSE(center.post(QStringLiteral("DMRNoBus")));
        EXPECT_FALSE(center.post(QStringLiteral("DMRNoBus"), QString(), {{"a", 1}}));
        EXPECT_EQ(center.observe(QStringLiteral("DMRNoBus"), &context, [](auto&&...) {}), 0u);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("dmr-dead"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings.load(), 1);
}

TEST(DefaultCenterTest, EnvironmentAndTestsChooseTheCentre)
{
    ensureQtApp();
    auto local = std::make_shared<dmr::InProcessNotificationCenter>();
    DistributedNotificationCenter::setDefaultCenter(local);
    EXPECT_EQ(DistributedNotificationCenter::defaultCenter(), local);

    ::setenv("DISMORA_NOTIFICATIONS", "inprocess", 1);
    DistributedNotificationCenter::setDefaultCenter(nullptr);
    const auto chosen = DistributedNotificationCenter::defaultCenter();
    EXPECT_NE(dynamic_cast<dmr::InProcessNotificationCenter*>(chosen.get()), nullptr);
    EXPECT_NE(chosen, local);
    ::unsetenv("DISMORA_NOTIFICATIONS");
    DistributedNotificationCenter::setDefaultCenter(nullptr);
}

}  // namespace
