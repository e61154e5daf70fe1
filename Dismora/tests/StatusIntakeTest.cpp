// What a status reply leaves in a monitor's record, and what the
// command-line bridge makes of it.
#include "Dismora/core/CommandLineBridge.h"
#include "Dismora/core/StatusIntake.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/tests/AppFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Keys are taken letter for letter, so they must be spelt as the code under test reads them, such
// as currentBrightnesss with its three s. A key given twice keeps its last value.
QVariantMap reply(std::initializer_list<std::pair<const char*, QVariant>> entries)
{
    QVariantMap m;
    for (const auto& e : entries)
        m.insert(QString::fromLatin1(e.first), e.second);
    return m;
}

struct IntakeCase {
    const char* name;
    // Handed to store() beside the reply, since the same number can mean different things: a
    // brightness of 255 is user value 50 with type 2 but "no brightness" with type 0.
    int gsyncType;
    QVariantMap reply;
    std::function<void(const DisplayInfo&)> check;
};

TEST(StatusIntake, StoresEachControlAsTheMonitorReportsIt)
{
    // Some expected values worked out: contrast 80 less the offset of 30 is 50; 0x259 is 601 and
    // fits in 10 bits, whose highest value is 1023; -32688 + 65536 is 32848, which is 0x8050.
    const std::vector<IntakeCase> cases = {
        {"table brightness is mapped back", 2, reply({{"currentBrightnesss", 391}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_dBrightness, 85); EXPECT_TRUE(r.m_bBrightnessSupported); }},
        {"255 on a table monitor is user value 50, not the unsupported mark", 2, reply({{"currentBrightnesss", 255}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_dBrightness, 50); EXPECT_TRUE(r.m_bBrightnessSupported); }},
        {"255 elsewhere means no brightness", 0, reply({{"currentBrightnesss", 255}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_dBrightness, 0); EXPECT_FALSE(r.m_bBrightnessSupported); }},
        {"G-SYNC contrast loses its offset", 1, reply({{"currentContrast", 80}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_dContrast, 50); }},
        {"extended FreeSync positions", 0, reply({{"currentFreeSync", 3}, {"SupportedFreeSync", 0x4}}),
         [](const DisplayInfo& r) {
             // Support value 0x4 brings a third choice, and position 3 becomes index 2, the last
             // of the three. Without that entry, as in the next row, the list has two choices and
             // the stored 3 is not an index into it.
             EXPECT_EQ(r.m_arrFreeSync.size(), 3);
             EXPECT_EQ(r.m_iCurrentFreeSync, 2);
             EXPECT_EQ(r.m_dFreeSyncSupportFlag, 1);
         }},
        {"plain FreeSync keeps the raw position", 0, reply({{"currentFreeSync", 3}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_arrFreeSync.size(), 2); EXPECT_EQ(r.m_iCurrentFreeSync, 3); }},
        {"FreeSync -1 lists choices but is off", 0, reply({{"currentFreeSync", -1}}),
         [](const DisplayInfo& r) {
             // The -1 is stored as it came. The support flag, not the length of the list, tells
             // whether FreeSync can be used.
             EXPECT_EQ(r.m_dFreeSync, -1);
             EXPECT_FALSE(r.m_bFreeSyncSupported);
             EXPECT_EQ(r.m_arrFreeSync.size(), 2);
         }},
        {"unknown motion-blur value changes nothing", 0, reply({{"BlurMotionReduction", 5}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_dMotionBlur, 0); EXPECT_FALSE(r.m_bMotionBlurSupported); }},
        {"extended model ID keeps 10 bits", 0, reply({{"ExtendedMonitorID", 0x259}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_pMonitorExtendID, 0x259u); }},
        {"negative model ID word becomes its 16 bits", 0, reply({{"ModelID", -32688}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_MonitorModelID, 0x8050u); }},
        {"a failed monitor keeps its identity", 0, reply({{"IsDDCCIFailed", 1}, {"ModelID", 0}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_MonitorModelID, 0x4101u); EXPECT_TRUE(r.m_bDDCCIFailed); }},
        {"G-SYNC replies leave the picture modes alone", 1,
         reply({{"currentPicModeIndex", 11}, {"SupportedPictureModeList", QStringLiteral("2049#$#0#$#0")}}),
         [](const DisplayInfo& r) { EXPECT_EQ(r.m_iCurrentPicModeIndex, 0); EXPECT_TRUE(r.m_arrPictureModes.isEmpty()); }},
    };
    for (const IntakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayInfo record;
        // Every row starts from a fresh record with a known model ID, so the row of the failed
        // monitor can show that a ModelID of 0 in its reply does not replace it.
        record.m_MonitorModelID = 0x4101;
        StatusIntake::store(c.reply, record, c.gsyncType, nullptr);
        c.check(record);
    }
}

