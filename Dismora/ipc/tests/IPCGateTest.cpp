// The request gate and dispatcher behind a real loopback connection, over
// the application delegate on an in-process virtual world: requests that
// get no reply, the display and support checks, value checks, and a set
// whose value the monitor reads back differently.
#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/CommandLineBridge.h"
#include "Dismora/ipc/IPCServerEngine.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/tests/AppFixture.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include <chrono>

namespace {

class IPCGateTest : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        tree.setEnv("DMR_CLI_PORT", "0");
        loadWorld({dmrtest::MonitorSpec{}});
        makeDelegate();
        launchAndInitialise();
        ASSERT_NE(IPCServerEngine::sharedInstance().server(), nullptr);
        info = delegate->readDisplayInfoByID(1);
        ASSERT_TRUE(info);
        info->m_arrPictureModes = {PictureModeInfo(QStringLiteral("Standard"), 1)};
        info->m_bBrightnessSupported = true;
        info->m_bFWSupportKnown = true;
        info->m_bStatusReceived = true;
        record({QStringLiteral("updateMonitorControlCmd"), QStringLiteral("screenSettingsForCLI")});
        client.connectToHost(QHostAddress::LocalHost, IPCServerEngine::sharedInstance().server()->serverPort());
        ASSERT_TRUE(spinUntil([this] { return client.state() == QAbstractSocket::ConnectedState; }));
    }

    // The next reply, after writing the request.
    QList<QJsonObject> ask(const QByteArray& request)
    {
        client.write(request);
        QList<QJsonObject> out;
        spinUntil([&] {
            while (client.canReadLine())
                out.append(QJsonDocument::fromJson(client.readLine()).object());
            return !out.isEmpty();
        });
        return out;
    }

    // The agent's status after a set, the monitor holding that brightness:
    // the replies it brings.
    QList<QJsonObject> agentReadsBack(int brightness)
    {
        delegate->cliBridge().onCmdGetMonitorResponseCLI({{QStringLiteral("MonitorID"), 1},
                                                          {QStringLiteral("IsFromCLI"), 1},
                                                          {QStringLiteral("currentBrightnesss"), brightness}});
        return ask(QByteArray());
    }

    static QJsonObject error(const char* code)
    {
        return {{QStringLiteral("STATUS"), QStringLiteral("ERROR")}, {QStringLiteral("MESSAGE"), QLatin1String(code)}};
    }

    std::shared_ptr<DisplayInfo> info;
    QTcpSocket client;
};

