// The five status replies: their keys, encodings, reads and waits.
#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/MonitorStatusReporter.h"
#include "DMRMultiMonitor/agent/tests/AgentWorld.h"
#include "testsupport/EdidBuilder.h"

#include <QSet>

#include <chrono>

namespace agenttest {
namespace {

using std::chrono::milliseconds;

// Turns the reply's keys into a set, so the comparison ignores order but still catches a missing
// or an extra key.
QSet<QString> keys(const QVariantMap& reply)
{
    const QStringList list = reply.keys();
    return QSet<QString>(list.begin(), list.end());
}

QSet<QString> set(std::initializer_list<const char*> names)
{
    QSet<QString> out;
    for (const char* n : names)
        out.insert(QLatin1String(n));
    return out;
}

// Keys are compared letter for letter, as in currentBrightnesss with its three s, so a change of
// spelling in the reporter must be made here as well.
const QSet<QString> kMonitorStatus = set({"MonitorID", "currentBrightnesss", "currentSharpness", "currentContrast",
    "currentHDRstatus", "SupportedPictureModeList", "currentPicModeIndex", "IsAutoPivotSupported",
    "IsProfileSupported", "ModelID", "SupportedFreeSync", "ExtendedMonitorID", "IsKVMSupported", "IsPBPOn",
    "FWUpdateSupport", "MultiFWSupport", "IsDDCCIFailed"});
// Not a reply of its own: the start-up form is expected to carry these on top of the monitor
// status keys.
const QSet<QString> kGameKeys = set({"currentResponseTime", "currentFreeSync", "currentBlackStabilizer",
    "currentGsyncBlackStabilizer", "BlurMotionReduction"});
// Has the game keys but not SupportedPictureModeList, and adds IsFromCLI, which no other reply
// carries.
const QSet<QString> kCommandLine = set({"MonitorID", "currentBrightnesss", "currentSharpness", "currentContrast",
    "currentPicModeIndex", "ModelID", "SupportedFreeSync", "ExtendedMonitorID", "IsDDCCIFailed",
    "currentResponseTime", "currentFreeSync", "currentBlackStabilizer", "currentGsyncBlackStabilizer",
    "BlurMotionReduction", "IsFromCLI"});
const QSet<QString> kSupport = set({"MonitorID", "ExtendedMonitorID", "SupportedPictureModeList",
    "SupportedFreeSync", "isAutoPivotMonitor", "currentBlackStabilizer", "IsDDCCIFailed"});
// The only key set here without IsDDCCIFailed. Checks on that key must skip the game reply or test
// for the key first.
const QSet<QString> kGame = set({"MonitorID", "currentResponseTime", "SupportedFreeSync", "currentFreeSync",
    "currentBlackStabilizer", "BlurMotionReduction"});

class MonitorStatusReporterTest : public AgentWorld {
protected:
    // The agent closes its session when it ends, and the SDK's engine is one
    // per process: a session left open would refuse the next case's start.
    void TearDown() override
    {
        for (const std::shared_ptr<MonitorControlManager>& manager : managers)
            manager->uninitializeDDCCI();
        managers.clear();
        AgentWorld::TearDown();
    }
    // Keeps the manager for TearDown and records in started whether its session opened. A test may
    // also close the manager itself, so TearDown can close it a second time.
    std::shared_ptr<MonitorControlManager> start(std::uint32_t display)
    {
        auto manager = std::make_shared<MonitorControlManager>();
        started = manager->initializeMonitorControlManager(display);
        managers.push_back(manager);
        return manager;
    }
    milliseconds slept() const { return std::chrono::duration_cast<milliseconds>(clock->slept()); }
    bool started = false;
    std::vector<std::shared_ptr<MonitorControlManager>> managers;
};

TEST_F(MonitorStatusReporterTest, EachReplyCarriesItsKeysWithTheirEncodings)
{
    // The order in which arguments are evaluated is unspecified, so reading started in this same
    // call could give the value from before start(). The literal true is passed and started is
    // checked on the next line.
    MonitorStatusReporter reporter(start(kMaker), true, 0, kMaker);
    ASSERT_TRUE(started);
    struct Case {
        const char* what;
        QVariantMap reply;
        QSet<QString> keys;
    };
    // The replies are built here, one after another on the same open session, and the loop below
    // only inspects them.
    const Case cases[] = {
        {"monitor status", reporter.monitorStatus(), kMonitorStatus},
        {"start-up form", reporter.startupStatus(), kMonitorStatus + kGameKeys},
        {"command-line form", reporter.commandLineStatus(), kCommandLine},
        {"support", reporter.supportStatus(), kSupport},
        {"game settings", reporter.gameSettings(), kGame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keys(c.reply), c.keys);
        EXPECT_EQ(c.reply.value("MonitorID").typeId(), QMetaType::Int);
        EXPECT_EQ(c.reply.value("MonitorID").toInt(), 1);
        // Type rule for the remaining keys: the picture mode list is a string, keys beginning with
        // "Is" are Bool except the four named, and the rest are Short. The prefix test is case
        // sensitive, so isAutoPivotMonitor falls under Short.
        for (auto it = c.reply.begin(); it != c.reply.end(); ++it) {
            if (it.key() == "MonitorID")
                continue;
            const int type = it.key() == "SupportedPictureModeList" ? QMetaType::QString
                             : it.key().startsWith("Is") && it.key() != "IsKVMSupported" && it.key() != "IsPBPOn" &&
                                     it.key() != "IsDDCCIFailed" && it.key() != "IsFromCLI"
                                 ? QMetaType::Bool
                                 : QMetaType::Short;
            EXPECT_EQ(it.value().typeId(), type) << it.key().toStdString();
        }
        if (c.reply.contains("IsDDCCIFailed")) {
            EXPECT_EQ(c.reply.value("IsDDCCIFailed").toInt(), 0);
        }
    }
    // Values of the default virtual monitor.
    const QVariantMap status = cases[1].reply;
    EXPECT_EQ(status.value("currentBrightnesss").toInt(), 50);
    EXPECT_EQ(status.value("currentSharpness").toInt(), 50);
    EXPECT_EQ(status.value("currentContrast").toInt(), 70);
    EXPECT_EQ(status.value("SupportedPictureModeList").toString(), "6145#$#0#$#3");
    EXPECT_EQ(status.value("currentPicModeIndex").toInt(), 11);
    // 16469 is 0x4055. Its bit 15 is clear, so it stays positive as a signed 16-bit value.
    EXPECT_EQ(status.value("ModelID").toInt(), 16469);
    EXPECT_EQ(status.value("ExtendedMonitorID").toInt(), 4096);
    EXPECT_EQ(status.value("MultiFWSupport").toInt(), 1);
    EXPECT_EQ(status.value("FWUpdateSupport").toInt(), 1);
    EXPECT_EQ(status.value("currentResponseTime").toInt(), 2);
    EXPECT_EQ(status.value("currentFreeSync").toInt(), 2);
    EXPECT_EQ(status.value("currentBlackStabilizer").toInt(), 50);
    EXPECT_EQ(status.value("BlurMotionReduction").toInt(), 2);
    // The plain status carries the sharpness key but reports 0, while the start-up form above
    // reports the monitor's 50 under the same key.
    EXPECT_EQ(cases[0].reply.value("currentSharpness").toInt(), 0);
    EXPECT_EQ(cases[2].reply.value("IsFromCLI").toInt(), 1);
}

TEST_F(MonitorStatusReporterTest, ModelWordAndExtendedIdGiveTheFlags)
{
    struct Case {
        int modelWord;
        int extended;
        int auxiliary;
        int modelId;
        bool autoPivot;
        bool profile;
        int kvm;
        int pbp;
    };
    // The model word is reported as a signed 16-bit number: 0x8050 is 32848, and less 65536 that
    // gives -32688. The last two rows differ only in the value of D7, where 5 gives IsPBPOn 1 and
    // 3 gives 0. IsKVMSupported stays 1 in both, so it does not depend on that change.
    const Case cases[] = {
        {0x8050, 0, 0, -32688, true, true, 0, 0},
        {0x0004, 0x2000, 5, 4, false, false, 1, 1},
        {0x0004, 0x2000, 3, 4, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modelWord);
        nlohmann::json document = twoMonitors();
        document["displays"][0]["vcp"]["EF"] = {{"current", c.modelWord}, {"max", 255}};
        document["displays"][0]["vcp"]["A1"] = {{"current", c.extended}, {"max", 65535}};
        document["displays"][0]["vcp"]["D7"] = {{"current", c.auxiliary}, {"max", 5}};
        install(document);
        const std::shared_ptr<MonitorControlManager> manager = start(kMaker);
        const QVariantMap reply = MonitorStatusReporter(manager, true, 0, kMaker).monitorStatus();
        // The reply is already complete, so the session can close here. It must close before the
        // next pass opens one on the new document.
        manager->uninitializeDDCCI();
        EXPECT_EQ(reply.value("ModelID").toInt(), c.modelId);
        // SupportedFreeSync repeats the model word, sign included, and is not a yes or no flag.
        EXPECT_EQ(reply.value("SupportedFreeSync").toInt(), c.modelId);
        EXPECT_EQ(reply.value("IsAutoPivotSupported").toBool(), c.autoPivot);
        EXPECT_EQ(reply.value("IsProfileSupported").toBool(), c.profile);
        EXPECT_EQ(reply.value("IsKVMSupported").toInt(), c.kvm);
        EXPECT_EQ(reply.value("IsPBPOn").toInt(), c.pbp);
    }
}

TEST_F(MonitorStatusReporterTest, GsyncModelsSkipPictureModes)
{
    struct Case {
        int gsync;
        int hdr;
    };
    // The monitor holds 2 in E2 for both rows. With gsync 2 the reply shows an HDR status of 2,
    // with gsync 1 it shows 0.
    const Case cases[] = {{2, 2}, {1, 0}};
    ASSERT_EQ(world->setVcp(kMaker, 0xE2, 2), dmrsim::kOk);
    const std::shared_ptr<MonitorControlManager> manager = start(kMaker);
    // The session is shared. Only the reporter is made anew, since the gsync value is given to its
    // constructor.
    for (const Case& c : cases) {
        MonitorStatusReporter reporter(manager, true, c.gsync, kMaker);
        for (const QVariantMap& reply : {reporter.monitorStatus(), reporter.startupStatus()}) {
            // A bare "0" means that the groups were left out. Groups that were read and found
            // empty would give "0#$#0#$#0".
            EXPECT_EQ(reply.value("SupportedPictureModeList").toString(), "0");
            EXPECT_EQ(reply.value("currentPicModeIndex").toInt(), 0);
            EXPECT_EQ(reply.value("currentHDRstatus").toInt(), c.hdr);
        }
        EXPECT_EQ(reporter.supportStatus().value("SupportedPictureModeList").toString(), "0");
        EXPECT_EQ(reporter.commandLineStatus().value("currentPicModeIndex").toInt(), 0);
    }
}

TEST_F(MonitorStatusReporterTest, EmptyPictureModeGroupsTakeFivePasses)
{
    // The codes are written in hexadecimal text, so stoi needs base 16: "4D" becomes 77.
    for (const char* code : {"4D", "4E", "4F"})
        EXPECT_EQ(world->setVcp(kMaker, static_cast<std::uint8_t>(std::stoi(code, nullptr, 16)), 0), dmrsim::kOk);
    MonitorStatusReporter reporter(start(kMaker), true, 0, kMaker);
    const milliseconds before = slept();
    const QVariantMap reply = reporter.monitorStatus();
    // The groups are readable but hold 0, so the list still has its three parts after the last
    // pass.
    EXPECT_EQ(reply.value("SupportedPictureModeList").toString(), "0#$#0#$#0");
    // Five passes of at least 600 ms each make 3000 ms. An empty result is thus asked for again
    // before it is accepted.
    EXPECT_GE(slept() - before, milliseconds(5 * 600));
}

TEST_F(MonitorStatusReporterTest, WithoutSessionRepliesSayDdcciFailed)
{
    // Another maker's monitor: the session does not start.
    const std::shared_ptr<MonitorControlManager> manager = start(kOther);
    ASSERT_FALSE(started);
    // The second round passes a null manager. The reporter must accept it and give the same
    // replies as with a manager whose session did not start.
    for (const std::shared_ptr<MonitorControlManager>& m : {manager, std::shared_ptr<MonitorControlManager>()}) {
        MonitorStatusReporter reporter(m, false, 0, kOther);
        struct Case {
            QVariantMap reply;
            QSet<QString> keys;
        };
        const Case cases[] = {{reporter.monitorStatus(), kMonitorStatus},
                              {reporter.startupStatus(), kMonitorStatus + kGameKeys},
                              {reporter.commandLineStatus(), kCommandLine},
                              {reporter.supportStatus(), kSupport}};
        for (const Case& c : cases) {
            EXPECT_EQ(keys(c.reply), c.keys);
            for (auto it = c.reply.begin(); it != c.reply.end(); ++it) {
                // MonitorID is 2 in the null round too, so it does not come from the manager.
                // IsFromCLI stays 1 because it marks the form of the reply and not a reading.
                // toInt() turns the Bool flags into 0, which lets one comparison serve both types.
                const int expected = it.key() == "MonitorID" ? 2
                                     : it.key() == "IsDDCCIFailed" || it.key() == "IsFromCLI" ? 1
                                                                                              : 0;
                if (it.key() == "SupportedPictureModeList") {
                    EXPECT_EQ(it.value().toString(), "0");
                } else {
                    EXPECT_EQ(it.value().toInt(), expected) << it.key().toStdString();
                }
            }
        }
        // The game reply reads regardless; a failed read is not a value.
        const QVariantMap game = reporter.gameSettings();
        // The failure value depends on the field: -1 for FreeSync, 255 for response time and black
        // stabilizer, and 0 for BlurMotionReduction.
        EXPECT_EQ(game.value("currentFreeSync").toInt(), -1);
        EXPECT_EQ(game.value("currentResponseTime").toInt(), 255);
        EXPECT_EQ(game.value("currentBlackStabilizer").toInt(), 255);
        EXPECT_EQ(game.value("BlurMotionReduction").toInt(), 0);
    }
}

// The session opens normally here and only single controls are missing, so the reporter takes its
// reading path and not the one for a session that did not start.
TEST_F(MonitorStatusReporterTest, FailedReadsAreReportedAsFailures)
{
    nlohmann::json document = twoMonitors();
    for (const char* code : {"10", "12", "87", "F7", "F8", "F9", "EF"})
        document["displays"][0]["vcp"].erase(code);
    install(document);
    MonitorStatusReporter reporter(start(kMaker), true, 0, kMaker);
    ASSERT_TRUE(started);
    const milliseconds before = slept();
    const QVariantMap status = reporter.startupStatus();
    // Ten brightness and ten sharpness reads, 100 ms after each failure.
    EXPECT_GE(slept() - before, milliseconds(2 * 10 * 100));
    // The manager's getBrightness gives 0 for a failed read, but the reply must carry 255, so that
    // a failure cannot pass for a real brightness of 0.
    for (const char* key : {"currentBrightnesss", "currentSharpness", "currentContrast", "currentResponseTime",
                            "currentBlackStabilizer"})
        EXPECT_EQ(status.value(key).toInt(), 255) << key;
    EXPECT_EQ(status.value("currentFreeSync").toInt(), -1);
    // The command-line form is built by a separate call and must report the failed brightness in
    // the same way.
    EXPECT_EQ(reporter.commandLineStatus().value("currentBrightnesss").toInt(), 255);
}

TEST_F(MonitorStatusReporterTest, OnlyASessionThatDidNotStartIsADdcCiFailure)
{
    struct Case {
        const char* what;
        std::uint32_t display;
        std::vector<const char*> missing;  // VCP codes the monitor does not have
        int failed;
    };
    // The missing codes grow from row to row up to nearly every control the replies use, and the
    // flag stays 0. Only the last row, where the monitor lacks nothing but the session is refused,
    // sets it to 1.
    const Case cases[] = {
        {"every control answers", kMaker, {}, 0},
        {"no extended ID, as the model word's bit 15 says", kMaker, {"A1"}, 0},
        {"neither model word nor extended ID", kMaker, {"EF", "A1"}, 0},
        {"no control but the session's", kMaker, {"10", "12", "87", "F7", "F8", "F9", "FA", "EF", "A1"}, 0},
        {"the session did not start", kOther, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nlohmann::json document = twoMonitors();
        // Checks what the second row relies on: the default model word has bit 15 clear. If the
        // default monitor changed, this would show it before the flag checks mislead.
        EXPECT_EQ(document["displays"][0]["vcp"]["EF"]["current"].get<int>() & 0x8000, 0);
        for (const char* code : c.missing)
            dmrtest::removeVcp(document["displays"][0], code);
        install(document);
        const std::shared_ptr<MonitorControlManager> manager = start(c.display);
        // start() has returned by now, so started belongs to this display and can be passed on.
        MonitorStatusReporter reporter(manager, started, 0, c.display);
        EXPECT_EQ(started, c.failed == 0);
        // The game reply is left out because it has no IsDDCCIFailed key, and a missing key would
        // read as 0.
        for (const QVariantMap& reply : {reporter.monitorStatus(), reporter.startupStatus(),
                                         reporter.commandLineStatus(), reporter.supportStatus()})
            EXPECT_EQ(reply.value("IsDDCCIFailed").toInt(), c.failed) << reply.value("MonitorID").toInt();
        manager->uninitializeDDCCI();
    }
}

}  // namespace
}  // namespace agenttest
