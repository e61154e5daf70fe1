// The I2C message layer: exact frames, retries, resends, waits and codes.
#include "FakeDisplay.h"

#include <Talvane/CDDCCI_Engine.h>
#include <Talvane/TalvaneResult.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace talvane_test;
using Strings = std::vector<std::string>;

namespace {

// Runs each test on an engine that is initialised without a capability read. The harness is
// declared before the engine, so it is destroyed after it and the display is still there when the
// engine goes.
class MessageLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(engine.Initialize(false), 0u);
        // Drops whatever initialising logged or slept, so tests compare only their own exchange.
        harness.Clear();
    }
    void TearDown() override {
        engine.UnInitialize();
        // A count other than zero would mean a reference the engine took and never released, or
        // released twice.
        EXPECT_EQ(harness.display.references, 0);
        EXPECT_EQ(harness.display.lockDepth, 0) << "every exchange gives the bus back";
    }

    EngineHarness harness;
    CDDCCI_Engine engine;
};

// Pins the bytes of five request types. The checksum is the XOR of the frame seeded with 0x6E, the
// display's write address: 6E ^ 51 ^ 82 ^ 01 ^ 10 = AC. The length byte is 0x80 plus the number of
// bytes between it and the checksum, so 82 covers 01 10.
TEST_F(MessageLayerTest, RequestFramesCarryHostAddressLengthAndSeededChecksum) {
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    harness.display.monitor.vcp[0x10] = {100, 50};
    unsigned char id[32];
    harness.display.writeReadReply = Reply({0xE1, 'I', 'D'});
    std::string text;
    harness.display.monitor.capabilities = "";

    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(engine.SetProperty(0x10, 0x0032), 0u);
    EXPECT_EQ(engine.SaveCurrentSettings(), 0u);
    EXPECT_EQ(engine.GetCapabilityString(text), 0u);
    EXPECT_EQ(engine.GetIdentificationString(id), 0u);

    EXPECT_EQ(harness.Only("write"), (Strings{"51 82 01 10 AC", "51 84 03 10 00 32 9A", "51 81 0C B2",
                                              "51 83 F3 00 00 4F"}));
    // Identification goes through the combined call, so it appears here and not among the plain
    // writes. The 32 is the reply length asked for.
    EXPECT_EQ(harness.Only("writeread"), (Strings{"51 81 F1 4F / 32"}));
}

TEST_F(MessageLayerTest, GetVcpFeatureWaitsUnderTheBusLockAndDecodesBigEndianValues) {
    // Both bytes of each value are non-zero and differ, so swapped bytes or swapped fields would
    // show.
    harness.display.Script(GetReply(0x10, 0x0164, 0x0102));
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(current, 0x0102);
    EXPECT_EQ(maximum, 0x0164);
    // The wait and the read sit between lock and unlock, so the reply belongs to this request. The
    // 11 bytes are the 8-byte payload plus address, length and checksum.
    EXPECT_EQ(harness.events, (Strings{"lock", "write 51 82 01 10 AC", "sleep 40ms", "read 11", "unlock"}));
}

// One scripted fault sequence with the outcome expected of it. The replies must be exactly as many
// as the engine reads.
struct GetCase {
    const char* name;
    std::vector<FakeDisplay::ReadStep> replies;
    std::uint32_t code;
    std::size_t writes;          // the request and its resends
    unsigned long sleptMs;       // every wait of the exchange
};

class GetFaultTest : public MessageLayerTest, public ::testing::WithParamInterface<GetCase> {};

// Replaces only the last byte. The true checksum of the reply for 100 and 30 is DE, so passing
// 0x00 spoils it.
Bytes WithChecksum(Bytes frame, std::uint8_t checksum) {
    frame.back() = checksum;
    return frame;
}

