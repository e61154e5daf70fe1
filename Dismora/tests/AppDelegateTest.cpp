// The delegate over a virtual world in this process: start-up gate, the
// monitor list and its identities, per-monitor replies, display changes.
#include "Dismora/core/AgentLauncher.h"
#include "Dismora/firmware/IHidHost.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/DismoraPopup.h"
#include "Dismora/tests/AppFixture.h"
#include "shared/PlistFile.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "testsupport/Screenshots.h"
#include "util/Clock.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using dmrtest::MonitorSpec;

// Sets only what tells the monitors apart; vendor, product and model ID keep the defaults of
// MonitorSpec unless a test overrides them.
MonitorSpec monitor(std::uint32_t id, std::string name, std::uint32_t serial)
{
    MonitorSpec m;
    m.id = id;
    m.name = std::move(name);
    m.serial = serial;
    return m;
}

class AppDelegateTest : public dmrtest::AppFixture {};

// Display 3 has another vendor and is left out, so it counts neither in the list nor in the
// numbering: display 4 becomes "(3)". The suffix is a place among monitors of the same name, not
// the display ID.
TEST_F(AppDelegateTest, ListsOnlyTheMakersMonitorsAndNumbersSharedNames)
{
    MonitorSpec other = monitor(3, "OTHER 24", 3003);
    other.vendor = "ABC";
    loadWorld({monitor(1, "ZRT 27Q900", 1001), monitor(2, "ZRT 27Q900", 1002), other, monitor(4, "ZRT 27Q900", 1004)});
    makeDelegate();
    launchAndInitialise();
    ASSERT_EQ(delegate->m_cObjMonitorListPtr.size(), 3);
    QStringList names;
    for (const auto& r : delegate->m_cObjMonitorListPtr)
        names.append(r->m_cObjDisplayNamePtr);
    EXPECT_EQ(names, (QStringList{"ZRT 27Q900(1)", "ZRT 27Q900(2)", "ZRT 27Q900(3)"}));
    EXPECT_FALSE(delegate->isMonitorAlive(3));
    EXPECT_EQ(delegate->m_cCurrentDisplayID, 1u);
    EXPECT_EQ(delegate->m_pAppPosMonitorID, 1u);
}

TEST_F(AppDelegateTest, StoredApplicationPositionMonitorIsFoundAgain)
{
    loadWorld({monitor(1, "ZRT 27Q900", 1001), monitor(2, "ZRT 27Q900", 1002)});
    makeDelegate();
    launchAndInitialise();
    // Both monitors have the same name, so the stored text must carry more than that to lead back
    // to display 2 and not 1.
    const QString stored = delegate->getStorageID(2);
    ASSERT_TRUE(PlistFile::createFileAtPath(delegate->m_cObjDMR_Plist_Path, stored,
                                            QStringLiteral("ApplicationPositionDeviceInfo")));
    // The stored monitor is looked up during initialisation, so the file has to be written first
    // and the initialisation run again. Without a stored one, display 1 is taken.
    delegate->initApplication();
    EXPECT_EQ(delegate->getMonitorIDFromStorageString(stored), 2u);
    EXPECT_EQ(delegate->m_pAppPosMonitorID, 2u);
    // The name alone is not enough for a match; 0 means that no listed monitor fits.
    EXPECT_EQ(delegate->getMonitorIDFromStorageString(QStringLiteral("ZRT 27Q900_0_0")), 0u);
}

