// The udisks2 calls for the monitor's drive against a stand-in of udisks2's
// D-Bus interface on a private bus: what is asked, in which order, and what
// a refusal or a missing udisks2 turns into; and which nodes are mounted
// again at a later look.
#include "platform/volumes/DriveMounter.h"
#include "platform/volumes/UdisksClient.h"
#include "testsupport/QtTestApp.h"
#include "testsupport/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <utility>

namespace dmr {
namespace {

const QString kBlocks = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
const QString kDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Monitor_Drive");

// udisks2 as it answers: sdz1 mounts, sdy1 is refused, sdw1 mounts but is
// busy when asked to unmount, other nodes are unknown.
class FakeUdisks : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }
    // Gets the calls for every object below the registered path, notes each one, and picks the
    // reply by member and node.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override
    {
        {
            // handleMessage and take share the list, so both lock it; the inner block releases the
            // lock before the reply is sent.
            std::lock_guard<std::mutex> lock(mutex);
            // Keeps the last part of the path and the member, so Mount on the block device sdz1 is
            // noted as "sdz1 Mount".
            calls.append(m.path().mid(m.path().lastIndexOf(QLatin1Char('/')) + 1) + QLatin1Char(' ') + m.member());
        }
        // Calls without a branch below, such as PowerOff or the Unmount of sdz1, get this empty
        // success reply.
        QDBusMessage reply = m.createReply();
        if (m.member() == QLatin1String("ResolveDevice")) {
            const QString node = qdbus_cast<QVariantMap>(m.arguments().value(0)).value(QStringLiteral("path")).toString();
            // mid(5) cuts off "/dev/", so /dev/sdz1 becomes the block_devices object sdz1. For an
            // unknown node the list stays empty, which is a successful reply and not a D-Bus
            // error.
            QList<QDBusObjectPath> found;
            if (node == QLatin1String("/dev/sdz1") || node == QLatin1String("/dev/sdy1")
                || node == QLatin1String("/dev/sdw1"))
                found.append(QDBusObjectPath(kBlocks + node.mid(5)));
            reply = m.createReply(QVariant::fromValue(found));
        } else if (m.member() == QLatin1String("Mount")) {
            reply = m.path().endsWith(QLatin1String("sdy1"))
                        ? m.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"),
                                             QStringLiteral("Not authorized to perform operation"))
                        : m.createReply(QStringLiteral("/media/user/MONITOR"));
        } else if (m.member() == QLatin1String("Unmount") && m.path().endsWith(QLatin1String("sdw1"))) {
            reply = m.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                       QStringLiteral("Error unmounting /dev/sdw1: target is busy"));
        } else if (m.member() == QLatin1String("Get")) {
            // Two layers, as Properties.Get sends them: the argument is a QDBusVariant, and the
            // object path is inside it.
            reply = m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(kDrive)))));
        }
        bus.send(reply);
        // True tells Qt that the message has been answered; on false Qt would send an error reply
        // of its own.
        return true;
    }
    // Empties the list as it hands it over, so each case is compared with its own calls only.
    QStringList take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }

private:
    std::mutex mutex;
    QStringList calls;
};