// The menu level and the black-stabilizer answer are read together: the level decides which
// support flags may stand, and the answer can change the level itself.
TEST(StatusIntake, MenuLevelNarrowsTheSupportFlags)
{
    DisplayInfo level2;
    level2.m_eSupportedMenu = 2;
    // With 255 here level 2 stays as it is, and the black-stabilizer flag is taken back although
    // it was set beforehand.
    level2.m_uBlackStabilizerSupport = 255;
    level2.m_bBlackStabilizerSupported = true;
    StatusIntake::updateSupportedValues(level2);
    EXPECT_EQ(level2.m_eSupportedMenu, 2);
    EXPECT_FALSE(level2.m_bBlackStabilizerSupported);
    EXPECT_TRUE(level2.m_bBrightnessSupported);

    // The monitor's own black-stabilizer answer raises it to all pages.
    DisplayInfo raised = level2;
    // The copy starts from the already narrowed record. With 10 in place of 255 its level goes
    // from 2 to 1, and the FreeSync flag set next is kept.
    raised.m_uBlackStabilizerSupport = 10;
    raised.m_bFreeSyncSupported = true;
    StatusIntake::updateSupportedValues(raised);
    EXPECT_EQ(raised.m_eSupportedMenu, 1);
    EXPECT_TRUE(raised.m_bFreeSyncSupported);
    // Level 1 does not switch on every control: sharpness still ends as unsupported.
    EXPECT_FALSE(raised.m_bSharpnessSupported);

    // A monitor whose DDC/CI failed offers nothing, whatever its answer said.
    DisplayInfo failed;
    failed.m_eSupportedMenu = 5;
    // 0 is not 255 either, but level 5 is not raised by it as level 2 was by 10, and the
    // brightness flag set below is cleared.
    failed.m_uBlackStabilizerSupport = 0;
    failed.m_bBrightnessSupported = true;
    StatusIntake::updateSupportedValues(failed);
    EXPECT_EQ(failed.m_eSupportedMenu, 5);
    EXPECT_FALSE(failed.m_bBrightnessSupported);
}

// Runs the bridge against two displays, 1 with the default specification and 2 a G-SYNC model, so
// that one call can be compared on both. What the bridge hands to the command line is collected in
// records.
class BridgeTest : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        dmrtest::MonitorSpec gsync;
        gsync.id = 2;
        gsync.name = "ZRT-G3";
        gsync.serial = 2002;
        loadWorld({dmrtest::MonitorSpec{}, gsync});
        makeDelegate();
        launchAndInitialise();
        // The server manager is one shared object that outlives a single test, so a set left
        // pending by an earlier test is cleared first; type 0 means that none is pending.
        server().updateSetValueRequested(QString());
        server().updateSetRequestedCommandType(0);
        server().updateSetRequestedDisplayID(0);
        // Registered after the launch, so records holds only what the bridge reports from here on.
        delegate->cliBridge().registerCallBackToCLI([this](const QVariantMap& r) { records.append(r); });
    }
    static IPCServerManager& server() { return IPCServerManager::sharedManager(); }
    // Puts a pending set straight into the server's state without sending anything, so each test
    // decides alone which reply follows. In these tests type 1 goes with brightness, 3 with
    // contrast and 5 with the black stabilizer.
    void pend(const QString& value, int type, std::uint32_t display)
    {
        server().updateSetValueRequested(value);
        server().updateSetRequestedCommandType(type);
        server().updateSetRequestedDisplayID(display);
    }
    // The two entries added last name the display and mark the reply as asked for by the command
    // line; the game-setting test below leaves that mark out on purpose.
    QVariantMap cliReply(std::uint32_t display, std::initializer_list<std::pair<const char*, QVariant>> values)
    {
        QVariantMap m = reply(values);
        m.insert(QStringLiteral("MonitorID"), display);
        m.insert(QStringLiteral("IsFromCLI"), 1);
        return m;
    }
    QList<QVariantMap> records;
};

TEST_F(BridgeTest, PendingSetIsJudgedOnlyByItsOwnDisplayAndControl)
{
    // A reply for another display leaves the pending set waiting.
    pend(QStringLiteral("40"), 1, 1);
    delegate->cliBridge().checkAndUpdateMonitorDataToCLI(cliReply(2, {{"currentBrightnesss", 230}}));
    ASSERT_EQ(records.size(), 1);
    // The reply is still passed on, but without a verdict: MESSAGE appears only when a set was
    // judged and refused.
    EXPECT_FALSE(records.last().contains(QStringLiteral("MESSAGE")));
    EXPECT_EQ(server().readSetRequestedCommandType(), 1);

    // Its own display's reply judges it and clears it.
    delegate->cliBridge().checkAndUpdateMonitorDataToCLI(cliReply(1, {{"currentBrightnesss", 41}}));
    // 41 was read back where 40 was asked for, so a difference of one is already a refusal. The
    // pending type returns to 0 even then.
    EXPECT_EQ(records.last().value(QStringLiteral("MESSAGE")).toString(), QStringLiteral("JSON_KEY_CAN_NOT_SET_VALUE"));
    EXPECT_EQ(server().readSetRequestedCommandType(), 0);
    EXPECT_EQ(records.last().value(QStringLiteral("MonitorID")).toLongLong(), 1);
}