TEST_F(AppDelegateTest, AnotherMonitorsReplyNeverChangesTheCurrentMonitor)
{
    MonitorSpec second = monitor(2, "ZRT 32Q", 2002);
    loadWorld({monitor(1, "ZRT 27Q900", 1001), second});
    makeDelegate();
    launchAndInitialise();
    auto& window = DMRMainWindowController::sharedDMRMainWindowController();
    // The first reply sets the state the window and the delegate share for the current monitor.
    // The second differs from it in each value compared below, so a leak from monitor 2 would
    // show.
    const QVariantMap current{{"MonitorID", 1}, {"SupportedPictureModeList", "2049#$#0#$#0"},
                              {"SupportedFreeSync", 0x4101}, {"ExtendedMonitorID", 0x12},
                              {"currentBlackStabilizer", 10}, {"IsDDCCIFailed", 0}, {"isAutoPivotMonitor", 0}};
    delegate->extractAndSaveMonitorDetailsFrom(current);
    // Makes sure the first reply was taken over; otherwise the comparisons after the second reply
    // would prove nothing.
    ASSERT_EQ(window.m_pCurrentMonitorID, 0x4101);
    const QString model = delegate->m_strFWMonitorModel;

    const QVariantMap other{{"MonitorID", 2}, {"SupportedPictureModeList", "2049#$#0#$#0"},
                            {"SupportedFreeSync", 0xC055}, {"ModelID", 0xC055}, {"ExtendedMonitorID", 0x301},
                            {"currentBlackStabilizer", 255}, {"IsDDCCIFailed", 0}, {"isAutoPivotMonitor", 0x10},
                            {"FWUpdateSupport", 1}};
    delegate->extractAndSaveMonitorDetailsFrom(other);
    // The window has a receiver of its own, so the foreign reply is handed to it directly too and
    // must be ignored there as well.
    window.handleDMRSupportedCommandReceiver(other);
    EXPECT_EQ(window.m_pCurrentMonitorID, 0x4101);
    EXPECT_EQ(window.m_pCurrentMonitorExtendID, 0x12);
    EXPECT_EQ(delegate->m_strFWMonitorModel, model);
    EXPECT_EQ(delegate->blackStabilzerSupport, 10);
    EXPECT_EQ(delegate->mAutoPivotSupport, 0);
    EXPECT_EQ(delegate->m_cCurrentDisplayID, 1u);

    // Ignored for the shared state, the reply is still kept in its own monitor's record. Its black
    // stabilizer value of 255 gives level 4, while monitor 1, with 10, stays at level 1.
    const auto record2 = delegate->readDisplayInfoByID(2);
    EXPECT_EQ(record2->m_eSupportedMenu, 4) << "its own answer: no black stabilizer";
    EXPECT_EQ(record2->m_MonitorModelID, 0xC055u);
    EXPECT_EQ(record2->m_pMonitorExtendID, 0x301u);
    EXPECT_EQ(delegate->readDisplayInfoByID(1)->m_eSupportedMenu, 1);
}

TEST_F(AppDelegateTest, AnotherMonitorIsLevelledByItsOwnKind)
{
    // The product decides first: a tiled monitor is level 3 whether or not DDC/CI failed. Only for
    // a plain one does the failure count, giving 5 in place of 1.
    const struct {
        const char* what;
        std::uint16_t product;
        int failed;
        int blackStabilizer;
        int level;
    } cases[] = {
        {"tiled monitor", 23001, 0, 10, 3},
        {"tiled monitor whose DDC/CI failed", 23002, 1, 0, 3},
        {"plain monitor", 23500, 0, 10, 1},
        {"plain monitor whose DDC/CI failed", 23500, 1, 0, 5},
    };
    // Each row needs a world with another product, so the fixture is taken down and set up again
    // by hand, the delegate going first. The calls stay paired with those the test framework makes
    // around the test body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate.reset();
        TearDown();
        SetUp();
        MonitorSpec second = monitor(2, "ZRT 32Q", 2002);
        second.product = c.product;
        loadWorld({monitor(1, "ZRT 27Q900", 1001), second});
        makeDelegate();
        launchAndInitialise();
        // The reply comes from display 2 while display 1 is current, so the level must be worked
        // out from the product of display 2, not from the current monitor's.
        delegate->extractAndSaveMonitorDetailsFrom({{"MonitorID", 2}, {"SupportedPictureModeList", "2049#$#0#$#0"},
                                                    {"SupportedFreeSync", 0x4101}, {"IsDDCCIFailed", c.failed},
                                                    {"currentBlackStabilizer", c.blackStabilizer}});
        EXPECT_EQ(delegate->readDisplayInfoByID(2)->m_eSupportedMenu, c.level);
        EXPECT_EQ(delegate->m_cCurrentDisplayID, 1u);
    }
}

