// Every start-up of the SDK against virtual monitors: of the maker, of another
// maker, behind the USB adapter, and with no display; then what each start-up
// leaves behind for property access and capability queries.
#include "VirtualMonitors.h"

#include <Vantoric/CVantoric.h>

#include <functional>

using namespace vantoric::test;

namespace {

const wchar_t* const kApp = L"vantoric_tests";

// The four ways into a session. SDK and SDKList are the two overloads of InitializeSDK, without
// and with a list of opcodes.
enum class Start { DDCCIStack, SDK, SDKList, ReInitialize };

// Sends one StartCase through the chosen entry point, so that a single test body can compare all
// four. Both InitializeSDK calls pass false as their last argument, which keeps the USB path out
// of these tests.
std::uint32_t start(CVantoric& sdk, Start how, std::uint32_t displayId)
{
    // 0x10 has to be in this list: ResultIdentityAndEngine reads it after each successful start,
    // and after a list start-up a code outside the list is refused even by an unvalidated read.
    static const std::uint32_t kList[] = {0x10, 0x12};
    switch (how) {
    case Start::DDCCIStack: return sdk.InitializeDDCCIStack(kApp, displayId);
    case Start::SDK: return sdk.InitializeSDK(kApp, displayId, false);
    case Start::SDKList: return sdk.InitializeSDK(kApp, displayId, kList, 2, false);
    case Start::ReInitialize: return sdk.ReInitialize(kApp, displayId);
    }
    return 0xFFFFFFFF;
}

// The result becomes part of the generated test names, where GoogleTest accepts only letters,
// digits and underscores and needs each name to be unique.
const char* nameOf(Start how)
{
    switch (how) {
    case Start::DDCCIStack: return "DDCCIStack";
    case Start::SDK: return "SDK";
    case Start::SDKList: return "SDKList";
    case Start::ReInitialize: return "ReInitialize";
    }
    return "";
}

// Lets the tests write raw VCP codes where the SDK takes its own enum type.
T_E_OPCODE op(std::uint32_t code)
{
    return static_cast<T_E_OPCODE>(code);
}

}  // namespace

// One row of the start-up table: the world to build, the call to make and what must be true
// afterwards. The maker flag is the expected answer of IsQVMonitor after the call, so it is false
// for a failed start even when a monitor of the maker is present, as in "absent".
struct StartCase {
    const char* world;  // "maker", "other", "adapter", "none", "absent"
    Start how;
    std::uint32_t display;
    // Zero means success. The test also derives the expected answer of IsDDCCIMonitor from this
    // field, so a non-zero result must leave no usable monitor behind.
    std::uint32_t result;
    bool maker;
    // Compared with g_enAdapterID only when the start succeeds; the zeros in the failing rows are
    // therefore not checked.
    std::int32_t adapter;
};

class SdkStartup : public VirtualMonitors, public ::testing::WithParamInterface<StartCase> {};

// Builds the world named by the row, starts once, checks the result and the identity, reads
// brightness to prove that the engine works, and then shuts down. The shut-down has to return 0
// after failed starts as well.
TEST_P(SdkStartup, ResultIdentityAndEngine)
{
    const StartCase& c = GetParam();
    const std::string kind = c.world;
    // "absent" also gets the maker's monitor, so the start fails on the requested id and not on an
    // empty world. "none" matches none of these branches and stays without a display.
    if (kind == "maker" || kind == "absent")
        add(makerMonitor());
    if (kind == "other")
        add(otherMakerMonitor());
    if (kind == "adapter")
        add(adapterMonitor());

    CVantoric sdk;
    EXPECT_EQ(start(sdk, c.how, c.display), c.result);
    EXPECT_EQ(sdk.IsDDCCIMonitor(), c.result == 0);
    EXPECT_EQ(sdk.IsQVMonitor(), c.maker);
    if (c.result == 0) {
        EXPECT_EQ(g_enAdapterID, c.adapter);
        std::uint16_t value = 0, maximum = 0;
        // The last argument false skips the SDK's capability check. With true this read would be
        // refused after InitializeDDCCIStack, which leaves the capability list empty. The expected
        // 50 and 100 are the entry for 0x10 in fullVcpTable.
        EXPECT_EQ(sdk.GetProperty(op(0x10), value, maximum, false), 0u);
        EXPECT_EQ(value, 50);
        EXPECT_EQ(maximum, 100);
    }
    EXPECT_EQ(sdk.UnInitializeSDK(kApp, c.display), 0u);
    EXPECT_FALSE(sdk.IsDDCCIMonitor());
}