const FakeDisplay::ReadStep kGood{0, GetReply(0x10, 100, 30), -1};
// Right length and valid checksum, so only the opcode check can refuse it.
const FakeDisplay::ReadStep kWrongOpcode{0, Reply({0xE3, 0, 0x10, 0, 0, 100, 0, 30}), -1};
// Carries believable values next to result byte 1, so the engine has to look at the result and not
// just at the values.
const FakeDisplay::ReadStep kUnsupported{0, GetReply(0x10, 100, 30, 1), -1};
// A valid answer to another question: code 0x12 where 0x10 was asked.
const FakeDisplay::ReadStep kOtherCode{0, GetReply(0x12, 100, 30), -1};
// The non-zero result makes the fake's Read return before it copies a byte.
const FakeDisplay::ReadStep kBusError{1, {}, 0};
const FakeDisplay::ReadStep kBadChecksum{0, WithChecksum(GetReply(0x10, 100, 30), 0x00), -1};
const FakeDisplay::ReadStep kNull{0, NullMessage(), -1};
// Claims 0x7F payload bytes: far more than the 11-byte buffer.
const FakeDisplay::ReadStep kOversized{0, {0x6E, 0xFF, 0x02, 0x00, 0x10, 0, 0, 100, 0, 30, 0}, -1};

// Every total starts with the 40 ms after the request. A well-formed reply with the wrong content
// is simply read again, with no wait and no resend, so three of them still cost 40 ms and one
// write. A bus error adds 40 ms but no write. A spoiled frame adds 40 ms and a resend, so nine of
// them give 1 + 9 = 10 writes and 400 ms. A null message adds 200 + 40 ms. Both values zero counts
// as unsupported after a single reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetFaultTest,
    ::testing::Values(
        GetCase{"WrongOpcodeTwiceThenRight", {kWrongOpcode, kWrongOpcode, kGood}, 0, 1, 40},
        GetCase{"WrongOpcodeThrice", {kWrongOpcode, kWrongOpcode, kWrongOpcode},
                eMONERR_DDC_GET_REPLY_MISMATCH, 1, 40},
        GetCase{"UnsupportedThrice", {kUnsupported, kUnsupported, kUnsupported},
                eMONERR_DDC_UNSUPPORTED_VCP_CODE, 1, 40},
        GetCase{"OtherCodeThrice", {kOtherCode, kOtherCode, kOtherCode}, eMONERR_DDC_VCP_CODE_MISMATCH, 1, 40},
        GetCase{"UnsupportedOnceThenRight", {kUnsupported, kGood}, 0, 1, 40},
        GetCase{"BothValuesZero", {{0, GetReply(0x10, 0, 0), -1}}, eMONERR_DDC_UNSUPPORTED_VCP_CODE, 1, 40},
        // A checksum error resends the same request, then waits the retry delay.
        GetCase{"BadChecksumThenRight", {kBadChecksum, kGood}, 0, 2, 80},
        // A null message waits 200 ms, resends, then waits the retry delay.
        GetCase{"NullMessageThenRight", {kNull, kGood}, 0, 2, 280},
        GetCase{"OversizedLengthThenRight", {kOversized, kGood}, 0, 2, 80},
        GetCase{"BusErrorThenRight", {kBusError, kGood}, 0, 1, 80},
        // Three reads of three tries each, every bus error followed by 40 ms.
        GetCase{"DeadBus", std::vector<FakeDisplay::ReadStep>(9, kBusError), eMONERR_DDC_MAX_RETRY_ERROR, 1,
                40 + 9 * 40},
        GetCase{"ChecksumAlwaysBad", std::vector<FakeDisplay::ReadStep>(9, kBadChecksum),
                eMONERR_DDC_MAX_RETRY_ERROR, 10, 40 + 9 * 40}),
    [](const ::testing::TestParamInfo<GetCase>& info) { return std::string(info.param.name); });