// The gate comes before everything else: without the permission there is no shared instance, no
// agent is running and the monitor list stays empty.
TEST_F(AppDelegateTest, DeniedAccessibilityStartsNothing)
{
    loadWorld({monitor(1, "ZRT 27Q900", 1001)});
    makeDelegate(false);
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(AppDelegate::sharedInstance(), nullptr);
    EXPECT_TRUE(delegate->agents().runningDisplays().isEmpty());
    EXPECT_TRUE(delegate->m_cObjMonitorListPtr.isEmpty());
}

TEST_F(AppDelegateTest, ConflictingApplicationPopupHoldsInitialisationUntilConfirmed)
{
    loadWorld({monitor(1, "ZRT 27Q900", 1001)});
    struct Case {
        const char* name;
        bool closeWithWindowButton;
    };
    // Both ways of closing the popup must let the initialisation go on. The world is shared by the
    // two rows; the delegate is made anew for each, with a conflicting application installed.
    for (const Case c : {Case{"OK button", false}, Case{"close button", true}}) {
        SCOPED_TRACE(c.name);
        makeDelegate(true, {QStringLiteral("Tilewright")});
        int finished = 0;
        // Connected before the launch, so that an initialisation which did not wait for the popup
        // would be counted.
        QObject::connect(delegate.get(), &AppDelegate::initialisationFinished, [&finished] { ++finished; });
        launchAndInitialise();
        DismoraPopup* popup = delegate->fetchScreenSplitInstalledPopup();
        EXPECT_NE(popup, nullptr);
        // Leaves only this row, so the other way of closing is still tried.
        if (popup == nullptr)
            continue;
        EXPECT_EQ(popup->displayString(),
                  LocalizedStrings::localizedString(QStringLiteral("SCREEEN_SPLIT_INSTALL_POPUP_LOC_REF")));
        EXPECT_EQ(finished, 0);
        EXPECT_TRUE(delegate->m_cObjMonitorListPtr.isEmpty());
        // While the popup waits, the launch tracker file says so, which lets a reader outside this
        // process tell a held launch from a finished one.
        EXPECT_EQ(PlistFile::getDataFromPath(IPCServerManager::launchTrackerFile(), QStringLiteral("MESSAGE")).toString(),
                  QStringLiteral("JSON_KEY_LAUNCHED_WITH_POPUP"));
        popup->grab().save(dmrtest::screenshotPath(QStringLiteral("DismoraPopup.png")));
        (c.closeWithWindowButton ? popup->closeButton() : popup->okButton())->click();
        // Checked straight after the click without waiting: on this road the held initialisation
        // runs to its end inside the click, and only then is the list filled.
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(delegate->m_cObjMonitorListPtr.size(), 1);
        // A second probe answer never shows it again.
        delegate->onDMRAccessibilityPermissionStatus({{"MonitorID", 12345}, {"Value", 1}});
        EXPECT_EQ(delegate->fetchScreenSplitInstalledPopup(), nullptr);
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, OnlyAddRemoveOrMoveWithModeChangeReinitialise)
{
    loadWorld({monitor(1, "ZRT 27Q900", 1001)});
    makeDelegate();
    launchAndInitialise();
    // Put in place after the launch, so the waits of the reconfiguration that go through this
    // clock take no real time.
    auto manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clock(manual);
    int reinits = 0;
    QObject::connect(delegate.get(), &AppDelegate::screenParameterChanged, [&reinits] { ++reinits; });
    struct Case {
        std::uint32_t flags;
        int reinits;
    };
    // 0x2 and 0x8 do nothing alone but count when both are set, as in 0xA; 0x10 and 0x20 each
    // suffice. One reinitialisation on this road sends screenParameterChanged twice, hence 2 and
    // not 1.
    for (const Case c : {Case{0x8, 0}, Case{0x2, 0}, Case{0x2 | 0x8, 2}, Case{0x10, 2}, Case{0x20, 2}}) {
        SCOPED_TRACE(c.flags);
        reinits = 0;
        delegate->DisplayReconfigurationCallback(1, c.flags);
        EXPECT_EQ(reinits, c.reinits);
        // Whether or not the event led to a reinitialisation, neither the flag nor the tracker
        // file may be left saying that one is under way.
        EXPECT_FALSE(delegate->m_bisAppReinit);
        EXPECT_FALSE(PlistFile::getDataFromPath(IPCServerManager::reInitTrackerFile(),
                                                QStringLiteral("MESSAGE_APP_INITIALIZING")).toBool());
    }
    // A firmware update keeps the monitors and agents as they are.
    delegate->IsFWUpdateInProgress = true;
    reinits = 0;
    // The same 0x10 sent two signals in the loop above. During the update it sends none, the
    // application reports itself as initialising and it refuses to quit.
    delegate->DisplayReconfigurationCallback(1, 0x10);
    EXPECT_EQ(reinits, 0);
    EXPECT_TRUE(delegate->readIsAppInitInProgress());
    EXPECT_FALSE(delegate->applicationShouldTerminate());
}

// The delegate is made but not launched, as the USB events need no monitor list.
TEST_F(AppDelegateTest, UsbPlugEventsOfTheMonitorsBridges)
{
    loadWorld({monitor(1, "ZRT 27Q900", 1001)});
    makeDelegate();
    QStringList seen;
    QObject context;
    for (const char* name : {"ResetUIOnUSBPlugEvent", "MONITOR_USB_PLUGGED_IN", "MONITOR_USB_PLUGGED_OUT"}) {
        // The enableUI text is joined to the name, so "ResetUIOnUSBPlugEventYES" is a name
        // followed by YES, and the other two carry no such text. One list for the three names also
        // checks their order and that nothing else was posted among them.
        LocalNotificationCenter::defaultCenter().observe(QString::fromLatin1(name), &context, [&seen, name](const QVariantMap& info) {
            seen.append(QString::fromLatin1(name) + info.value(QStringLiteral("enableUI")).toString());
        });
    }
    delegate->usbDeviceEvent(true, 0x0BDA, 0x5411);
    delegate->usbDeviceEvent(false, 0x5B2D, 0x9C27);
    delegate->usbDeviceEvent(true, 0x1234, 0x5678);
    EXPECT_EQ(seen, (QStringList{"ResetUIOnUSBPlugEventYES", "MONITOR_USB_PLUGGED_IN", "MONITOR_USB_PLUGGED_OUT"}));
}

}  // namespace