// Five worlds times four entry points give 20 rows. With no display at all, every entry point
// returns 0x400000, ReInitialize included; with an unknown id the first three return 1 and
// ReInitialize returns the engine's own error. The adapter rows expect true for the maker flag
// because adapterMonitor keeps the maker's EDID. A name comes out as, for example,
// maker_DDCCIStack.
INSTANTIATE_TEST_SUITE_P(
    Worlds, SdkStartup,
    ::testing::Values(StartCase{"maker", Start::DDCCIStack, kMakerId, 0, true, 0},
                      StartCase{"maker", Start::SDK, kMakerId, 0, true, 0},
                      StartCase{"maker", Start::SDKList, kMakerId, 0, true, 0},
                      StartCase{"maker", Start::ReInitialize, kMakerId, 0, true, 0},
                      StartCase{"other", Start::DDCCIStack, kOtherMakerId, 0, false, 0},
                      StartCase{"other", Start::SDK, kOtherMakerId, 0, false, 0},
                      StartCase{"other", Start::SDKList, kOtherMakerId, 0, false, 0},
                      StartCase{"other", Start::ReInitialize, kOtherMakerId, 0, false, 0},
                      StartCase{"adapter", Start::DDCCIStack, kAdapterId, 0, true, 9},
                      StartCase{"adapter", Start::SDK, kAdapterId, 0, true, 9},
                      StartCase{"adapter", Start::SDKList, kAdapterId, 0, true, 9},
                      StartCase{"adapter", Start::ReInitialize, kAdapterId, 0, true, 9},
                      StartCase{"none", Start::DDCCIStack, kMakerId, 0x400000, false, 0},
                      StartCase{"none", Start::SDK, kMakerId, 0x400000, false, 0},
                      StartCase{"none", Start::SDKList, kMakerId, 0x400000, false, 0},
                      StartCase{"none", Start::ReInitialize, kMakerId, 0x400000, false, 0},
                      StartCase{"absent", Start::DDCCIStack, 0x7777, 1, false, 0},
                      StartCase{"absent", Start::SDK, 0x7777, 1, false, 0},
                      StartCase{"absent", Start::SDKList, 0x7777, 1, false, 0},
                      // ReInitialize selects the requested display without looking it up first.
                      StartCase{"absent", Start::ReInitialize, 0x7777,
                                static_cast<std::uint32_t>(Corbisel::kErrNoDisplay), false, 0}),
    [](const auto& info) { return std::string(info.param.world) + "_" + nameOf(info.param.how); });

// A monitor of another maker does not fail the start: the result is 0, and the difference shows in
// a log line on standard output. The text is searched for literally, spelling included, so a
// change to the message breaks this test.
TEST_F(VirtualMonitors, OtherMakerIsOnlyLoggedAtStartUp)
{
    add(otherMakerMonitor());
    CVantoric sdk;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(sdk.InitializeDDCCIStack(kApp, kOtherMakerId), 0u);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SVantoricInternals::IntializeTL : Non QV Monitor"), std::string::npos);
    sdk.UnInitializeSDK(kApp, kOtherMakerId);
}