// The fake and the client have a connection each to the same private bus, so a call and its reply
// really travel over D-Bus.
class UdisksClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        // Lets Qt marshal the list of object paths in the fake's ResolveDevice reply.
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        ASSERT_TRUE(bus.start());
        const QString address = bus.address();
        service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("udisks")));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("client")));
        // SubPath sends the calls for all paths below this one to the fake, so the manager, block
        // devices and drive need no objects of their own.
        ASSERT_TRUE(service->registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &fake,
                                                   QDBusConnection::SubPath));
        // The name comes after the object, so whoever finds the service also finds something that
        // answers.
        ASSERT_TRUE(service->registerService(QStringLiteral("org.freedesktop.UDisks2")));
    }
    void TearDown() override
    {
        // Qt keeps connections by name until they are disconnected. Left in place, these would be
        // handed to the next test although their bus has stopped.
        QDBusConnection::disconnectFromBus(QStringLiteral("udisks"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        bus.stop();
    }
    // Runs a blocking call off this thread while this thread serves the bus.
    template <class F>
    auto served(F call)
    {
        // launch::async forces a thread of its own; a deferred call would never become ready and
        // the wait below would not see it finish.
        auto result = std::async(std::launch::async, call);
        // A wait of zero seconds only polls, so this thread keeps handling events until the call
        // has returned.
        spinUntil([&result] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return result.get();
    }

    dmrtest::SessionBus bus;
    FakeUdisks fake;
    std::unique_ptr<QDBusConnection> service;
    std::unique_ptr<QDBusConnection> client;
};

TEST_F(UdisksClientTest, MountsTheDrivesFileSystemOrSaysWhyNot)
{
    struct Case {
        const char* node;
        std::string mountPoint;
        const char* error;
        QStringList calls;
    };
    // A success, a refusal and an unknown node. The last one stops after ResolveDevice, as there
    // is no object to call Mount on.
    const Case cases[] = {
        {"/dev/sdz1", "/media/user/MONITOR", "", {"Manager ResolveDevice", "sdz1 Mount"}},
        {"/dev/sdy1", "", "mount failed: Not authorized to perform operation",
         {"Manager ResolveDevice", "sdy1 Mount"}},
        {"/dev/sdx9", "", "udisks2 does not know /dev/sdx9", {"Manager ResolveDevice"}},
    };
    UdisksClient udisks(*client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // Fresh for each case, because a mount that succeeds leaves the string as it was.
        std::string error;
        EXPECT_EQ(served([&] { return udisks.mount(c.node, &error); }), c.mountPoint);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fake.take(), c.calls);
    }
}

TEST_F(UdisksClientTest, EjectUnmountsThenPowersTheDriveOff)
{
    UdisksClient udisks(*client);
    std::string error;
    EXPECT_TRUE(served([&] { return udisks.unmountAndPowerOff("/dev/sdz1", &error); })) << error;
    // The drive is looked up through the block object, so Get is noted under sdz1 and only
    // PowerOff under the drive.
    EXPECT_EQ(fake.take(), (QStringList{"Manager ResolveDevice", "sdz1 Unmount", "sdz1 Get", "Monitor_Drive PowerOff"}));

    // A connection name that Qt does not know gives an unconnected bus. The call returns before
    // anything is sent, so it can run on this thread without served.
    UdisksClient noBus(QDBusConnection(QStringLiteral("no such connection")));
    EXPECT_TRUE(noBus.mount("/dev/sdz1", &error).empty());
    EXPECT_EQ(error, "the system bus cannot be reached");
}

TEST_F(UdisksClientTest, WithoutUdisksOnTheBusItSaysSo)
{
    // Only the name goes while the fake's connection stays up, so it is the bus that answers that
    // nobody owns the name.
    ASSERT_TRUE(service->unregisterService(QStringLiteral("org.freedesktop.UDisks2")));
    UdisksClient udisks(*client);
    std::string error;
    EXPECT_TRUE(served([&] { return udisks.mount("/dev/sdz1", &error); }).empty());
    EXPECT_EQ(error, "udisks2 is not available");
    error.clear();
    EXPECT_FALSE(served([&] { return udisks.unmountAndPowerOff("/dev/sdz1", &error); }));
    EXPECT_EQ(error, "udisks2 is not available");
    EXPECT_TRUE(fake.take().isEmpty());
}

// The cases run in order on one DriveMounter and build on each other, so moving one changes what
// the later ones should expect. An empty mount point with no error and no calls means that the
// mounter left the node alone.
TEST_F(UdisksClientTest, ANodeIsMountedAgainAfterAFailureAndWhenItComesBack)
{
    // Eject: our own, of a drive whose mount is still its own; EjectStale:
    // ours, of a mount that is no longer the drive's.
    enum class Step { Mount, Gone, Eject, EjectStale };
    struct Case {
        const char* what;
        Step step;
        const char* node;
        std::string mountPoint;
        const char* error;
        QStringList calls;
    };
    const QStringList mountsZ{"Manager ResolveDevice", "sdz1 Mount"};
    const QStringList mountsW{"Manager ResolveDevice", "sdw1 Mount"};
    const Case cases[] = {
        {"refused",
         Step::Mount,
         "/dev/sdy1",
         "",
         "mount failed: Not authorized to perform operation",
         {"Manager ResolveDevice", "sdy1 Mount"}},
        {"refused again: tried again",
         Step::Mount,
         "/dev/sdy1",
         "",
         "mount failed: Not authorized to perform operation",
         {"Manager ResolveDevice", "sdy1 Mount"}},
        {"mounted", Step::Mount, "/dev/sdz1", "/media/user/MONITOR", "", mountsZ},
        {"still there: left as the user left it", Step::Mount, "/dev/sdz1", "", "", {}},
        {"sdz1 goes", Step::Gone, "/dev/sdz1", "", "", {}},
        {"back on its node", Step::Mount, "/dev/sdz1", "/media/user/MONITOR", "", mountsZ},
        {"ejected by us",
         Step::Eject,
         "/dev/sdz1",
         "",
         "",
         {"Manager ResolveDevice", "sdz1 Unmount", "sdz1 Get", "Monitor_Drive PowerOff"}},
        {"back before any look saw it gone", Step::Mount, "/dev/sdz1", "/media/user/MONITOR", "", mountsZ},
        {"eject of a mount no longer the drive's: refused", Step::EjectStale, "/dev/sdz1", "", "", {}},
        {"the drive on its node then: mounted", Step::Mount, "/dev/sdz1", "/media/user/MONITOR", "", mountsZ},
        {"sdw1 mounted", Step::Mount, "/dev/sdw1", "/media/user/MONITOR", "", mountsW},
        {"eject fails: busy",
         Step::Eject,
         "/dev/sdw1",
         "",
         "unmount failed: Error unmounting /dev/sdw1: target is busy",
         {"Manager ResolveDevice", "sdw1 Unmount"}},
        {"still there after the failed eject: mounted again", Step::Mount, "/dev/sdw1", "/media/user/MONITOR", "",
         mountsW},
    };
    DriveMounter mounter{UdisksClient(*client)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        std::string mountPoint;
        if (c.step == Step::Mount) {
            mountPoint = served([&] { return mounter.mount(c.node, &error); });
        } else if (c.step == Step::Gone) {
            // The nodes still present at this look. sdz1 is not among them, which is how the
            // mounter learns that it has gone.
            mounter.keepOnly({"/dev/sdy1", "/dev/sda1"});
        } else {
            // The second argument says whether the mount is still the drive's own. With false the
            // eject is refused without a call to udisks2 and without an error text.
            const bool ejected = served([&] { return mounter.eject(c.node, c.step == Step::Eject, &error); });
            // Success is expected only of an Eject whose case has no error text: sdz1 passes, the
            // busy sdw1 does not.
            EXPECT_EQ(ejected, c.step == Step::Eject && !*c.error);
        }
        EXPECT_EQ(mountPoint, c.mountPoint);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fake.take(), c.calls);
    }
}

}  // namespace
}  // namespace dmr