TEST_F(IPCGateTest, RequestsWithoutReply)
{
    // Replies leave in order: when the ping after them is the first reply,
    // none of these produced one, and the connection survived them all.
    for (const char* request : {R"({"commandValue":"nothing"})", R"({"displayID":1})",
                                R"({"commandValue":"brightness","displayID":"1"})",
                                R"({"commandValue":"brightness","displayID":"1","optionType":"sets"})",
                                R"({"commandValue":"brightness","displayID":"1","optionType":"set"})"})
        client.write(QByteArray(request) + "\n");
    const QJsonObject pong{{QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_PING_RESPONSE")}};
    EXPECT_EQ(ask(R"({"commandValue":"PING"})"), QList<QJsonObject>{pong});
}

TEST_F(IPCGateTest, RefusalsAndValueChecks)
{
    const struct {
        const char* request;
        QJsonObject reply;
    } cases[] = {
        {R"({"commandValue":"ping","displayID":"99"})", error("JSON_KEY_NO_SUPPORTED_MONITOR")},
        {R"({"commandValue":"backlight","displayID":"1","optionType":"get"})", error("JSON_KEY_CMD_NOT_SUPPORTED")},
        {R"({"commandValue":"contrast","displayID":"1","optionType":"get"})", error("JSON_KEY_CMD_NOT_SUPPORTED")},
        {R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"101"})",
         error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"-1"})",
         error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"5.5"})",
         error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"abc"})",
         error("JSON_KEY_INVALID_OPTION")},
        // Numbers past 32 and 64 bits are refused, never read as 0 or wrapped.
        {R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"4294967296"})",
         error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"4294967346"})",
         error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"99999999999999999999"})",
         error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"ping","displayID":"4294967297"})", error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"brightness","displayID":"4294967297","optionType":"get"})",
         error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"ping","displayID":"-4294967295"})", error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"ping","displayID":"99999999999999999999999"})", error("JSON_KEY_INVALID_OPTION")},
        {R"({"commandValue":"help"})", {{QStringLiteral("MESSAGE"), QStringLiteral("ERROR")}}},
        {R"({"commandValue":"run"})", {{QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_APP_LAUNCHED")}}},
        {R"({"commandValue":"fwupdatesupported","displayID":"1"})", {{QStringLiteral("IS_FW_SUPPORTED"), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request), QList<QJsonObject>{c.reply});
    }
    EXPECT_EQ(IPCServerManager::sharedManager().readSetRequestedCommandType(), 0);

    const auto list = ask(R"({"commandValue":"list"})");
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.front().value(QStringLiteral("STATUS")).toString(), QStringLiteral("PASS"));
    EXPECT_EQ(list.front().value(QStringLiteral("DISPLAY_LIST")).toArray().size(), 1);
}

TEST_F(IPCGateTest, FirmwareCommandsBeforeTheMonitorsStatusHearThatDismoraIsNotReady)
{
    // The monitor is listed, its agent has not reported yet.
    info->m_bFWSupportKnown = false;
    const QJsonObject notReady{{QStringLiteral("strPopUpStatus"), QStringLiteral("strOpen")},
                               {QStringLiteral("strMsgForPopUP"),
                                QStringLiteral("Dismora re-init operation is in progress.")}};
    const char* const requests[] = {R"({"commandValue":"fwupdatesupported","displayID":"1"})",
                                    R"({"commandValue":"fwversion","optionType":"get"})",
                                    R"({"commandValue":"fwversion","displayID":"1","optionType":"get"})",
                                    R"({"commandValue":"fwupdate","path":"/nowhere/package.zip"})"};
    for (const char* request : requests) {
        SCOPED_TRACE(request);
        EXPECT_EQ(ask(request), QList<QJsonObject>{notReady});
    }
    // Once the agent has said the monitor takes no update, the commands say so.
    delegate->extractAndSaveMonitorDetailsFrom({{QStringLiteral("MonitorID"), 1},
                                                {QStringLiteral("ModelID"), 0x4055},
                                                {QStringLiteral("ExtendedMonitorID"), 0},
                                                {QStringLiteral("FWUpdateSupport"), 1},
                                                {QStringLiteral("IsDDCCIFailed"), 0}});
    ASSERT_TRUE(info->m_bFWSupportKnown);
    EXPECT_EQ(ask(requests[1]), QList<QJsonObject>{error("JSON_KEY_CMD_NOT_SUPPORTED")});
    const QJsonObject unsupported{{QStringLiteral("IS_FW_SUPPORTED"), false}};
    EXPECT_EQ(ask(requests[0]), QList<QJsonObject>{unsupported});
}

TEST_F(IPCGateTest, BeforeTheFirstMonitorListCommandsAboutMonitorsHearThatDismoraIsNotReady)
{
    // The first initialisation has not built the list yet.
    delegate->m_cObjMonitorListPtr.clear();
    delegate->updateIsAppInitInProgress(true);
    const QJsonObject notReady{{QStringLiteral("strPopUpStatus"), QStringLiteral("strOpen")},
                               {QStringLiteral("strMsgForPopUP"),
                                QStringLiteral("Dismora re-init operation is in progress.")}};
    const QJsonObject pong{{QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_PING_RESPONSE")}};
    const struct {
        const char* request;
        QJsonObject reply;
    } cases[] = {
        {R"({"commandValue":"fwversion","optionType":"get"})", notReady},
        {R"({"commandValue":"fwupdate","path":"/nowhere/package.zip"})", notReady},
        {R"({"commandValue":"fwupdatesupported","displayID":"1"})", notReady},
        {R"({"commandValue":"brightness","displayID":"1","optionType":"get"})", notReady},
        {R"({"commandValue":"list"})", notReady},
        // What needs no monitor is answered as ever.
        {R"({"commandValue":"ping"})", pong},
        {R"({"commandValue":"run"})", {{QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_APP_LAUNCHED")}}},
        {R"({"commandValue":"backlight","optionType":"get"})", error("JSON_KEY_CMD_NOT_SUPPORTED")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(ask(c.request), QList<QJsonObject>{c.reply});
    }
    // A machine without monitors, its initialisation done: the true answers.
    delegate->updateIsAppInitInProgress(false);
    EXPECT_EQ(ask(cases[0].request), QList<QJsonObject>{error("JSON_KEY_CMD_NOT_SUPPORTED")});
    EXPECT_EQ(ask(cases[2].request), QList<QJsonObject>{error("JSON_KEY_NO_SUPPORTED_MONITOR")});
}

TEST_F(IPCGateTest, ValueCommandsBeforeTheMonitorsFirstStatusHearThatDismoraIsNotReady)
{
    // The monitor is listed and its menu level known, its agent has not sent
    // its status yet: nothing is known of its controls.
    info->m_bStatusReceived = false;
    info->m_arrPictureModes.clear();
    info->m_bBrightnessSupported = false;
    info->m_eSupportedMenu = 1;
    const QJsonObject notReady{{QStringLiteral("strPopUpStatus"), QStringLiteral("strOpen")},
                               {QStringLiteral("strMsgForPopUP"),
                                QStringLiteral("Dismora re-init operation is in progress.")}};
    const QByteArray set = R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"37"})";
    const QByteArray requests[] = {
        set,
        R"({"commandValue":"brightness","displayID":"1","optionType":"get"})",
        R"({"commandValue":"contrast","displayID":"1","optionType":"get"})",
        R"({"commandValue":"picturemode","displayID":"1","optionType":"list"})",
        R"({"commandValue":"blackstabilizer","displayID":"1","optionType":"set","setValue":"4"})",
        R"({"commandValue":"motionblur","displayID":"1","optionType":"get"})",
        R"({"commandValue":"help","displayID":"1"})",
        // Without a display ID the current display's flags decide.
        R"({"commandValue":"sharpness","displayID":"","optionType":"get"})",
    };
    for (const QByteArray& request : requests) {
        SCOPED_TRACE(request.constData());
        EXPECT_EQ(ask(request), QList<QJsonObject>{notReady});
    }
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(IPCServerManager::sharedManager().readSetRequestedCommandType(), 0);

    // The agent's first status: the monitor takes brightness, and the same
    // set now reaches it and is answered with its value.
    delegate->cliBridge().onCmdGetMonitorResponseCLI({{QStringLiteral("MonitorID"), 1},
                                                      {QStringLiteral("SupportedPictureModeList"),
                                                       QStringLiteral("2049#$#0#$#0")},
                                                      {QStringLiteral("currentBrightnesss"), 50},
                                                      {QStringLiteral("currentContrast"), 50},
                                                      {QStringLiteral("currentBlackStabilizer"), 10},
                                                      {QStringLiteral("IsDDCCIFailed"), 0}});
    ASSERT_TRUE(info->m_bStatusReceived);
    client.write(set);
    ASSERT_TRUE(spinUntil([this] {
        return std::any_of(posted.begin(), posted.end(), [](const auto& p) { return p.first == "screenSettingsForCLI"; });
    }));
    const auto sent = std::find_if(posted.begin(), posted.end(),
                                   [](const auto& p) { return p.first == "updateMonitorControlCmd"; });
    ASSERT_NE(sent, posted.end());
    EXPECT_EQ(sent->second.value(QStringLiteral("Value")).toString(), QStringLiteral("37"));
    const auto replies = agentReadsBack(37);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.front().value(QStringLiteral("STATUS")).toString(), QStringLiteral("PASS"));
    EXPECT_EQ(replies.front().value(QStringLiteral("currentBrightnesss")).toInt(), 37);
}

TEST_F(IPCGateTest, SetReadBackDifferentFromTheValueIsRefused)
{
    const QByteArray set = R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"50"})";
    client.write(set);
    ASSERT_TRUE(spinUntil([this] {
        return std::any_of(posted.begin(), posted.end(), [](const auto& p) { return p.first == "screenSettingsForCLI"; });
    }));
    EXPECT_EQ(IPCServerManager::sharedManager().readSetRequestedCommandType(), 1);
    const auto replies = agentReadsBack(49);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.front().value(QStringLiteral("STATUS")).toString(), QStringLiteral("ERROR"));
    EXPECT_EQ(replies.front().value(QStringLiteral("MESSAGE")).toString(), QStringLiteral("JSON_KEY_CAN_NOT_SET_VALUE"));
    EXPECT_EQ(replies.front().value(QStringLiteral("currentBrightnesss")).toInt(), 49);
    EXPECT_EQ(IPCServerManager::sharedManager().readSetRequestedCommandType(), 0);
}

TEST_F(IPCGateTest, AnAcceptedValueReachesTheAgentAsANumber)
{
    const char* const accepted[] = {" 50", "+50", "050", "50 "};
    for (const char* typed : accepted) {
        SCOPED_TRACE(typed);
        posted.clear();
        client.write(QByteArray(R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":")")
                     + typed + R"("})");
        const bool settled = spinUntil([this] {
            return std::any_of(posted.begin(), posted.end(),
                               [](const auto& p) { return p.first == "updateMonitorControlCmd"; });
        });
        EXPECT_TRUE(settled);
        if (!settled)
            continue;
        const auto sent = std::find_if(posted.begin(), posted.end(),
                                       [](const auto& p) { return p.first == "updateMonitorControlCmd"; });
        EXPECT_EQ(sent->second.value(QStringLiteral("Value")).toString(), QStringLiteral("50"));
        EXPECT_EQ(IPCServerManager::sharedManager().readSetValueRequested(), QStringLiteral("50"));
    }
}

