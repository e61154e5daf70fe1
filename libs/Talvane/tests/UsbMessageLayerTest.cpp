// The USB-adapter message layer: acknowledge packets, NACK resends and the
// table packets.
#include "FakeDisplay.h"

#include <Talvane/CUSBDDCCI_Engine.h>
#include <Talvane/TalvaneResult.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace talvane_test;
using Strings = std::vector<std::string>;

namespace {

const Bytes kAck = Acknowledge(0);
const Bytes kNack = Acknowledge(1);

// Starts each test with an engine already initialised against an adapter display and an empty
// event record, so expected event lists hold only the test's own traffic.
class UsbMessageLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Initialize, so that start-up already talks to an adapter.
        harness.display.monitor.usbAdapter = true;
        ASSERT_EQ(engine.Initialize(), 0u);
        harness.Clear();
    }
    void TearDown() override {
        // Must come before the two checks, since the engine holds its display reference until it
        // is uninitialised.
        engine.UnInitialize();
        EXPECT_EQ(harness.display.references, 0);
        EXPECT_EQ(harness.display.lockDepth, 0) << "every exchange gives the bus back";
    }
    // Queues replies in the order in which the engine's reads will consume them.
    void Script(std::initializer_list<Bytes> replies) {
        for (const Bytes& reply : replies) {
            harness.display.Script(reply);
        }
    }

    // Declared before the engine, so it is built first and destroyed last; the engine never
    // outlives the fake display.
    EngineHarness harness;
    CUSBDDCCI_Engine engine;
};

TEST_F(UsbMessageLayerTest, SetIsAcknowledgedAfterOneWrite) {
    Script({kAck});
    EXPECT_EQ(engine.SetProperty(0x10, 0x32), 0u);
    // 0x84 is 0x80 plus four payload bytes. The last byte is the XOR of the packet seeded with
    // 0x6E: 51^84^03^10^00^32 is F4, and F4^6E is 9A.
    EXPECT_EQ(harness.events, (Strings{"lock", "sleep 50ms", "write 51 84 03 10 00 32 9A", "sleep 100ms",
                                       "read 5", "unlock"}));
}

TEST_F(UsbMessageLayerTest, SetResendsOnEachNackUpToTheFourth) {
    struct Case {
        std::vector<Bytes> answers;
        std::uint32_t code;
        std::size_t writes;
    };
    // The limit counts refusals, not resends: three NACKs still leave a fourth write that can
    // succeed, while a fourth NACK ends the call without a fifth write.
    const Case cases[] = {
        {{kNack, kNack, kNack, kAck}, 0, 4},
        {{kNack, kNack, kNack, kNack}, eMONERR_USB_NACK_LIMIT, 4},
    };
    for (const Case& c : cases) {
        harness.Clear();
        for (const Bytes& answer : c.answers) {
            harness.display.Script(answer);
        }
        EXPECT_EQ(engine.SetProperty(0x04, 1), c.code);
        EXPECT_EQ(harness.display.written.size(), c.writes);
        // Every attempt waits the adapter's 50 ms, the 8 s of a factory reset and 100 ms;
        // every NACK another 100 ms.
        const std::size_t nacks = static_cast<std::size_t>(std::count(c.answers.begin(), c.answers.end(), kNack));
        // With three NACKs this is 4 * 8150 + 300 = 32900 ms, with four 33000 ms; the last refusal
        // is waited out too, although no resend follows. The factor 1000 turns it into
        // microseconds.
        EXPECT_EQ(harness.SleptMicroseconds(), (c.writes * (50 + 8000 + 100) + nacks * 100) * 1000);
    }
}

// Five scripted results lead to only three writes. The three bus errors together cost one resend,
// the oversized reply costs another, and the third write is acknowledged.
TEST_F(UsbMessageLayerTest, SetCountsAFailedOrForeignAcknowledgeReadAsNack) {
    for (int i = 0; i < 3; ++i) {
        harness.display.ScriptBusError();
    }
    Script({GetReply(0x10, 1, 1), kAck});  // a whole frame where 5 bytes were asked for
    EXPECT_EQ(engine.SetProperty(0x10, 1), 0u);
    EXPECT_EQ(harness.display.written.size(), 3u) << "bus errors, then a reply longer than the buffer";
}

// A get has no separate acknowledge read: the NACK arrives in the same 11-byte read as the reply
// would. The request then goes out again unchanged after another 50 ms, all under one lock.
TEST_F(UsbMessageLayerTest, GetRewritesTheRequestAfterANack) {
    Script({kNack, GetReply(0x10, 100, 42)});
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), 0u);
    EXPECT_EQ(current, 42);
    EXPECT_EQ(harness.events,
              (Strings{"lock", "sleep 50ms", "write 51 82 01 10 AC", "sleep 40ms", "read 11", "sleep 50ms",
                       "write 51 82 01 10 AC", "sleep 40ms", "read 11", "unlock"}));
}