namespace {

TEST_F(AppDelegateTest, SecondRoadReadsModelIdsOffTheMainThread)
{
    MonitorSpec m = monitor(1, "ZRT 27Q900", 1001);
    m.modelId = 0xC101;
    loadWorld({m}, "i2c-service");
    // Installed before the delegate exists, so that waits during its start-up already go to the
    // manual clock.
    auto manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clock(manual);
    makeDelegate();
    ASSERT_TRUE(delegate->isAppleSiliconChip());
    launchAndInitialise();
    // On this road the list is filled by work off the main thread, so the return of the launch
    // does not mean it is ready; the test has to wait for it before taking the first record.
    ASSERT_TRUE(spinUntil([this] { return !delegate->m_cObjMonitorListPtr.isEmpty(); }));
    const auto record = delegate->m_cObjMonitorListPtr.first();
    EXPECT_EQ(record->m_cAppleSiliconDisplayId, 1u);
    EXPECT_TRUE(record->m_bFWSupportChecked);
    EXPECT_TRUE(record->m_bFWSupported);
    EXPECT_EQ(record->m_MonitorModelID, 0xC101u);
    EXPECT_EQ(record->m_pMonitorExtendID, 0x259u);
    auto& window = DMRMainWindowController::sharedDMRMainWindowController();
    // The model ID read must reach both places: the monitor's record, checked above, and the
    // window, which shows the current monitor.
    EXPECT_EQ(window.m_pCurrentMonitorID, 0xC101) << "a product outside the table is read over the I2C service";
    EXPECT_EQ(window.m_pCurrentMonitorExtendID, 0x259);
}

}  // namespace