TEST_P(GetFaultTest, EndsWithTheCodeOfTheLastTry) {
    for (const auto& step : GetParam().replies) {
        harness.display.reads.push_back(step);
    }
    // 7 is neither of the values in the good reply, so a success has to have stored both.
    std::uint16_t current = 7;
    std::uint16_t maximum = 7;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), GetParam().code);
    EXPECT_EQ(harness.display.written.size(), GetParam().writes);
    // A resend must repeat the request byte for byte.
    for (const Bytes& frame : harness.display.written) {
        EXPECT_EQ(Hex(frame), "51 82 01 10 AC");
    }
    EXPECT_EQ(harness.SleptMicroseconds(), GetParam().sleptMs * 1000);
    // One read too few leaves a step here. One too many would go to the monitor, whose table is
    // empty, and get an unsupported reply.
    EXPECT_TRUE(harness.display.reads.empty()) << "every scripted reply was read";
    if (GetParam().code == 0) {
        EXPECT_EQ(current, 30);
        EXPECT_EQ(maximum, 100);
    }
}

// The delay after a failed write depends on the request: 40 ms for a get, 200 ms for a save and
// 100 ms for a set.
TEST_F(MessageLayerTest, WriteGivesUpAfterThreeTriesEachFollowedByTheRetryDelay) {
    harness.display.writeResults = {1, 1, 1};
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), eMONERR_DDC_MAX_RETRY_ERROR);
    // The last failure is also followed by its delay, and no read is tried because no request got
    // through.
    EXPECT_EQ(harness.events, (Strings{"lock", "write 51 82 01 10 AC", "sleep 40ms", "write 51 82 01 10 AC",
                                       "sleep 40ms", "write 51 82 01 10 AC", "sleep 40ms", "unlock"}));

    harness.Clear();
    harness.display.writeResults = {1, 1, 1};
    EXPECT_EQ(engine.SaveCurrentSettings(), eMONERR_DDC_MAX_RETRY_ERROR);
    EXPECT_EQ(harness.Only("sleep"), (Strings{"200ms", "200ms", "200ms"}));

    harness.Clear();
    harness.display.writeResults = {1, 0};
    EXPECT_EQ(engine.SetProperty(0x12, 5), 0u);
    // One sleep follows the failed try; the other is the normal wait after the write that
    // succeeded.
    EXPECT_EQ(harness.Only("sleep"), (Strings{"100ms", "100ms"}));
}

// Retries are nested: a get makes up to three reads, and a resend inside a read makes up to three
// writes of its own.
TEST_F(MessageLayerTest, AFailedResendEndsTheReadAtOnceAndTheGetTriesAgain) {
    harness.display.reads = {kBadChecksum, kGood};
    // The request succeeds, the spoiled reply triggers a resend, and its three tries fail. The get
    // then reads again without a new request, which gives four writes and two reads.
    harness.display.writeResults = {0, 1, 1, 1};
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(harness.display.written.size(), 4u);
    EXPECT_EQ(harness.Only("read").size(), 2u) << "no further read after the failed resend";

    harness.Clear();
    harness.display.reads = {kBadChecksum, kBadChecksum, kBadChecksum};
    // One good request and three rounds of three failed resends use all ten results. Each round
    // ends after its single read, hence three reads in total.
    harness.display.writeResults = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), eMONERR_DDC_MAX_RETRY_ERROR);
    EXPECT_EQ(harness.Only("read").size(), 3u);
}

struct SetCase {
    std::uint8_t code;
    Strings events;
};

// Codes 0x04 and 0x1E wait 8000 ms on top of the usual 100 ms, all of it before the unlock, so
// nobody else gets the bus while the display is busy. A set expects no reply, so nothing is read.
TEST_F(MessageLayerTest, SetVcpFeatureWaitsInsideTheBusLockAndLongerForResetAndAutoSetup) {
    const SetCase cases[] = {
        {0x10, {"lock", "write 51 84 03 10 00 32 9A", "sleep 100ms", "unlock"}},
        {0x04, {"lock", "write 51 84 03 04 00 32 8E", "sleep 8000ms", "sleep 100ms", "unlock"}},
        {0x1E, {"lock", "write 51 84 03 1E 00 32 94", "sleep 8000ms", "sleep 100ms", "unlock"}},
    };
    for (const SetCase& c : cases) {
        harness.Clear();
        EXPECT_EQ(engine.SetProperty(c.code, 0x32), 0u);
        EXPECT_EQ(harness.events, c.events) << std::hex << int(c.code);
        EXPECT_TRUE(harness.Only("read").empty());
    }
}