TEST_F(UsbMessageLayerTest, GetEndsWithReplyMismatchOnTheFourthNack) {
    Script({kNack, kNack, kNack, kNack});
    // Non-zero start values, so the zeros checked below prove that a failed get clears both
    // outputs.
    std::uint16_t current = 9;
    std::uint16_t maximum = 9;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), eMONERR_DDC_GET_REPLY_MISMATCH);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(harness.display.written.size(), 4u);
}

// Only a NACK makes the engine write the request again. An acknowledgement of zero is simply not a
// get reply, so the count stays at one write, against four in the NACK test, though the error code
// is the same.
TEST_F(UsbMessageLayerTest, GetTakesAZeroAcknowledgementAsAWrongReply) {
    Script({kAck, kAck, kAck});
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;
    EXPECT_EQ(engine.GetProperty(0x10, &current, &maximum), eMONERR_DDC_GET_REPLY_MISMATCH);
    EXPECT_EQ(harness.display.written.size(), 1u);
}

// Offsets follow the text received so far: "(prot" moves the request to 5, where the NACK discards
// it. The second pass reads "(vcp(" at 0 and "10))" at 5, and the empty fragment at 9 marks the
// end. Text from before the NACK must not survive, or the two passes would be mixed.
TEST_F(UsbMessageLayerTest, ANackRestartsTheCapabilityReadFromOffsetZero) {
    Script({CapabilityFragment(0, "(prot"), kNack, CapabilityFragment(0, "(vcp("), CapabilityFragment(5, "10))"),
            CapabilityFragment(9, "")});
    std::string text;
    EXPECT_EQ(engine.GetCapabilityString(text), 0u);
    EXPECT_EQ(text, "(vcp(10))");
    EXPECT_EQ(harness.Only("write"), (Strings{"51 83 F3 00 00 4F", "51 83 F3 00 05 4A", "51 83 F3 00 00 4F",
                                              "51 83 F3 00 05 4A", "51 83 F3 00 09 46"}));
    EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "lock"), 1);
}

// A good fragment does not reset the NACK count: one refusal before "ab" and three after it make
// four. That is five writes, the final empty fragment is never asked for, and the partial text is
// not handed out.
TEST_F(UsbMessageLayerTest, TheFourthNackEndsTheCapabilityRead) {
    Script({kNack, CapabilityFragment(0, "ab"), kNack, kNack, kNack, CapabilityFragment(0, "")});
    std::string text;
    EXPECT_EQ(engine.GetCapabilityString(text), eMONERR_DDC_CAPABILITY_REPLY_MISMATCH);
    EXPECT_EQ(text, "");
    EXPECT_EQ(harness.display.written.size(), 5u);
}

// A packet carries at most 124 table bytes, so 250 split into 124, 124 and 2. Five bytes in front
// and a checksum behind make a full packet 130 bytes long. Its length byte FF is 0x80 plus 127,
// which is three command bytes and 124 of data.
TEST_F(UsbMessageLayerTest, ByteTableGoesOutInFullPacketsAndARest) {
    std::vector<std::uint8_t> table(250);
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(engine.SendLUTTable(table.data(), table.size()), 0u);
    const auto& packets = harness.display.written;
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].size(), 130u);
    EXPECT_EQ(Hex(Bytes(packets[0].begin(), packets[0].begin() + 6)), "51 FF 03 E6 01 00");
    // Byte 5 is the first data byte; as the table holds its own indices, 124 shows that nothing
    // was skipped or repeated between packets.
    EXPECT_EQ(packets[1][5], 124);
    EXPECT_EQ(Hex(packets[2]), "51 85 03 E6 01 F8 F9 " + Hex({static_cast<std::uint8_t>(
                                                           0x51 ^ 0x85 ^ 0x03 ^ 0xE6 ^ 0x01 ^ 0xF8 ^ 0xF9)}));
    for (const Bytes& packet : packets) {
        std::uint8_t sum = 0;
        // Stops one short of the end, as the last byte is the checksum being compared.
        for (std::size_t i = 0; i + 1 < packet.size(); ++i) {
            sum ^= packet[i];
        }
        EXPECT_EQ(sum, packet.back()) << "plain XOR, without the address seed";
    }
    // Every packet is preceded by 50 ms; a full one is followed by 13 ms, the two-byte rest by
    // only 800 us.
    EXPECT_EQ(harness.Only("sleep"), (Strings{"50ms", "13ms", "50ms", "13ms", "50ms", "800us"}));
    EXPECT_EQ(std::count(harness.events.begin(), harness.events.end(), "lock"), 1) << "one lock for the table";
}