namespace {

TEST_F(AppDelegateTest, SecondRoadReadsTheExtendedIdOfAReadGroupProductThroughItsBridge)
{
    // A product of a read group: the monitor's VCP 0xA1, read through its
    // USB bridge, picks the row's pair; an answer the row does not know (or
    // none) leaves the reading to the display's I2C service.
    struct Case {
        const char* what;
        std::optional<std::uint16_t> bridgeAnswer;
        std::uint16_t monitorId;
        std::uint16_t extendId;
    } cases[] = {
        {"first value", 0x1000 | 601, 0xC010, 601},
        {"second value", 602, 0xC010, 602},
        {"unknown value", 0x1000 | 700, 0xC101, 0x259},
        {"no bridge", std::nullopt, 0xC101, 0x259},
    };
    for (const Case& c : cases) {
        MonitorSpec m = monitor(1, "ZRT 27Q900", 1001);
        m.product = 23201;
        m.modelId = 0xC101;
        // Dropped before the new world is loaded, so that a row does not read through the display
        // I2C service of the one before.
        dmr::DisplayI2C::setInstance(nullptr);
        loadWorld({m}, "i2c-service");
        // The bridge is reached through the process's USB host, which keeps
        // the world it first reached: each case's world is a fresh process's.
        dmr::fw::setHidHost(nullptr);
        if (c.bridgeAnswer) {
            // 0x37 is the DDC/CI address on the I2C bus, where the read of VCP 0xA1 arrives. The
            // scaler is attached before the bridge is plugged in, and both come before the launch
            // that reads them.
            auto bridge = dmrsim::makeNxpBridge({});
            auto scaler = std::make_shared<dmrsim::VirtualDdcScaler>();
            scaler->setVcp(0xA1, 0xFFFF, *c.bridgeAnswer);
            bridge->i2c().attach(0x37, scaler);
            world->usb().plug(bridge);
        }
        auto manual = std::make_shared<dmr::ManualClock>();
        dmr::ScopedClock clock(manual);
        auto& window = DMRMainWindowController::sharedDMRMainWindowController();
        // The window is shared by the whole process and outlives the row. The last two rows expect
        // the same IDs, so without clearing them the values left by one would let the next pass
        // unread.
        window.m_pCurrentMonitorID = 0;
        window.m_pCurrentMonitorExtendID = 0;
        makeDelegate();
        launchAndInitialise();
        const bool settled = spinUntil([this] { return !delegate->m_cObjMonitorListPtr.isEmpty(); });
        // A row that never settles is reported and skipped, so the remaining ones still run.
        EXPECT_TRUE(settled) << c.what;
        if (!settled)
            continue;
        EXPECT_EQ(window.m_pCurrentMonitorID, c.monitorId) << c.what;
        EXPECT_EQ(window.m_pCurrentMonitorExtendID, c.extendId) << c.what;
        // The delegate goes before the next row replaces the world it works on.
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, SecondRoadReinitialisesOnItsQueueAndAnnouncesOnce)
{
    loadWorld({monitor(1, "ZRT 27Q900", 1001), monitor(2, "ZRT 32Q", 1002)}, "i2c-service");
    auto manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clock(manual);
    makeDelegate();
    launchAndInitialise();
    // Both monitors must be listed before one is unplugged, or the change would fall into the
    // first initialisation instead of starting a second.
    ASSERT_TRUE(spinUntil([this] { return delegate->m_cObjMonitorListPtr.size() == 2; }));
    // Connected only now, so that signals from the start-up are not counted.
    int announced = 0;
    QObject::connect(delegate.get(), &AppDelegate::screenParameterChanged, [&announced] { ++announced; });
    ASSERT_EQ(access->setConnected(2, false), dmrsim::kOk);
    // Read before the wait, so the sleeps of the start-up stay out of the sum checked below.
    const auto before = manual->slept();
    // The display services report the unplug; the callback hands the work
    // to the initialisation queue, which announces the new list once.
    ASSERT_TRUE(spinUntil([&announced] { return announced > 0; }));
    EXPECT_FALSE(delegate->m_bisAppReinit);
    // One signal, where the other road sends two for a reinitialisation.
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(delegate->m_cObjMonitorListPtr.size(), 1);
    // 2 s in the callback, 5 s before the queued run, 2 s after the quit
    // notice and at least one 1 s look for screens.
    EXPECT_GE(manual->slept() - before, std::chrono::seconds(10));
    EXPECT_FALSE(PlistFile::getDataFromPath(IPCServerManager::reInitTrackerFile(),
                                            QStringLiteral("MESSAGE_APP_INITIALIZING")).toBool());
}

}  // namespace