// The same on the suite's clock: a client that waits for its monitor's
// values is not idle, and another client after it owes nothing of that.
class IPCGateOnTheClockTest : public IPCGateTest {
protected:
    void connectAgain()
    {
        ASSERT_TRUE(spinUntil([this] { return client.state() == QAbstractSocket::UnconnectedState; }));
        client.connectToHost(QHostAddress::LocalHost, IPCServerEngine::sharedInstance().server()->serverPort());
        ASSERT_TRUE(spinUntil([this] { return client.state() == QAbstractSocket::ConnectedState; }));
        ASSERT_TRUE(spinUntil([] { return IPCServerEngine::sharedInstance().server()->clientCount() == 1; }));
    }

    // Whether the agent has been asked for the monitor's values.
    bool agentAsked()
    {
        return spinUntil([this] {
            return std::any_of(posted.begin(), posted.end(),
                               [](const auto& p) { return p.first == "screenSettingsForCLI"; });
        });
    }

    // Whether the server still holds the client once the clock has moved by
    // ms and what fell due has run.
    bool heldAfter(int ms)
    {
        manual->advance(std::chrono::milliseconds(ms));
        QCoreApplication::processEvents();
        return IPCServerEngine::sharedInstance().server()->clientCount() == 1;
    }

    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scopedClock{manual};
};