// The opposite order to a set: the 200 ms come after the unlock, so the bus is free in the
// meantime.
TEST_F(MessageLayerTest, SaveCurrentSettingsWaitsAfterGivingTheBusBack) {
    EXPECT_EQ(engine.SaveCurrentSettings(), 0u);
    EXPECT_EQ(harness.events, (Strings{"lock", "write 51 81 0C B2", "unlock", "sleep 200ms"}));
}

// Each offset is the number of characters gathered so far: 0, then 6, then 6 + 9 = 15, sent as 0F.
// A read asks for 38 bytes, which is 32 characters plus 6 bytes of framing, opcode and offset.
// Holding one lock throughout keeps other requests from coming between the fragments.
TEST_F(MessageLayerTest, CapabilityStringIsGatheredFragmentByFragmentUnderOneLock) {
    harness.display.Script(CapabilityFragment(0, "(prot("));
    harness.display.Script(CapabilityFragment(6, "monitor))"));
    harness.display.Script(CapabilityFragment(15, ""));
    // The old content must be replaced, not appended to.
    std::string text = "stale";
    EXPECT_EQ(engine.GetCapabilityString(text), 0u);
    EXPECT_EQ(text, "(prot(monitor))");
    EXPECT_EQ(harness.events,
              (Strings{"lock", "write 51 83 F3 00 00 4F", "sleep 100ms", "read 38", "write 51 83 F3 00 06 49",
                       "sleep 100ms", "read 38", "write 51 83 F3 00 0F 40", "sleep 100ms", "read 38", "unlock"}));
}

TEST_F(MessageLayerTest, CapabilityReadFaults) {
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        std::uint32_t code;
        std::string text;
    };
    // Its offset field stays 0 even where it answers a request for offset 2, so the cases below
    // expect success without a matching offset.
    const Bytes end = CapabilityFragment(0, "");
    // Valid frame, wrong opcode: it must be refused for its content, not for its checksum.
    const Bytes wrong = Reply({0x02, 0x00, 0x10});
    const Bytes tooShort = Reply({0xE3});         // length byte 0x81: no room for the offset
    const Bytes noOffsetLow = Reply({0xE3, 0x00});  // length byte 0x82
    Bytes oversized = CapabilityFragment(0, std::string(32, 'x'));
    // The byte was A3, for 3 + 32 = 35 payload bytes. Trusting FF would mean reading far past the
    // 38 bytes received.
    oversized[1] = 0xFF;  // claims 127 payload bytes
    const Case cases[] = {
        {"first fragment empty", {end}, 0, ""},
        {"wrong opcode twice", {wrong, wrong, CapabilityFragment(0, "ab"), end}, 0, "ab"},
        {"wrong opcode thrice", {wrong, wrong, wrong}, eMONERR_DDC_CAPABILITY_REPLY_MISMATCH, ""},
        {"too short to carry an offset", {tooShort, noOffsetLow, tooShort}, eMONERR_DDC_CAPABILITY_REPLY_MISMATCH,
         ""},
    };
    for (const Case& c : cases) {
        harness.Clear();
        for (const Bytes& reply : c.replies) {
            harness.display.Script(reply);
        }
        std::string text;
        EXPECT_EQ(engine.GetCapabilityString(text), c.code) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        // A mismatch is read again without a resend, so a failing case writes once. A success
        // writes once per fragment, the end fragment included: one request for "ab" and one for
        // the end.
        EXPECT_EQ(harness.Only("write").size(), c.code == 0 ? 1u + (c.text.empty() ? 0u : 1u) : 1u) << c.name;
    }

    // A length byte beyond the 38-byte buffer is a corrupted frame, not data.
    harness.Clear();
    // The engine must drop this frame and read on. None of its x characters may reach the text.
    harness.display.Script(oversized);
    harness.display.Script(end);
    std::string text;
    EXPECT_EQ(engine.GetCapabilityString(text), 0u);
    EXPECT_EQ(text, "");
}

