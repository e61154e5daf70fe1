// The two engine facades on a small monitor: start-ups, what each start-up
// validates, the capability list, the instance statics and the mutex.
#include "FakeDisplay.h"

#include <Talvane/ITalvane.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace talvane_test;

namespace {

// The codes are picked to meet different rules: 10 and 12 are continuous, 14 and 60 carry lists,
// 30 has its maximum read again before a write, B0 is write-only, C9 is read-only and FF is
// dropped at start-up.
const char kCapabilities[] =
    "(prot(monitor)type(LCD)cmds(01 02 03 0C E3 F3)vcp(10 12 14(05 08 0B) 30 60(0F 11) B0 C9 FF)mccs_ver(2.1))";

// Counts the Get VCP Feature requests. Their opcode 0x01 stands at index 2, behind the address and
// length bytes.
std::size_t GetRequests(const EngineHarness& harness) {
    return static_cast<std::size_t>(std::count_if(harness.display.written.begin(), harness.display.written.end(),
                                                  [](const Bytes& frame) { return frame[2] == 0x01; }));
}

template <class TFacade>
class FacadeTest : public ::testing::Test {
protected:
    // Each pair holds the maximum and then the current value. The monitor also answers 0x20, which
    // its capability string does not list, so code that went by the monitor's answers instead of
    // the string would be caught.
    FacadeTest() {
        harness.display.monitor.capabilities = kCapabilities;
        harness.display.monitor.usbAdapter = std::is_same<TFacade, CUSBTalvane>::value;
        harness.display.monitor.vcp = {{0x10, {100, 40}}, {0x12, {100, 50}}, {0x14, {0x0B, 5}},
                                       {0x30, {200, 20}}, {0x60, {0x11, 0x0F}}, {0xC9, {0xFFFF, 0x0102}},
                                       {0x20, {50, 1}}};
    }
    ~FacadeTest() override {
        // Also runs after tests that shut the facade down themselves. The refusal they get for the
        // second call is ignored, and what counts is that no reference to the display is left.
        facade.UnInitialize();
        EXPECT_EQ(harness.display.references, 0);
    }