TEST_F(IPCGateOnTheClockTest, AClientWaitingForItsValuesIsKeptUntilTheyCome)
{
    constexpr int kIdle = IPCxTCPServer::kIdleCloseMs;
    // The monitor's menu level is known, so its read-back keeps brightness.
    info->m_eSupportedMenu = 1;
    const QByteArray get = R"({"commandValue":"brightness","displayID":"1","optionType":"get"})";
    client.write(get);
    ASSERT_TRUE(agentAsked());
    // The agent takes its time; the client waits for the reply it is owed.
    EXPECT_TRUE(heldAfter(3 * kIdle));
    const auto replies = agentReadsBack(50);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.front().value(QStringLiteral("currentBrightnesss")).toInt(), 50);
    // Once the reply has left, the idle client is let go.
    EXPECT_TRUE(heldAfter(kIdle - 100));
    EXPECT_FALSE(heldAfter(100));

    // An agent that never answers keeps the client no longer than the
    // reply is waited for.
    connectAgain();
    posted.clear();
    client.write(get);
    ASSERT_TRUE(agentAsked()) << client.readAll().toStdString();
    EXPECT_TRUE(heldAfter(IPCServerManager::kValueReplyWaitMs - kIdle));
    EXPECT_FALSE(heldAfter(kIdle));
}