// Three entry points must answer with the already-initialized error while a session is open;
// ReInitialize is not among them. The first session has to survive all three refusals.
TEST_F(VirtualMonitors, SecondStartUpIsRefusedAndChangesNothing)
{
    add(makerMonitor());
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), 0u);
    for (Start how : {Start::DDCCIStack, Start::SDK, Start::SDKList})
        EXPECT_EQ(start(sdk, how, kMakerId), eMONERR_SDK_ALREADY_INITIALIZED) << nameOf(how);
    EXPECT_TRUE(sdk.IsDDCCIMonitor());
    // The write goes through the session opened first, and the value is then read from the virtual
    // monitor itself, which shows that the refused starts did not detach the engine.
    EXPECT_EQ(sdk.SetProperty(op(0x10), 33, false), 0u);
    EXPECT_EQ(current(kMakerId, 0x10), 33);
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// The same object goes through an agent start, a shut-down and a full start. IsSupported answers
// true only if the second start filled the capability list, which the first one leaves empty.
TEST_F(VirtualMonitors, StartUpAgainAfterShutDown)
{
    add(makerMonitor());
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), 0u);
    ASSERT_EQ(sdk.UnInitializeSDK(kApp, kMakerId), 0u);
    EXPECT_EQ(sdk.InitializeSDK(kApp, kMakerId, false), 0u);
    EXPECT_TRUE(sdk.IsSupported(op(0x10)));
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// With emptyEdid set, add() gives both the display snapshot and the monitor model an EDID of zero
// bytes. The display is still connected and found, so the failure comes from the EDID alone.
TEST_F(VirtualMonitors, UnreadableEdidFailsTheStartUpWith18)
{
    MonitorSpec spec = makerMonitor();
    spec.emptyEdid = true;
    add(spec);
    CVantoric sdk;
    EXPECT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), eMONERR_EDID_READ_FAILED);
    EXPECT_FALSE(sdk.IsDDCCIMonitor());
    EXPECT_EQ(sdk.UnInitializeSDK(kApp, kMakerId), 0u);
}