// 124 data bytes hold 62 words, so 63 words leave one for a second packet. The fifth byte is 02
// for words where the byte table has 01.
TEST_F(UsbMessageLayerTest, WordTableSendsEachWordHighByteFirst) {
    std::vector<std::uint16_t> table(63, 0x1234);
    table.back() = 0xABCD;
    EXPECT_EQ(engine.SendLUTTable(table.data(), table.size()), 0u);
    const auto& packets = harness.display.written;
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(Hex(Bytes(packets[0].begin(), packets[0].begin() + 7)), "51 FF 03 E6 02 12 34");
    EXPECT_EQ(packets[0].size(), 130u);
    EXPECT_EQ(Hex(Bytes(packets[1].begin(), packets[1].end() - 1)), "51 85 03 E6 02 AB CD");
}

// Table uploads add up NACKs across packets, unlike the per-call limit of four for a set. Five
// packets cost three writes each, and the eleventh NACK falls on write 16.
TEST_F(UsbMessageLayerTest, ElevenNacksOverATableEndTheUpload) {
    std::vector<std::uint8_t> table(124 * 6);
    // Each packet is refused twice before it is taken: no packet alone reaches the limit.
    for (int packet = 0; packet < 6; ++packet) {
        Script({kNack, kNack, kAck});
    }
    EXPECT_EQ(engine.SendLUTTable(table.data(), table.size()), eMONERR_USB_NACK_LIMIT);
    EXPECT_EQ(harness.display.written.size(), 16u) << "5 packets taken after 10 NACKs, the 6th refused once more";
}

// A length of 3 gives 0x80 + 3 + 3 = 0x86, without padding to an even size. A count of zero is a
// success that writes nothing, even with a valid pointer.
TEST_F(UsbMessageLayerTest, TablesAllowOddSizesAndEmptyTablesSendNothing) {
    const std::uint8_t table[] = {1, 2, 3};
    EXPECT_EQ(engine.SendLUTTable(table, 3), 0u);
    EXPECT_EQ(Hex(Bytes(harness.display.written[0].begin(), harness.display.written[0].end() - 1)),
              "51 86 03 E6 01 01 02 03");
    harness.Clear();
    EXPECT_EQ(engine.SendLUTTable(table, 0), 0u);
    EXPECT_TRUE(harness.display.written.empty());
}

// Unlike get and set, this exchange has no 50 ms wait before its write. The text starts after the
// 0xE1 byte; a reply that begins with another code is a mismatch.
TEST_F(UsbMessageLayerTest, IdentificationIsAWriteAndAReadUnderTheLock) {
    Script({Reply({0xE1, 'Z', 'R', 'T'})});
    unsigned char out[32];
    EXPECT_EQ(engine.GetIdentificationString(out), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "ZRT");
    EXPECT_EQ(harness.events,
              (Strings{"lock", "write 51 81 F1 4F", "sleep 40ms", "read 32", "unlock"}));
    Script({Reply({0x02})});
    EXPECT_EQ(engine.GetIdentificationString(out), eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH);
}

// Builds its own harness, because the fixture would already have initialised the engine.
TEST(UsbMessageLayerLifecycleTest, UninitialisedEngineStaysOffTheBus) {
    EngineHarness harness;
    CUSBDDCCI_Engine engine;
    std::uint16_t value = 0;
    const std::uint16_t words[] = {1};
    const std::uint8_t bytes[] = {1};
    EXPECT_EQ(engine.GetProperty(0x10, &value, &value), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.SetProperty(0x10, 1), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.SendLUTTable(words, 1), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.SendLUTTable(bytes, 1), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.SaveCurrentSettings(), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_EQ(engine.UnInitialize(), eMONERR_DDC_NOT_INITIALIZED);
    EXPECT_TRUE(harness.events.empty());

    // Four NACKs exhaust the capability read inside Initialize. The failed start must drop its
    // display reference and leave the engine uninitialised, so that the next Initialize succeeds
    // and only the one after it is refused.
    for (int i = 0; i < 4; ++i) {
        harness.display.Script(kNack);
    }
    EXPECT_EQ(engine.Initialize(), eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED);
    EXPECT_EQ(harness.display.references, 0);
    EXPECT_EQ(engine.Initialize(), 0u);
    EXPECT_EQ(engine.Initialize(), eMONERR_DDC_ALREADY_INITIALIZED);
    EXPECT_EQ(engine.UnInitialize(), 0u);
}

}  // namespace