TEST_F(IPCGateOnTheClockTest, ValuesOwedToAClientThatLeftGoToNoOtherClient)
{
    constexpr int kIdle = IPCxTCPServer::kIdleCloseMs;
    const QByteArray ping = R"({"commandValue":"ping"})";
    const QList<QJsonObject> pong{{{QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_PING_RESPONSE")}}};
    // The monitor's menu level is known, so its read-back keeps brightness.
    info->m_eSupportedMenu = 1;
    client.write(R"({"commandValue":"brightness","displayID":"1","optionType":"set","setValue":"50"})");
    ASSERT_TRUE(agentAsked());
    client.disconnectFromHost();
    ASSERT_TRUE(spinUntil([] { return IPCServerEngine::sharedInstance().server()->clientCount() == 0; }));

    // The next client asks something else, and the agent answers the first
    // one's set only now, with a value the monitor did not take.
    connectAgain();
    EXPECT_EQ(ask(ping), pong);
    EXPECT_EQ(IPCServerManager::sharedManager().readSetRequestedCommandType(), 0);
    delegate->cliBridge().onCmdGetMonitorResponseCLI(
        {{QStringLiteral("MonitorID"), 1}, {QStringLiteral("IsFromCLI"), 1}, {QStringLiteral("currentBrightnesss"), 49}});
    // Replies leave in order: the values would come before this answer.
    EXPECT_EQ(ask(ping), pong);
    // Owed nothing, it is idle from its last reply.
    EXPECT_TRUE(heldAfter(kIdle - 100));
    EXPECT_FALSE(heldAfter(100));

    // Values it asked for itself reach it, also past another reply.
    connectAgain();
    posted.clear();
    client.write(R"({"commandValue":"brightness","displayID":"1","optionType":"get"})");
    ASSERT_TRUE(agentAsked());
    EXPECT_EQ(ask(ping), pong);
    const auto replies = agentReadsBack(49);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.front().value(QStringLiteral("STATUS")).toString(), QStringLiteral("PASS"));
    EXPECT_EQ(replies.front().value(QStringLiteral("currentBrightnesss")).toInt(), 49);
}

}  // namespace

TEST_F(IPCGateTest, ApplicationStatesThatRefuseEveryRequest)
{
    const QByteArray ping = R"({"commandValue":"ping"})";
    delegate->updateIsMirrorMode(true);
    delegate->updateIsAppInitInProgress(false);
    EXPECT_EQ(ask(ping), QList<QJsonObject>{error("JSON_KEY_MESSAGE_APP_MIRRORMODE_ON")});
    delegate->updateIsMirrorMode(false);

    delegate->IsFWUpdateInProgress = true;
    EXPECT_EQ(ask(ping), QList<QJsonObject>{error("MESSAGE_FW_UPDATE_IN_PROGRESS")});
    delegate->IsFWUpdateInProgress = false;
}

TEST_F(IPCGateTest, HelpCarriesTheNineFlagsAsText)
{
    const auto replies = ask(R"({"commandValue":"help","displayID":"1"})");
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.front().value(QStringLiteral("MESSAGE")).toString(), QStringLiteral("PASS"));
    const QJsonValue list = replies.front().value(QStringLiteral("JSON_KEY_HELP_LIST"));
    ASSERT_TRUE(list.isString());
    const QJsonObject flags = QJsonDocument::fromJson(list.toString().toUtf8()).object();
    EXPECT_EQ(flags.size(), 9);
    for (auto it = flags.begin(); it != flags.end(); ++it)
        EXPECT_TRUE(it.value().isBool()) << it.key().toStdString();
}