// After InitializeDDCCIStack the capability list is empty, and everything that relies on it
// answers "not supported", although the monitor has the codes. Unvalidated access does not consult
// the list and still works.
TEST_F(VirtualMonitors, AgentStartUpLeavesTheCapabilityListEmpty)
{
    add(makerMonitor());
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), 0u);
    // Taken after the start, so that the frames of the start-up itself are not counted against the
    // refused calls below.
    const std::size_t before = requests(kMakerId).size();

    std::uint16_t value = 0, maximum = 0;
    EXPECT_EQ(sdk.GetProperty(op(0x10), value, maximum, true), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(sdk.SetProperty(op(0x10), 20, true), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(requests(kMakerId).size(), before);  // nothing went to the monitor

    // Without the check every code reaches the display, listed or not.
    EXPECT_EQ(sdk.GetProperty(op(0x87), value, maximum, false), 0u);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(sdk.SetProperty(op(0x12), 20, false), 0u);
    EXPECT_EQ(current(kMakerId, 0x12), 20);

    EXPECT_FALSE(sdk.IsSupported(op(0x10)));
    bool continuous = false;
    std::uint16_t values[4] = {}, count = 0;
    EXPECT_EQ(sdk.GetSupportedValues(0x10, continuous, values, 4, count), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(sdk.GetMax(0x10, maximum), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(sdk.GetCurrent(0x10, value), eMONERR_OPCODE_NOT_SUPPORTED);
    // Each lambda asks the live session by reference. For the same monitor, a full start-up makes
    // the auto pivot, auto bright and power lamp queries true, so the false answers here come from
    // the empty list and not from the monitor.
    const std::vector<std::function<bool()>> probes = {
        [&] { return sdk.IsAutoPivotSupported(); },     [&] { return sdk.IsFineWindowSupported(); },
        [&] { return sdk.IsEzZoomingSupported(); },     [&] { return sdk.IsEyeFineWindowSupported(); },
        [&] { return sdk.IsDualWebModeSupported(); },   [&] { return sdk.IsImageBoosterSupported(); },
        [&] { return sdk.IsDualMonSupported(); },       [&] { return sdk.IsAutoBrightSupported(); },
        [&] { return sdk.IsPowerLampSupported(); },
    };
    for (const auto& probe : probes)
        EXPECT_FALSE(probe());
    EXPECT_TRUE(sdk.m_vecCapabilityOpcode.empty());
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// Behind the adapter, even the agent start-up checks each access against what the monitor
// declares, and the final argument false does not switch that check off. This differs from a
// display on its own channel, where unvalidated codes go straight out.
TEST_F(VirtualMonitors, UsbAdapterTakesTheMonitorsOwnListAtTheAgentStartUp)
{
    add(adapterMonitor());
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kAdapterId), 0u);
    std::uint16_t value = 0, maximum = 0;
    // Every control that the monitor names is in reach, checked as ever.
    EXPECT_EQ(sdk.GetProperty(op(0x12), value, maximum, false), 0u);
    EXPECT_EQ(value, 70);
    EXPECT_EQ(sdk.GetProperty(op(0x87), value, maximum, false), 0u);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(sdk.SetProperty(op(0x10), 80, false), 0u);
    EXPECT_EQ(current(kAdapterId, 0x10), 80);
    // fullCapabilities declares 14(01 05 06 08 0B), so 0x08 is accepted here, while 0x02 is
    // refused further down with the unsupported value error.
    EXPECT_EQ(sdk.SetProperty(op(0x14), 0x08, false), 0u);
    EXPECT_EQ(current(kAdapterId, 0x14), 0x08);
    // What the monitor does not name, or a value it does not list, never
    // reaches it.
    const std::size_t before = requests(kAdapterId).size();
    EXPECT_EQ(sdk.GetProperty(op(0xF9), value, maximum, false), eMONERR_MCCS_UNSUPPORTED_OPCODE);
    EXPECT_EQ(sdk.SetProperty(op(0x14), 0x02, false), eMONERR_MCCS_UNSUPPORTED_VALUE);
    EXPECT_EQ(requests(kAdapterId).size(), before);
    // The agent's road still keeps no capability list of its own.
    EXPECT_TRUE(sdk.m_vecCapabilityOpcode.empty());
    sdk.UnInitializeSDK(kApp, kAdapterId);

    // The engine taken for the adapter was given back: the next session on a
    // display of its own channel gets the other engine, unvalidated.
    add(makerMonitor());
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), 0u);
    // g_enAdapterID lives outside the SDK object, so the 9 left by the adapter session has to be
    // replaced by this start.
    EXPECT_EQ(g_enAdapterID, 0);
    EXPECT_EQ(sdk.GetProperty(op(0x12), value, maximum, false), 0u);
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// A full start-up gathers the capabilities and values in advance. The queries that follow must be
// answered from that store, which the equal request counts before and after them prove.
TEST_F(VirtualMonitors, FullStartUpAnswersCapabilityQueriesWithoutBusTraffic)
{
    add(makerMonitor());
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeSDK(kApp, kMakerId, false), 0u);
    EXPECT_FALSE(sdk.m_bUSBSupported);
    ASSERT_FALSE(sdk.m_vecCapabilityOpcode.empty());
    const std::size_t before = requests(kMakerId).size();

    std::uint16_t value = 0, maximum = 0;
    EXPECT_TRUE(sdk.IsSupported(op(0x10)));
    EXPECT_FALSE(sdk.IsSupported(op(0xE2)));
    EXPECT_EQ(sdk.GetMax(0x10, maximum), 0u);
    EXPECT_EQ(maximum, 100);
    EXPECT_EQ(sdk.GetCurrent(0x12, value), 0u);
    EXPECT_EQ(value, 70);

    bool continuous = false;
    // Filled with 7, a value that 0x14 does not list, so that any write into the buffer shows.
    std::uint16_t values[8] = {7, 7, 7, 7, 7, 7, 7, 7}, count = 0;
    EXPECT_EQ(sdk.GetSupportedValues(0x10, continuous, values, 8, count), 0u);
    EXPECT_TRUE(continuous);
    // For a continuous code the count is 100, equal to the maximum, and not the number of entries
    // written; the buffer stays as it was.
    EXPECT_EQ(count, 100);
    EXPECT_EQ(values[0], 7);  // untouched
    // Room for three values is too little for the five that 0x14 has. The call fails without
    // writing a partial list but still reports 5, so a caller can learn the size it needs.
    EXPECT_EQ(sdk.GetSupportedValues(0x14, continuous, values, 3, count), eMONERR_INVALID_BUFFER);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(sdk.GetSupportedValues(0x14, continuous, values, 8, count), 0u);
    EXPECT_FALSE(continuous);
    // The hexadecimal list 01 05 06 08 0B comes back as 1, 5, 6, 8, 11, in the order of the
    // capability string.
    EXPECT_EQ(std::vector<std::uint16_t>(values, values + count), (std::vector<std::uint16_t>{1, 5, 6, 8, 11}));
    EXPECT_EQ(sdk.GetSupportedValues(0x14, continuous, nullptr, 8, count), eMONERR_INVALID_BUFFER);

    EXPECT_TRUE(sdk.IsAutoPivotSupported());
    EXPECT_TRUE(sdk.IsAutoBrightSupported());
    EXPECT_TRUE(sdk.IsPowerLampSupported());
    EXPECT_FALSE(sdk.IsImageBoosterSupported());
    char type[16] = {};
    EXPECT_EQ(sdk.GetMonitorTechType(type, sizeof type), 0u);
    EXPECT_STREQ(type, "lcd");
    // Compared before the property reads below, which are therefore outside the promise of no bus
    // traffic.
    EXPECT_EQ(requests(kMakerId).size(), before);

    // A validated write outside the list is refused.
    EXPECT_EQ(sdk.GetProperty(op(0xE2), value, maximum, true), eMONERR_OPCODE_NOT_SUPPORTED);
    EXPECT_EQ(sdk.GetProperty(op(0x10), value, maximum, true), 0u);
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// The caller's list decides what the session can reach. 0x10 is declared by the monitor but
// missing from the list, so it is refused even when the validate argument is false.
TEST_F(VirtualMonitors, ListStartUpProbesOnlyTheListedCodes)
{
    add(makerMonitor());
    CVantoric sdk;
    const std::uint32_t list[] = {0x12};
    ASSERT_EQ(sdk.InitializeSDK(kApp, kMakerId, list, 1, false), 0u);
    ASSERT_EQ(sdk.m_vecCapabilityOpcode.size(), 1u);
    EXPECT_EQ(sdk.m_vecCapabilityOpcode[0].nOpcode, 0x12u);
    std::uint16_t value = 0, maximum = 0;
    EXPECT_EQ(sdk.GetProperty(op(0x10), value, maximum, false), eMONERR_MCCS_UNSUPPORTED_OPCODE);
    sdk.UnInitializeSDK(kApp, kMakerId);

    // A negative count asks for no codes instead of reading past the list.
    ASSERT_EQ(sdk.InitializeSDK(kApp, kMakerId, list, -5, false), 0u);
    EXPECT_TRUE(sdk.m_vecCapabilityOpcode.empty());
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// The type is returned in eight bits while the VCP value has sixteen. A stored 0x0F comes back
// unchanged, and 0x110 loses its high byte and becomes 0x10.
TEST_F(VirtualMonitors, InputSourceTypeKeepsTheLowByte)
{
    add(makerMonitor());
    CVantoric sdk;
    std::uint8_t type = 0;
    EXPECT_EQ(sdk.GetInputSourceType(type), eMONERR_SDK_NOT_INITIALIZED);
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), 0u);
    for (auto [stored, expected] : {std::pair<int, int>{0x0F, 0x0F}, {0x110, 0x10}}) {
        // Set in the world directly, as if the monitor had changed by itself, so the SDK has to
        // read it again on each pass.
        world->setVcp(kMakerId, 0x60, static_cast<std::uint16_t>(stored));
        EXPECT_EQ(sdk.GetInputSourceType(type), 0u);
        EXPECT_EQ(type, expected);
    }
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// Without a session there are two kinds of refusal: property access and the LUT transfer report a
// missing engine, while the display, interface and technology queries report an uninitialized SDK.
// The heartbeat and the shut-down return 0 instead of failing.
TEST_F(VirtualMonitors, OperationsWithoutEngineOrSession)
{
    add(makerMonitor());
    CVantoric sdk;
    std::uint16_t value = 0, maximum = 0, active = 0;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(sdk.GetProperty(op(0x10), value, maximum, false), eMONERR_ENGINE_NOT_AVAILABLE);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The log prints the code in decimal, so 0x10 appears as 16. The newline in the search text
    // tells the entry message from the error message, which starts with the same words.
    EXPECT_NE(out.find("GetProperty:: Opcode [16]\n"), std::string::npos);
    EXPECT_NE(out.find("GetProperty:: Opcode [16] :: Talvane not initialized"), std::string::npos);
    EXPECT_EQ(sdk.SetProperty(op(0x10), 1, false), eMONERR_ENGINE_NOT_AVAILABLE);
    std::uint8_t table[4] = {};
    EXPECT_EQ(sdk.SendLUTTable(table, sizeof table, 1), eMONERR_ENGINE_NOT_AVAILABLE);
    EXPECT_EQ(sdk.OnHeartBeat(), 0u);
    // The count and the error share the return value: a caller has to compare with the error code
    // before using the number as a count.
    EXPECT_EQ(sdk.GetDisplayCount(), eMONERR_SDK_NOT_INITIALIZED);
    EXPECT_EQ(sdk.GetActiveDisplay(active), eMONERR_SDK_NOT_INITIALIZED);
    EXPECT_EQ(sdk.SetActiveDisplay(kApp, kMakerId), eMONERR_SDK_NOT_INITIALIZED);
    IParentInterface* object = nullptr;
    EXPECT_EQ(sdk.GetInterface(&object, CALIBRATION_INTERFACE), eMONERR_SDK_NOT_INITIALIZED);
    char type[8];
    EXPECT_EQ(sdk.GetMonitorTechType(type, sizeof type), eMONERR_SDK_NOT_INITIALIZED);
    EXPECT_FALSE(sdk.IsSettingsModified());
    EXPECT_EQ(sdk.UnInitializeSDK(kApp, kMakerId), 0u);
    // Looks at the whole log and not only at requests(), so reads on the bus would fail the test
    // too.
    EXPECT_TRUE(world->responder(kMakerId)->log().empty());
}

TEST_F(VirtualMonitors, HeartBeatAndDisplayBinding)
{
    add(makerMonitor());
    add(otherMakerMonitor());
    CVantoric sdk;
    ASSERT_EQ(sdk.InitializeDDCCIStack(kApp, kMakerId), 0u);
    EXPECT_EQ(sdk.OnHeartBeat(), 0u);
    // One heartbeat arrives as a Set VCP Feature request for 0xF0 with the value 0xFF. Looking at
    // the last entry keeps the check independent of any writes made during the start-up.
    EXPECT_EQ(sets(kMakerId).back(), (std::pair<int, int>{0xF0, 0xFF}));
    EXPECT_EQ(sdk.GetDisplayCount(), 2u);
    EXPECT_EQ(sdk.SetActiveDisplay(kApp, kOtherMakerId), 0u);
    // Only failure is required for an unknown display; the exact error code is left open.
    EXPECT_NE(sdk.SetActiveDisplay(kApp, 0x7777), 0u);
    EXPECT_EQ(sdk.EnableAdditionalInterface(static_cast<DeviceInterfaceEnum>(3)), 0u);
    EXPECT_EQ(sdk.m_eMonitorInterface, 3);
    sdk.UnInitializeSDK(kApp, kMakerId);
}

// Seven monitors have ids 1 to 7, and 2 is the main one. Only the first five count, so the last of
// them that is not main is 5, and 6 and 7 play no part. The call needs no started session.
TEST_F(VirtualMonitors, MonitorsInfoTakesTheFirstFiveAndTheLastOtherDisplay)
{
    for (std::uint32_t id = 1; id <= 7; ++id) {
        MonitorSpec spec = makerMonitor();
        spec.id = id;
        add(spec);
    }
    ASSERT_EQ(world->setMain(2), dmrsim::kOk);
    CVantoric sdk;
    std::uint32_t mainId = 0, otherId = 0;
    sdk.GetMonitorsInfo(mainId, otherId);
    EXPECT_EQ(mainId, 2u);
    EXPECT_EQ(otherId, 5u);

    // With 4 to 7 disconnected, displays 1, 2 and 3 remain, and the last one that is not main is
    // 3. Disconnected displays must not take up any of the five places.
    world->setConnected(4, false);
    world->setConnected(5, false);
    world->setConnected(6, false);
    world->setConnected(7, false);
    sdk.GetMonitorsInfo(mainId, otherId);
    EXPECT_EQ(otherId, 3u);
}