// A request offset has 16 bits and so stays below this string's length, which means the monitor
// never runs out of text. Only the engine's own limit can end the loop.
TEST_F(MessageLayerTest, CapabilityStringThatNeverEndsStopsAtFourKilobytes) {
    // A display that never sends the empty end fragment.
    harness.display.monitor.capabilities = std::string(1000000, 'v');
    std::string text;
    EXPECT_EQ(engine.GetCapabilityString(text), eMONERR_DDC_CAPABILITY_REPLY_MISMATCH);
    EXPECT_LE(text.size(), 4096u);
    // 4096 / 32 = 128 full fragments fit the limit, and the 129th request is the one that ends in
    // the error.
    EXPECT_EQ(harness.display.written.size(), 4096u / 32 + 1);

    // A second engine on the same display, to show that Initialize fails too when its capability
    // read does. TearDown then checks that it kept no reference.
    CDDCCI_Engine reading;
    EXPECT_EQ(reading.Initialize(true), eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED);
    // Covers both reads. At 100 ms a request, 129 requests take 12.9 s, so two reads come to about
    // 25.8 s.
    EXPECT_LT(harness.SleptMicroseconds(), 30000000ul) << "gives up within seconds, not minutes";
}

TEST_F(MessageLayerTest, CapabilityReadGivesUpAfterThreeFailedReads) {
    // Nine errors are three reads of three tries. A bus error does not cause a resend, so one
    // request is all that is written.
    for (int i = 0; i < 9; ++i) {
        harness.display.ScriptBusError();
    }
    std::string text;
    EXPECT_EQ(engine.GetCapabilityString(text), eMONERR_DDC_MAX_RETRY_ERROR);
    EXPECT_EQ(harness.display.written.size(), 1u);
}

TEST_F(MessageLayerTest, IdentificationUsesOneWriteReadAndCopiesFromByteThree) {
    Bytes reply = Reply({0xE1, 'A', 'B', 'C'});
    // Pads the 7-byte frame to the full 32, so that the bytes behind the text can be followed into
    // the output.
    reply.resize(32, 0xEE);
    harness.display.writeReadReply = reply;
    unsigned char out[32];
    // A filler other than zero proves that the last three bytes are really cleared.
    std::fill(std::begin(out), std::end(out), 0x55);
    EXPECT_EQ(engine.GetIdentificationString(out), 0u);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[2], 'C');
    // Output byte n comes from reply byte n + 3, so byte 28 is the last of the 32 and nothing is
    // left for 29 to 31.
    EXPECT_EQ(out[28], 0xEE);
    EXPECT_EQ(out[29], 0) << "the three bytes past the reply are zero";
    EXPECT_EQ(out[31], 0);
    EXPECT_EQ(harness.events, (Strings{"lock", "writeread 51 81 F1 4F / 32", "unlock"}));

    harness.display.writeReadReply = Reply({0xE3});
    EXPECT_EQ(engine.GetIdentificationString(out), eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH);
    // The reply with the wrong opcode is still in place, so this also shows that the bus result is
    // checked before the content.
    harness.display.writeReadResult = 0x0C000009;
    EXPECT_EQ(engine.GetIdentificationString(out), 0x0C000009u) << "the library's own code";
}

// Each pair of bytes goes out as one set of code E6, first byte high: 01 02, then A0 FF.
TEST_F(MessageLayerTest, TableUploadWritesBigEndianPairsToVcpE6) {
    const std::uint8_t table[] = {0x01, 0x02, 0xA0, 0xFF, 0x07};
    EXPECT_EQ(engine.SendLUTTable(table, 5), eMONERR_DDC_LUT_ODD_SIZE);
    // The odd size is refused before the bus is even locked.
    EXPECT_TRUE(harness.events.empty());
    EXPECT_EQ(engine.SendLUTTable(table, 4), 0u);
    EXPECT_EQ(harness.Only("write"), (Strings{"51 84 03 E6 01 02 5D", "51 84 03 E6 A0 FF 01"}));
    // One lock per pair, so the bus is released between pairs. Only() cannot count these, because
    // a bare "lock" has no detail after it.
    EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "lock"), 2);
    EXPECT_EQ(engine.SendLUTTable(table, 0), 0u);

    harness.Clear();
    // The first pair is accepted and the second fails three times: 1 + 3 = 4 writes. The pair
    // already sent is not undone.
    harness.display.writeResults = {0, 1, 1, 1};
    EXPECT_EQ(engine.SendLUTTable(table, 4), eMONERR_DDC_MAX_RETRY_ERROR) << "the first failing write ends it";
    EXPECT_EQ(harness.display.written.size(), 4u);
}