TEST_F(BridgeTest, ReadBackComparisonsPerControl)
{
    struct Case {
        const char* name;
        QString value;
        int type;
        std::uint32_t display;
        QVariantMap reply;
        bool refused;
    };
    // The wanted value is matched in the monitor's own scale: black stabilizer 10 is 10 x 5 = 50,
    // so 49 is refused; G-SYNC contrast 40 is 40 + 30 = 70. The G-SYNC black-stabilizer row also
    // carries an ordinary value of 0, which would be refused if it were the one read.
    const std::vector<Case> cases = {
        {"G-SYNC type 3 brightness 50 reads back as 230", QStringLiteral("50"), 1, 2,
         cliReply(2, {{"currentBrightnesss", 230}}), false},
        {"a value without table entry is a refusal", QStringLiteral("50"), 1, 2,
         cliReply(2, {{"currentBrightnesss", 231}}), true},
        {"black stabilizer steps of five", QStringLiteral("10"), 5, 1, cliReply(1, {{"currentBlackStabilizer", 50}}), false},
        {"one short of the step", QStringLiteral("10"), 5, 1, cliReply(1, {{"currentBlackStabilizer", 49}}), true},
        {"G-SYNC black stabilizer is read from its own control", QStringLiteral("10"), 5, 2,
         cliReply(2, {{"currentBlackStabilizer", 0}, {"currentGsyncBlackStabilizer", 50}}), false},
        {"G-SYNC contrast offset", QStringLiteral("40"), 3, 2, cliReply(2, {{"currentContrast", 70}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed anew for each row, because the verdict on the row before has cleared the pending
        // set.
        pend(c.value, c.type, c.display);
        delegate->cliBridge().checkAndUpdateMonitorDataToCLI(c.reply);
        // last() must not be called on an empty list. The check is an EXPECT with a continue, so
        // that one row without a record does not keep the remaining rows from running.
        const bool holds = records.isEmpty();
        EXPECT_FALSE(holds);
        if (holds)
            continue;
        EXPECT_EQ(records.last().contains(QStringLiteral("MESSAGE")), c.refused);
        EXPECT_EQ(server().readSetRequestedCommandType(), 0);
    }
}

TEST_F(BridgeTest, GameSettingReplyWithoutCliMarkOnlyUpdatesTheRecord)
{
    pend(QStringLiteral("1"), 7, 1);
    QVariantMap game = reply({{"Command", 248}, {"currentFreeSync", 1}});
    // Only the display is added here, not IsFromCLI. The reply therefore updates the monitor's
    // record but reports nothing and leaves the pending type at 7.
    game.insert(QStringLiteral("MonitorID"), 1);
    delegate->cliBridge().onCmdGetMonitorResponseCLI(game);
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(server().readSetRequestedCommandType(), 7);
    EXPECT_TRUE(delegate->readDisplayInfoByID(1)->m_bFreeSyncSupported);
}

TEST_F(BridgeTest, SendOperationsConvertForGSyncModels)
{
    // Names the commands to be collected in posted, so it has to come before the sends.
    record({QStringLiteral("updateMonitorControlCmd"), QStringLiteral("CmdUpdateMonitorGameSettingCLI")});
    delegate->cliBridge().sendMonitorBrightnessValue(QStringLiteral("50"), 2);
    delegate->cliBridge().sendMonitorBrightnessValue(QStringLiteral("50"), 1);
    delegate->cliBridge().sendMonitorContrastValue(QStringLiteral("40"), 2);
    delegate->cliBridge().sendMonitorBlackStabilizerValue(QStringLiteral("10"), 2);
    // 101 is not sent on at all, which is why five calls are expected to leave four posts.
    delegate->cliBridge().sendMonitorBlackStabilizerValue(QStringLiteral("101"), 2);
    // The posts arrive later than the calls, so they are waited for. The wait ends at four or
    // more, and the exact count after it fails if a fifth has come in.
    ASSERT_TRUE(spinUntil([this] { return posted.size() >= 4; }));
    ASSERT_EQ(posted.size(), 4);
    // The conversions of the read-back test run the other way here: brightness 50 goes out as 230
    // to display 2 but unchanged to display 1, and contrast 40 goes out as 70.
    EXPECT_EQ(posted[0].second.value(QStringLiteral("Value")).toString(), QStringLiteral("230"));
    EXPECT_EQ(posted[1].second.value(QStringLiteral("Value")).toString(), QStringLiteral("50"));
    EXPECT_EQ(posted[2].second.value(QStringLiteral("Value")).toString(), QStringLiteral("70"));
    // On the G-SYNC display the black stabilizer travels as a game setting with its own command
    // number, not as a monitor control like the three before it.
    EXPECT_EQ(posted[3].first, QStringLiteral("CmdUpdateMonitorGameSettingCLI"));
    EXPECT_EQ(posted[3].second.value(QStringLiteral("Command")).toInt(), 46);
}

}  // namespace