    // Declared before the facade so that the fake display is still there while the facade is
    // destroyed.
    EngineHarness harness;
    TFacade facade;
};

using Facades = ::testing::Types<CTalvane, CUSBTalvane>;
TYPED_TEST_SUITE(FacadeTest, Facades);

TYPED_TEST(FacadeTest, FullStartUpProbesEveryReadableCodeAndDropsFF) {
    // The tests call through the interface, so both facades are held to the same contract.
    ITalvane& engine = this->facade;
    ASSERT_EQ(engine.Initialize(), 0u);
    std::vector<SVCP> list;
    EXPECT_EQ(engine.GetStaticCapabilityVector(list), 0u);
    // The list keeps the order of the capability string, so index 2 is code 14 and index 5 is B0.
    EXPECT_EQ(CodesOf(list), "10 12 14 30 60 B0 C9 ");
    EXPECT_EQ(list[0].usMaxValue, 100);
    EXPECT_EQ(list[0].usCurrentValue, 40);
    EXPECT_FALSE(list[2].bIsContinuous);
    EXPECT_EQ(list[2].vecAllowedValues, (std::vector<std::uint16_t>{5, 8, 0x0B}));
    EXPECT_EQ(list[5].usMaxValue, 0) << "write-only B0 is kept without a probe";
    // Six probes (B0 is write-only, FF is dropped), each followed by 100 ms.
    EXPECT_EQ(GetRequests(this->harness), 6u);
    EXPECT_EQ(engine.Initialize(), eMONERR_ENGINE_ALREADY_INITIALIZED);
    EXPECT_EQ(GetRequests(this->harness), 6u) << "a second Initialize changes nothing";

    char type[16];
    EXPECT_EQ(engine.GetMonitorTechType(type, sizeof(type)), 0u);
    EXPECT_STREQ(type, "LCD");
    // A size of 3 leaves room for two characters and the terminator.
    EXPECT_EQ(engine.GetMonitorTechType(type, 3), 0u);
    EXPECT_STREQ(type, "LC") << "truncated to the caller's buffer and terminated";
}

TYPED_TEST(FacadeTest, ValidatedGetAndSetFollowTheCapabilityList) {
    ITalvane& engine = this->facade;
    ASSERT_EQ(engine.Initialize(), 0u);
    struct Case {
        const char* name;
        bool set;
        std::uint32_t code;
        std::uint16_t value;
        std::uint32_t result;
        bool reachesBus;
    };
    // Refusals must come from the stored list alone, without a frame on the bus. 0x14 accepts 05,
    // 08 and 0B, so 8 passes and 6 does not. 0x10 was probed with maximum 100, so 100 passes and
    // 101 does not. B0 was not probed and has no maximum to compare with, which is why 0x1234 goes
    // through.
    const Case cases[] = {
        {"get a listed code", false, 0x10, 0, 0, true},
        {"get an unlisted code", false, 0x16, 0, eMONERR_MCCS_UNSUPPORTED_OPCODE, false},
        {"get a write-only code", false, 0xB0, 0, eMONERR_MCCS_INVALID_OPERATION, false},
        {"set a read-only code", true, 0xC9, 1, eMONERR_MCCS_INVALID_OPERATION, false},
        {"set a listed value", true, 0x14, 8, 0, true},
        {"set a value not in the list", true, 0x14, 6, eMONERR_MCCS_UNSUPPORTED_VALUE, false},
        {"set above the maximum", true, 0x10, 101, eMONERR_MCCS_UNSUPPORTED_VALUE, false},
        {"set the maximum", true, 0x10, 100, 0, true},
        {"set a write-only code", true, 0xB0, 0x1234, 0, true},
        {"set FF, dropped at start-up", true, 0xFF, 1, eMONERR_MCCS_UNSUPPORTED_OPCODE, false},
    };
    for (const Case& c : cases) {
        // Forgets the frames of the case before, so reachesBus is judged on this call alone.
        this->harness.Clear();
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;
        const std::uint32_t result =
            c.set ? engine.SetProperty(c.code, c.value) : engine.GetProperty(c.code, &current, &maximum);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(!this->harness.display.written.empty(), c.reachesBus) << c.name;
    }
}

TYPED_TEST(FacadeTest, AWriteTo30RereadsItsMaximumFirst) {
    ITalvane& engine = this->facade;
    ASSERT_EQ(engine.Initialize(), 0u);
    // The start-up stored 200 as the maximum. The display now allows 300, so writing 250 can
    // succeed only if the maximum is read again first.
    this->harness.display.monitor.vcp[0x30] = {300, 20};
    this->harness.Clear();
    EXPECT_EQ(engine.SetProperty(0x30, 250), 0u);
    ASSERT_EQ(this->harness.display.written.size(), 2u);
    EXPECT_EQ(this->harness.display.written[0][2], 0x01) << "Get VCP Feature before the write";
    EXPECT_EQ(this->harness.display.written[1][2], 0x03);
}

TYPED_TEST(FacadeTest, ControlsThatTheDisplayCallsUnsupportedLeaveTheList) {
    // The code stays in the capability string but the monitor no longer knows it, so the probe at
    // start-up is what removes it.
    this->harness.display.monitor.vcp.erase(0x12);
    ITalvane& engine = this->facade;
    ASSERT_EQ(engine.Initialize(), 0u);
    std::uint16_t value = 0;
    this->harness.Clear();
    EXPECT_EQ(engine.GetProperty(0x12, &value, &value), eMONERR_MCCS_UNSUPPORTED_OPCODE);
    // The refusal comes from the shortened list and the display is not asked a second time.
    EXPECT_TRUE(this->harness.display.written.empty());

    // A re-probe refreshes the values and the list handed out.
    this->harness.display.monitor.vcp[0x10] = {100, 77};
    this->harness.display.monitor.vcp.erase(0x60);
    std::vector<SVCP> supported;
    // 12 went at start-up and 60 goes with this probe. B0 stays, since a write-only code is kept
    // without being asked for.
    EXPECT_EQ(engine.GetSupportedControls(supported), 0u);
    EXPECT_EQ(CodesOf(supported), "10 14 30 B0 C9 ");
    EXPECT_EQ(supported[0].usCurrentValue, 77);
    // The list kept inside must match the one handed out, or later calls would be checked against
    // outdated codes.
    std::vector<SVCP> kept;
    EXPECT_EQ(engine.GetStaticCapabilityVector(kept), 0u);
    EXPECT_EQ(CodesOf(kept), CodesOf(supported));
}

TYPED_TEST(FacadeTest, StartUpFailuresLeaveTheFacadeUninitialised) {
    struct Case {
        const char* name;
        std::string capabilities;
        std::uint32_t result;
    };
    // The full start-up reports a missing version as unsupported and a missing prot as a wrong
    // class, unlike the string check, which has separate codes for these. The class is compared
    // with its case, so Monitor is refused although the tags may be in upper case.
    const Case cases[] = {
        {"version 2.2", "(prot(monitor)vcp(10)mccs_ver(2.2))", eMONERR_MCCS_UNSUPPORTED_VERSION},
        {"no version", "(prot(monitor)vcp(10))", eMONERR_MCCS_UNSUPPORTED_VERSION},
        {"capitalised class", "(prot(Monitor)vcp(10)mccs_ver(2.1))", eMONERR_MCCS_INVALID_PROTOCOL_CLASS},
        {"protocol", "(protocol(monitor)vcp(10)mccs_ver(2.1))", eMONERR_MCCS_INVALID_PROTOCOL_CLASS},
        {"no prot", "(vcp(10)mccs_ver(2.0))", eMONERR_MCCS_INVALID_PROTOCOL_CLASS},
    };
    ITalvane& engine = this->facade;
    // One facade goes through all the failures in turn, which also shows that a failed start-up
    // does not block the next one.
    for (const Case& c : cases) {
        this->harness.display.monitor.capabilities = c.capabilities;
        EXPECT_EQ(engine.Initialize(), c.result) << c.name;
        EXPECT_EQ(this->harness.display.references, 0) << c.name << ": the display is given back";
        std::vector<SVCP> list;
        EXPECT_EQ(engine.GetStaticCapabilityVector(list), eMONERR_ENGINE_NOT_INITIALIZED) << c.name;
    }
    // A prot token after the vcp section and one with a blank before its parenthesis both pass.
    this->harness.display.monitor.capabilities = "(vcp(10)mccs_ver(2.0)prot (monitor))";
    EXPECT_EQ(engine.Initialize(), 0u);
}

TYPED_TEST(FacadeTest, NulPaddingAfterTheCapabilityStringIsNotPartOfIt) {
    // The listed start-up validates every character, so padding would fail it.
    this->harness.display.monitor.capabilities = std::string(kCapabilities) + std::string(3, '\0');
    ITalvane& engine = this->facade;
    const std::uint32_t codes[] = {0x10, 0x12};
    ASSERT_EQ(engine.Initialize(codes, 2, true), 0u);
    std::vector<SVCP> list;
    EXPECT_EQ(engine.GetStaticCapabilityVector(list), 0u);
    EXPECT_EQ(CodesOf(list), "10 12 ");
}

TYPED_TEST(FacadeTest, AProbeThatExhaustsItsRetriesEndsTheStartUp) {
    // The capability read succeeds; then every read fails.
    ITalvane& engine = this->facade;
    this->harness.display.monitor.capabilities = "(prot(monitor)vcp(10)mccs_ver(2.1))";
    const std::size_t fragments = 3;  // 32 + 4 characters, then the end fragment
    for (std::size_t i = 0; i < fragments; ++i) {
        // Queues the monitor's own answers to capability requests at offsets 0, 32 and 64. The
        // string is longer than 32 and shorter than 64 characters, so the third answer is empty
        // and ends the read.
        this->harness.display.reads.push_back(
            {0, this->harness.display.monitor.Answer({0x51, 0x83, 0xF3, 0x00, static_cast<std::uint8_t>(i * 32)}),
             -1});
    }
    // The 36 errors have to outlast the retries of the probe. If they ran out sooner, the monitor
    // would answer and the start-up would succeed.
    for (int i = 0; i < 9 * 4; ++i) {
        this->harness.display.ScriptBusError();
    }
    // A bus failure during a probe is not taken for an unsupported code: it ends the start-up, and
    // the display must be given back.
    EXPECT_EQ(engine.Initialize(), eMONERR_DDC_MAX_RETRY_ERROR);
    EXPECT_EQ(this->harness.display.references, 0);
}

// Each operation has to check its state before it does anything else, down to not taking the lock
// on the bus.
TYPED_TEST(FacadeTest, EveryOperationOfAnUninitialisedFacadeIsRefused) {
    ITalvane& engine = this->facade;
    std::vector<SVCP> list;
    std::uint16_t value = 0;
    unsigned char id[32];
    std::uint8_t table[2] = {};
    char type[8];
    EXPECT_EQ(engine.GetIdentificationString(id), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.GetSupportedControls(list), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.GetProperty(0x10, &value, &value), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.SetProperty(0x10, 1), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.SaveCurrentSettings(), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.GetStaticCapabilityVector(list), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.SendLUTTable(table, 2, 1), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.UnInitialize(), eMONERR_ENGINE_NOT_INITIALIZED);
    EXPECT_EQ(engine.GetMonitorTechType(type, sizeof(type)), eMONERR_ENGINE_NOT_INITIALIZED);
    // The pointer and the size are checked before the state, so these two calls report the
    // argument although the facade is not initialised either.
    EXPECT_EQ(engine.GetMonitorTechType(nullptr, 8), eMONERR_NULL_POINTER);
    EXPECT_EQ(engine.GetMonitorTechType(type, 0), eMONERR_NULL_POINTER);
    EXPECT_TRUE(this->harness.events.empty());
}

TYPED_TEST(FacadeTest, UninitialiseGivesTheDisplayBackAndAllowsANewStartUp) {
    ITalvane& engine = this->facade;
    ASSERT_EQ(engine.Initialize(), 0u);
    // The running facade holds exactly one reference to the display, and shutting down returns it.
    EXPECT_EQ(this->harness.display.references, 1);
    EXPECT_EQ(engine.UnInitialize(), 0u);
    EXPECT_EQ(this->harness.display.references, 0);
    std::vector<SVCP> list;
    // The old list must not be readable after the shutdown, even though the same object can be
    // started again.
    EXPECT_EQ(engine.GetStaticCapabilityVector(list), eMONERR_ENGINE_NOT_INITIALIZED);
    const std::uint32_t codes[] = {0x10};
    // The second start-up uses the other form of Initialize, so the list must hold just code 10
    // and nothing from the full start-up before it.
    ASSERT_EQ(engine.Initialize(codes, 1, true), 0u);
    EXPECT_EQ(engine.GetStaticCapabilityVector(list), 0u);
    EXPECT_EQ(CodesOf(list), "10 ");
}

TYPED_TEST(FacadeTest, ListedStartUpProbesOnlyTheListedCodes) {
    ITalvane& engine = this->facade;
    // 0x10 is in the capability string and 0x16 is not, so one probe is expected and the unknown
    // code is left out without an error.
    const std::uint32_t codes[] = {0x10, 0x16};
    ASSERT_EQ(engine.Initialize(codes, 2, true), 0u);
    EXPECT_EQ(GetRequests(this->harness), 1u) << "0x16 is not in the string";
    std::vector<SVCP> list;
    EXPECT_EQ(engine.GetStaticCapabilityVector(list), 0u);
    EXPECT_EQ(CodesOf(list), "10 ");
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(current, 40);
    // The string does list 0x12, but the caller did not, and that is enough for a refusal.
    EXPECT_EQ(engine.GetProperty(0x12, &current, &maximum), eMONERR_MCCS_UNSUPPORTED_OPCODE);
}

TYPED_TEST(FacadeTest, ListedStartUpValidatesTheString) {
    ITalvane& engine = this->facade;
    const std::uint32_t codes[] = {0x10};
    // The hyphen in the model name is a character that the string check does not accept.
    this->harness.display.monitor.capabilities = "(prot(monitor)model(U-2415)vcp(10)mccs_ver(2.1))";
    EXPECT_EQ(engine.Initialize(codes, 1, true), eMONERR_MCCS_INVALID_CAPABILITY_STRING);
    // The same string and the same facade: the full start-up reads its tokens without checking
    // each character, so the hyphen does no harm there.
    EXPECT_EQ(engine.Initialize(), 0u) << "the full start-up does not validate";
}

TYPED_TEST(FacadeTest, UpperCaseTagsReadLikeLowerCaseOnes) {
    ITalvane& engine = this->facade;
    // Only the tags are in upper case. The protocol class stays in lower case, because its
    // spelling is compared exactly.
    this->harness.display.monitor.capabilities = "(PROT(monitor)TYPE(LCD)VCP(10 12 14(05 08 0B))MCCS_VER(2.1))";
    const std::uint32_t codes[] = {0x10, 0x14};
    ASSERT_EQ(engine.Initialize(codes, 2, true), 0u);
    std::vector<SVCP> list;
    EXPECT_EQ(engine.GetStaticCapabilityVector(list), 0u);
    EXPECT_EQ(CodesOf(list), "10 14 ");
    char type[16];
    EXPECT_EQ(engine.GetMonitorTechType(type, sizeof(type)), 0u);
    EXPECT_STREQ(type, "LCD");
}

// Without a capability read there is no list to check against, so each code is passed on to the
// display. Even the code array does not restrict anything: it names 0x10, and 0xEF still gets
// through.
TEST(CTalvaneTest, StartUpWithoutCapabilitiesSendsEveryCodeToTheDisplay) {
    EngineHarness harness;
    // The current value lies above the maximum, and the Get must return it unchanged.
    harness.display.monitor.vcp = {{0xEF, {0x4000, 0x4123}}};
    CTalvane facade;
    const std::uint32_t codes[] = {0x10};
    ASSERT_EQ(facade.Initialize(codes, 1, false), 0u);
    EXPECT_TRUE(harness.display.written.empty()) << "no capability read, no probe";
    std::vector<SVCP> list;
    EXPECT_EQ(facade.GetStaticCapabilityVector(list), 0u);
    EXPECT_TRUE(list.empty());
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(facade.GetProperty(0xEF, &current, &maximum), 0u);
    EXPECT_EQ(current, 0x4123);
    EXPECT_EQ(facade.SetProperty(0x14, 0x77), 0u);

    // The validate flag stays cleared for the instance's life.
    ASSERT_EQ(facade.UnInitialize(), 0u);
    harness.display.monitor.capabilities = "(prot(monitor)vcp(10)mccs_ver(2.1))";
    harness.display.monitor.vcp[0x10] = {100, 1};
    ASSERT_EQ(facade.Initialize(), 0u);
    // The new string lists just code 10, so this Get works only because the earlier start-up
    // switched the check off.
    EXPECT_EQ(facade.GetProperty(0xEF, &current, &maximum), 0u);
    EXPECT_EQ(facade.UnInitialize(), 0u);
}

TEST(CUSBTalvaneTest, SingleCodeStartUpRefusesEveryOtherCodeWithoutBusTraffic) {
    EngineHarness harness;
    harness.display.monitor.capabilities = kCapabilities;
    harness.display.monitor.usbAdapter = true;
    // The monitor knows 0x12 and the string lists it, so the refusals below can come only from the
    // caller's code list.
    harness.display.monitor.vcp = {{0x10, {100, 40}}, {0x12, {100, 50}}};
    CUSBTalvane facade;
    const std::uint32_t codes[] = {0x10};
    // Passing false would skip the capability read on the direct facade. Here the list is built
    // all the same, as the refusals below show.
    ASSERT_EQ(facade.Initialize(codes, 1, false), 0u) << "readCapabilities is ignored";
    harness.Clear();
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(facade.GetProperty(0x12, &current, &maximum), eMONERR_MCCS_UNSUPPORTED_OPCODE);
    EXPECT_EQ(facade.SetProperty(0x12, 1), eMONERR_MCCS_UNSUPPORTED_OPCODE);
    // No event at all means that the bus was not even locked for the refused calls.
    EXPECT_TRUE(harness.events.empty());
    EXPECT_EQ(facade.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(facade.UnInitialize(), 0u);
}

TEST(TableUploadTest, KindSelectsWordsOnlyOnTheAdapterPath) {
    EngineHarness harness;
    harness.display.monitor.capabilities = "(prot(monitor)vcp(E6)mccs_ver(2.1))";
    harness.display.monitor.vcp = {{0xE6, {0xFFFF, 0}}};
    const std::uint16_t words[] = {0x0102, 0x0304};
    {
        CTalvane facade;
        ASSERT_EQ(facade.Initialize(), 0u);
        harness.Clear();
        // SendLUTTable takes a pointer to non-const data, so the constant words are copied first.
        std::uint16_t copy[2] = {words[0], words[1]};
        // On the direct road size counts bytes: four bytes make two pairs, each sent as its own
        // Set VCP Feature frame to code E6.
        EXPECT_EQ(facade.SendLUTTable(copy, 4, 2), 0u);
        ASSERT_EQ(harness.display.written.size(), 2u) << "byte pairs, whatever the kind";
        EXPECT_EQ(harness.display.written[0][2], 0x03);
        EXPECT_EQ(harness.display.written[0][3], 0xE6);
        EXPECT_EQ(facade.UnInitialize(), 0u);
    }
    // The switch happens while no facade is alive, so the next one meets an adapter from its
    // start.
    harness.display.monitor.usbAdapter = true;
    {
        CUSBTalvane facade;
        ASSERT_EQ(facade.Initialize(), 0u);
        harness.Clear();
        std::uint16_t copy[2] = {words[0], words[1]};
        // Here size counts words. Two words are four bytes and fit in one packet, whose length
        // byte is 0x80 | (3 + 4) = 0x87. The last byte of the frame is the checksum, and the
        // comparison below leaves it out.
        EXPECT_EQ(facade.SendLUTTable(copy, 2, 2), 0u);
        ASSERT_EQ(harness.display.written.size(), 1u);
        EXPECT_EQ(Hex(Bytes(harness.display.written[0].begin(), harness.display.written[0].end() - 1)),
                  "51 87 03 E6 02 01 02 03 04");
        harness.Clear();
        // Kind 1 reads the same memory as three single bytes. On a little-endian host 0x0102 is
        // stored as 02 01 and 0x0304 starts with 04, so 02 01 04 is sent, with the length byte
        // 0x80 | (3 + 3) = 0x86.
        EXPECT_EQ(facade.SendLUTTable(copy, 3, 1), 0u);
        EXPECT_EQ(Hex(Bytes(harness.display.written[0].begin(), harness.display.written[0].end() - 1)),
                  "51 86 03 E6 01 02 01 04");
        EXPECT_EQ(facade.UnInitialize(), 0u);
    }
}

TEST(InstanceTest, OneSharedInstancePerClassCountedByReference) {
    CTalvane* first = nullptr;
    CTalvane* second = nullptr;
    CUSBTalvane* usb = nullptr;
    ASSERT_EQ(CTalvane::GetInstance(&first), 0u);
    ASSERT_EQ(CTalvane::GetInstance(&second), 0u);
    ASSERT_EQ(CUSBTalvane::GetInstance(&usb), 0u);
    EXPECT_EQ(first, second);
    // The two classes are different types, so the pointers are compared as their common interface.
    EXPECT_NE(static_cast<ITalvane*>(first), static_cast<ITalvane*>(usb));
    // Two Gets and one release leave a count of 1, and the third Get raises it to 2 again. The
    // next two releases bring it to 0, and the one after that finds nothing left to release.
    EXPECT_EQ(CTalvane::ReleaseInstance(), 0u);
    CTalvane* third = nullptr;
    ASSERT_EQ(CTalvane::GetInstance(&third), 0u);
    EXPECT_EQ(third, first) << "one release leaves the instance alive";
    EXPECT_EQ(CTalvane::ReleaseInstance(), 0u);
    EXPECT_EQ(CTalvane::ReleaseInstance(), 0u);
    EXPECT_EQ(CTalvane::ReleaseInstance(), 0u) << "a release beyond the count does nothing";
    EXPECT_EQ(CUSBTalvane::ReleaseInstance(), 0u);
}

// Eight threads make 200 pairs of Get and Release each, so the count keeps passing through zero
// and the instance may be created and destroyed many times while others ask for it.
TEST(InstanceTest, ConcurrentGetAndReleaseKeepTheCountStraight) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                CTalvane* instance = nullptr;
                const auto result = CTalvane::GetInstance(&instance);
                EXPECT_EQ(result, 0u);
                // A Get that failed must not be paired with a release, which could take away a
                // reference held by another thread.
                if (result != 0u)
                    continue;
                EXPECT_NE(instance, nullptr);
                if (instance == nullptr)
                    continue;
                CTalvane::ReleaseInstance();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // After the threads have ended, a fresh Get must still work.
    CTalvane* instance = nullptr;
    ASSERT_EQ(CTalvane::GetInstance(&instance), 0u);
    EXPECT_EQ(CTalvane::ReleaseInstance(), 0u);
}

TEST(MutexTest, ASecondCallerWaitsForTheRunningOperation) {
    EngineHarness harness;
    harness.display.monitor.capabilities = "(prot(monitor)vcp(10 1E)mccs_ver(2.1))";
    harness.display.monitor.vcp = {{0x10, {100, 40}}, {0x1E, {1, 0}}};
    CTalvane facade;
    ASSERT_EQ(facade.Initialize(), 0u);

    // The auto-setup write blocks until the test lets it go.
    std::mutex lock;
    std::condition_variable changed;
    bool inLongWait = false;
    bool release = false;
    // Runs on the thread that performs the write, inside the facade's operation, so blocking here
    // keeps the facade's mutex held. The hook is set after the start-up and lets other frames
    // pass, since the Get's own request must not be stopped.
    harness.display.onWrite = [&](const Bytes& frame) {
        // The size is tested first, so the opcode and the code are read only from frames long
        // enough to have them.
        if (frame.size() < 4 || frame[2] != 0x03 || frame[3] != 0x1E) {
            return;
        }
        std::unique_lock<std::mutex> guard(lock);
        inLongWait = true;
        changed.notify_all();
        // Waiting gives up the lock, which lets the test thread set release. The predicate covers
        // spurious wake-ups.
        changed.wait(guard, [&] { return release; });
    };
    std::thread setter([&] { EXPECT_EQ(facade.SetProperty(0x1E, 1), 0u); });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The getter must not start before the Set is inside its write, or it could take the
        // facade first and finish without waiting.
        changed.wait(guard, [&] { return inLongWait; });
    }
    std::atomic<bool> gotValue{false};
    std::atomic<pid_t> getterThread{0};
    std::thread getter([&] {
        // The kernel's thread id is needed to find the thread under /proc, and std::thread does
        // not offer it.
        getterThread = static_cast<pid_t>(::syscall(SYS_gettid));
        std::uint16_t current = 0;
        std::uint16_t maximum = 0;
        EXPECT_EQ(facade.GetProperty(0x10, &current, &maximum), 0u);
        gotValue = true;
    });
    // Every wait of the exchange is on the harness's manual clock, so the Get
    // either runs to its end at once or blocks: it is done when the getter
    // thread has ended its call or sleeps in the kernel, on the facade's lock.
    const auto asleep = [](pid_t thread) {
        std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The state letter follows the command name, which stands in parentheses and may itself
        // contain blanks or parentheses. Searching for the last ")" skips it: in "12 (a b) S" the
        // letter lies two characters behind.
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
    };
    // An id of 0 means that the getter has not started yet, so there is nothing to look up. An
    // unreadable stat file counts as not asleep, and the loop tries again.
    while (!gotValue && (getterThread == 0 || !asleep(getterThread)))
        std::this_thread::yield();
    // Not fatal on purpose of the steps below: leaving here would destroy two running threads,
    // which ends the program.
    EXPECT_FALSE(gotValue) << "the Get waits while the Set holds the facade";
    {
        // release is changed under the same lock that the hook waits with, so the change cannot
        // slip in between its test and its sleep.
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    // Both threads use local variables of this test, so they have to end before the test returns.
    setter.join();
    getter.join();
    EXPECT_TRUE(gotValue);
    EXPECT_EQ(facade.UnInitialize(), 0u);
}

}  // namespace