// Leaves the engine uninitialised, because these tests call Initialize and UnInitialize themselves
// and check what they return.
class MessageLayerLifecycleTest : public ::testing::Test {
protected:
    EngineHarness harness;
    CDDCCI_Engine engine;
};

TEST_F(MessageLayerLifecycleTest, EveryExchangeOfAnUninitialisedEngineStaysOffTheBus) {
    std::uint16_t value = 0;
    std::string text;
    unsigned char id[32];
    const std::uint8_t table[] = {1, 2};
    EXPECT_EQ(engine.GetProperty(0x10, &value, &value), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.SetProperty(0x10, 1), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.SaveCurrentSettings(), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.GetCapabilityString(text), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.GetStaticCapabilityString(text), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.GetIdentificationString(id), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.SendLUTTable(table, 2), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.UnInitialize(), eMONERR_DDC_NOT_INITIALIZED);
    // Not even a lock may be logged, so the state check has to come before any bus call.
    EXPECT_TRUE(harness.events.empty());
}

TEST_F(MessageLayerLifecycleTest, InitialiseReadsAndKeepsTheCapabilityString) {
    // 14 + 40 + 1 = 55 characters, more than one 32-byte fragment, so the kept string has to be
    // joined from two.
    harness.display.monitor.capabilities = std::string("(prot(monitor)") + std::string(40, 'a') + ")";
    EXPECT_EQ(engine.Initialize(true), 0u);
    EXPECT_EQ(harness.display.references, 1);
    EXPECT_EQ(engine.Initialize(true), eMONERR_DDC_ALREADY_INITIALIZED);
    std::string text;
    EXPECT_EQ(engine.GetStaticCapabilityString(text), 0u);
    EXPECT_EQ(text, harness.display.monitor.capabilities);
    EXPECT_EQ(engine.UnInitialize(), 0u);
    // Reaching zero after one UnInitialize also shows that the refused second Initialize took no
    // reference.
    EXPECT_EQ(harness.display.references, 0);
    EXPECT_EQ(engine.Initialize(false), 0u) << "an engine can be initialised again";
    EXPECT_EQ(engine.GetStaticCapabilityString(text), 0u);
    EXPECT_EQ(text, "") << "nothing kept without the capability read";
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

TEST_F(MessageLayerLifecycleTest, FailuresToObtainTheDisplayOrItsCapabilities) {
    // The display source then hands out a null pointer with this code. The engine reports its own
    // error instead of passing the code on.
    harness.queryResult = 0x0C000004;
    EXPECT_EQ(engine.Initialize(false), eMONERR_DDC_QUERY_INTERFACE_FAILED);
    harness.queryResult = 0;

    // Enough errors to use up all three reads of three tries, so the scripted queue is empty again
    // afterwards and the monitor can answer the second attempt.
    for (int i = 0; i < 9; ++i) {
        harness.display.ScriptBusError();
    }
    EXPECT_EQ(engine.Initialize(true), eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED);
    EXPECT_EQ(harness.display.references, 0) << "the display is given back";
    std::string text;
    // A failed Initialize leaves the engine in the uninitialised state, not half set up.
    EXPECT_EQ(engine.GetStaticCapabilityString(text), eMONERR_DDC_NOT_INITIALIZED);

    harness.display.monitor.capabilities = "(vcp(10))";
    EXPECT_EQ(engine.Initialize(true), 0u) << "a second Initialize may be tried";
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

}  // namespace
