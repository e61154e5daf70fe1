/*
 * Drives a simulated monitor in this process with the bytes a DDC/CI host would put on the bus. A
 * test builds a DdcResponder from smallMonitor, writes request frames to address 0x37 and checks
 * the reply bytes; EDID reads go through 0x50, with 0x30 choosing the segment. What a reply does
 * not show is looked up through vcp, tableUpload, saveCount and log. A reply waits in the monitor
 * between write and read, and faults and values last as well, so tests and table rows start from a
 * fresh monitor. Later tests cover faults, waiting time and the USB adapter mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/CapabilityValues.h"
#include "sim/DdcResponder.h"
#include "sim/tests/DdcTestSupport.h"
#include "util/Clock.h"

namespace dmrsim {
namespace {

using test::Bytes;
using test::exchange;
using test::request;
using test::validReply;
using test::xorOf;

// 70 characters: two full fragments and one of 6 bytes.
const std::string kCaps = "(prot(monitor)type(LCD)vcp(04 10 12 14(05 06 08) C9 E6)mccs_ver(2.1))XY";

MonitorModel smallMonitor(bool usbAdapter = false)
{
    MonitorModel m;
    // Each EDID byte equals its own offset, so a byte read back shows where it came from.
    m.edid.assign(128, 0);
    for (int i = 0; i < 128; ++i)
        m.edid[i] = static_cast<std::uint8_t>(i);
    m.capabilities = kCaps;
    // Each row gives a code its current value, maximum and access. 0x14 allows up to 11, but the
    // capability string lists 5, 6 and 8 for it. The extra 5 of 0xF9 is the size of a step: a
    // written 4 reads back as 20.
    m.vcp = {{0x10, {50, 100, VcpAccess::ReadWrite}}, {0x12, {70, 100, VcpAccess::ReadWrite}},
             {0x14, {5, 11, VcpAccess::ReadWrite}},   {0xC9, {0x0102, 0xFFFF, VcpAccess::ReadOnly}},
             {0x04, {0, 1, VcpAccess::WriteOnly}},    {0xE6, {0, 0xFFFF, VcpAccess::ReadWrite}},
             {0xF9, {50, 100, VcpAccess::ReadWrite, 5}}};
    m.usbAdapter = usbAdapter;
    return m;
}

// Looks into the table directly, so checking a value sends no request and leaves a pending reply
// as it is.
std::uint16_t currentOf(const DdcResponder& monitor, std::uint8_t code)
{
    VcpValue v;
    EXPECT_TRUE(monitor.vcp(code, &v));
    return v.current;
}

TEST(DdcResponder, GetVcpFeatureAnswersWithAFramedReply)
{
    DdcResponder monitor(smallMonitor());
    const Bytes req = request({0x01, 0x10});
    // 0x82 is 0x80 plus two payload bytes. The checksum also takes in the address byte 0x6E, which
    // is not in the buffer: 6E ^ 51 ^ 82 ^ 01 ^ 10 = AC.
    ASSERT_EQ(req, (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));
    const Bytes reply = exchange(monitor, req, 11);
    EXPECT_TRUE(validReply(reply));
    // 6E 88 02 rc code type maxH maxL curH curL chk
    EXPECT_EQ(Bytes(reply.begin(), reply.end() - 1), (Bytes{0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 100, 0x00, 50}));
}

TEST(DdcResponder, GetVcpFeatureReportsCodesItCannotRead)
{
    // A code the display lacks and a write-only code are both "unsupported".
    for (std::uint8_t code : {std::uint8_t{0x99}, std::uint8_t{0x04}}) {
        DdcResponder monitor(smallMonitor());
        const Bytes reply = exchange(monitor, request({0x01, code}), 11);
        EXPECT_TRUE(validReply(reply));
        // An unsupported code still gets a complete, valid reply frame; the result in byte 3 is 1
        // instead of 0, and the code is echoed.
        EXPECT_EQ(reply[2], 0x02);
        EXPECT_EQ(reply[3], 0x01) << "code " << int(code);
        EXPECT_EQ(reply[4], code);
    }
}

TEST(DdcResponder, SetVcpFeatureBehavesAsADisplay)
{
    struct Case {
        const char* what;
        std::uint8_t code;
        std::uint16_t value;
        std::uint8_t readCode;
        std::uint16_t expected;
        const char* capabilities = kCaps.c_str();
    };
    // 500 stops at the maximum of 100. With steps of 5, 0xF9 turns 4 into 20 and 20 into 100,
    // while 21 would make 105 and stops at 100. 0x0106 is refused although its low byte 06 is
    // listed. 0x0B is refused by the list but taken when the list is empty, as in the last row.
    const Case cases[] = {
        {"read-write code takes the value", 0x10, 0x0032, 0x10, 0x32},
        {"a value above the maximum is clamped", 0x10, 500, 0x10, 100},
        {"read-only code ignores the write", 0xC9, 0x0200, 0xC9, 0x0102},
        {"unknown code changes nothing", 0x77, 1, 0x10, 50},
        {"a step reads back on the finer scale", 0xF9, 4, 0xF9, 20},
        {"the top step reads back as the maximum", 0xF9, 20, 0xF9, 100},
        {"a step past the top is clamped", 0xF9, 21, 0xF9, 100},
        {"a value that the capability string lists is taken", 0x14, 0x08, 0x14, 0x08},
        {"a value that it does not list is refused", 0x14, 0x0B, 0x14, 0x05},
        {"a listed byte with a high byte is not that value", 0x14, 0x0106, 0x14, 0x05},
        {"a code listed with no values takes any value", 0x14, 0x0B, 0x14, 0x0B, "(type(LCD)vcp(10 14() C9))"},
    };
    for (const Case& c : cases) {
        MonitorModel model = smallMonitor();
        model.capabilities = c.capabilities;
        DdcResponder monitor(model);
        const Bytes req = request({0x03, c.code, static_cast<std::uint8_t>(c.value >> 8),
                                   static_cast<std::uint8_t>(c.value & 0xFF)});
        // The write succeeds on the bus even when the display ignores the Set, so the outcome
        // shows in the table and not in this result.
        EXPECT_EQ(monitor.write(0x37, req.data(), req.size()), kOk) << c.what;
        EXPECT_EQ(currentOf(monitor, c.readCode), c.expected) << c.what;
        // No reply follows a Set on the display's own channel.
        Bytes reply(11);
        std::size_t got = 0;
        monitor.read(0x37, reply.data(), reply.size(), &got);
        // This is the null message: it has no payload, and its checksum starts from 0x50, so 50 ^
        // 6E ^ 80 = BE.
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{0x6E, 0x80, 0xBE})) << c.what;
    }
    EXPECT_EQ(request({0x03, 0x10, 0x00, 0x32}), (Bytes{0x51, 0x84, 0x03, 0x10, 0x00, 0x32, 0x9A}));
}

TEST(CapabilityValues, ListsOnlyTheCodesGivenWithValues)
{
    using Lists = std::map<std::uint8_t, std::vector<std::uint8_t>>;
    // A code without a list, or with an empty one, gets no entry. Codes may stand without spaces,
    // so "1014(0506)DF" is read two digits at a time; the nested "(02)" is left out; and a string
    // cut off inside a list keeps the values read so far.
    const struct {
        const char* caps;
        Lists lists;
    } cases[] = {
        {"(prot(monitor)vcp(10 14(05 06 08) 60(0F 11) C9)mccs_ver(2.1))", {{0x14, {5, 6, 8}}, {0x60, {0x0F, 0x11}}}},
        {"(vcp(1014(0506)DF)type(LCD))", {{0x14, {5, 6}}}},
        {"(vcp(14() 15(01 (02) 03)))", {{0x15, {1, 3}}}},
        {"(type(LCD)cmds(01 02)mccs_ver(2.1))", {}},
        {"(vcp(14(05 06", {{0x14, {5, 6}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapabilityValues::parse(c.caps), c.lists) << c.caps;
}

TEST(DdcResponder, RestoreFactoryDefaultsResetsTheTable)
{
    DdcResponder monitor(smallMonitor());
    const Bytes set = request({0x03, 0x10, 0x00, 0x10});
    monitor.write(0x37, set.data(), set.size());
    ASSERT_EQ(currentOf(monitor, 0x10), 0x10);
    const Bytes restore = request({0x03, 0x04, 0x00, 0x01});
    monitor.write(0x37, restore.data(), restore.size());
    EXPECT_EQ(currentOf(monitor, 0x10), 50);
}

TEST(DdcResponder, RequestsWithABadFrameAreIgnored)
{
    Bytes badChecksum = request({0x03, 0x10, 0x00, 0x05});
    badChecksum.back() ^= 0x01;
    Bytes badLength = request({0x03, 0x10, 0x00, 0x05});
    // The frame has four payload bytes, so 0x84 would be right; 0x85 claims one more. The last
    // request in the loop, a lone 0x51, is too short to hold a length at all.
    badLength[1] = 0x85;
    Bytes wrongSource = request({0x03, 0x10, 0x00, 0x05});
    wrongSource[0] = 0x50;
    for (const Bytes& req : {badChecksum, badLength, wrongSource, Bytes{0x51}}) {
        DdcResponder monitor(smallMonitor());
        // First leave a reply pending: a bad frame must not leave it readable.
        exchange(monitor, request({0x01, 0x10}), 11);
        // A bad frame is still acknowledged on the bus; the display then drops both the frame and
        // the reply that was waiting.
        EXPECT_EQ(monitor.write(0x37, req.data(), req.size()), kOk);
        EXPECT_EQ(currentOf(monitor, 0x10), 50);
        Bytes reply(11);
        monitor.read(0x37, reply.data(), reply.size(), nullptr);
        EXPECT_EQ(reply[1], 0x80) << "a null message, not the old reply";
    }
}

TEST(DdcResponder, CapabilityStringComesInFragmentsAndEndsEmpty)
{
    DdcResponder monitor(smallMonitor());
    std::string text;
    std::uint16_t offset = 0;
    int fragments = 0;
    while (true) {
        const Bytes reply = exchange(
            monitor, request({0xF3, static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)}), 38);
        ASSERT_TRUE(validReply(reply));
        ASSERT_EQ(reply[2], 0xE3);
        EXPECT_EQ(reply[3] << 8 | reply[4], offset) << "the offset is echoed";
        // The length counts the opcode and two offset bytes too. The 70 characters come with
        // lengths 0xA3, 0xA3 and 0x89 (32, 32 and 6), and offset 70 gets 0x83, which leaves 0 and
        // ends the loop.
        const std::size_t data = (reply[1] & 0x7F) - 3u;
        EXPECT_LE(data, 32u);
        if (data == 0) {
            EXPECT_EQ(reply[1], 0x83);
            break;
        }
        text.append(reply.begin() + 5, reply.begin() + 5 + static_cast<std::ptrdiff_t>(data));
        offset = static_cast<std::uint16_t>(offset + data);
        ASSERT_LT(++fragments, 10);
    }
    EXPECT_EQ(text, kCaps);
    EXPECT_EQ(fragments, 3);
}

TEST(DdcResponder, IdentificationAndSaveAndTableUploads)
{
    DdcResponder monitor(smallMonitor());
    const Bytes id = exchange(monitor, request({0xF1}), 32);
    EXPECT_TRUE(validReply(id));
    EXPECT_EQ(id[2], 0xE1);
    EXPECT_EQ(id[3], 8) << "identity bytes from EDID byte 8 on";

    const Bytes save = request({0x0C});
    monitor.write(0x37, save.data(), save.size());
    EXPECT_EQ(monitor.saveCount(), 1);

    // Each Set of 0xE6 adds its value to the upload with the high byte first, so 0x0102 and 0x0304
    // become 1, 2, 3, 4.
    for (std::uint16_t word : {0x0102, 0x0304}) {
        const Bytes set = request({0x03, 0xE6, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
        monitor.write(0x37, set.data(), set.size());
    }
    EXPECT_EQ(monitor.tableUpload(), (Bytes{1, 2, 3, 4}));
}

TEST(DdcResponder, EdidReadsFromTheOffsetWritten)
{
    MonitorModel model = smallMonitor();
    model.edid.resize(384, 0xAB);  // a base block and two extensions
    DdcResponder monitor(model);
    const std::uint8_t offset = 120;
    // One byte written to 0x50 sets the offset. From 120, the first eight bytes are 120 to 127 and
    // the ninth, at 128, belongs to the first extension.
    ASSERT_EQ(monitor.write(0x50, &offset, 1), kOk);
    Bytes block(16);
    ASSERT_EQ(monitor.read(0x50, block.data(), block.size(), nullptr), kOk);
    EXPECT_EQ(block[0], 120);
    EXPECT_EQ(block[7], 127);
    EXPECT_EQ(block[8], 0xAB);

    // Past 256 bytes through the segment pointer; past the end 0xFF.
    const std::uint8_t segment = 1, zero = 0;
    monitor.write(0x30, &segment, 1);
    monitor.write(0x50, &zero, 1);
    ASSERT_EQ(monitor.read(0x50, block.data(), block.size(), nullptr), kOk);
    EXPECT_EQ(block[0], 0xAB);
    // The segment written above is still in force: 256 + 200 = 456 lies past the 384 bytes and
    // gives 0xFF. Back in segment 0, offset 200 would have given 0xAB.
    const std::uint8_t late = 200;
    monitor.write(0x50, &late, 1);
    monitor.read(0x50, block.data(), block.size(), nullptr);
    EXPECT_EQ(block[0], 0xFF);
}

TEST(DdcResponder, OtherAddressesDoNotAnswer)
{
    DdcResponder monitor(smallMonitor());
    const std::uint8_t byte = 0;
    EXPECT_EQ(monitor.write(0x3A, &byte, 1), kErrNoDevice);
    std::uint8_t buffer[4];
    EXPECT_EQ(monitor.read(0x3A, buffer, sizeof buffer, nullptr), kErrNoDevice);
}

TEST(DdcResponder, EmptyTransactionsAreHarmless)
{
    for (bool usbAdapter : {false, true}) {
        DdcResponder monitor(smallMonitor(usbAdapter));
        for (std::uint8_t address : {std::uint8_t{0x37}, std::uint8_t{0x50}}) {
            EXPECT_EQ(monitor.write(address, nullptr, 0), kOk);
            std::size_t received = 1;
            EXPECT_EQ(monitor.read(address, nullptr, 0, &received), kOk);
            EXPECT_EQ(received, 0u);
        }
    }
}

TEST(DdcResponder, LogHoldsEveryFrameWrittenAndRead)
{
    DdcResponder monitor(smallMonitor());
    const Bytes req = request({0x01, 0x12});
    const Bytes reply = exchange(monitor, req, 11);
    const std::vector<FrameRecord> log = monitor.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].address, 0x37);
    EXPECT_EQ(log[0].bytes, req);
    EXPECT_FALSE(log[1].write);
    EXPECT_EQ(log[1].bytes, reply);
    monitor.clearLog();
    EXPECT_TRUE(monitor.log().empty());
}

// Each fault shows itself on one Get VCP Feature exchange and is gone on
// the next when its count was 1.
TEST(DdcResponder, FaultsShowOnceWithCountOne)
{
    // writeResult and readResult are what the two halves of the exchange return; check sees the
    // reply buffer, which starts as zeros and stays so when nothing arrives.
    struct Case {
        FaultKind kind;
        int value;
        int writeResult;
        int readResult;
        std::function<void(const Bytes&)> check;
    };
    // value changes meaning with the kind. For NoAnswer, 0 fails the read and 1 lets it succeed
    // with no data; for BadLength it is the length byte sent, so 0x82 claims two payload bytes and
    // 0xFF claims 127, more than 11 bytes can hold; for WrongOpcode it replaces byte 2.
    const Case cases[] = {
        {FaultKind::NoAnswer, 0, kOk, kErrNoAnswer, [](const Bytes&) {}},
        {FaultKind::NoAnswer, 1, kOk, kOk, [](const Bytes& r) { EXPECT_EQ(r, Bytes(11, 0)) << "nothing came"; }},
        {FaultKind::WriteNak, 0, kErrNoDevice, kOk,
         [](const Bytes& r) { EXPECT_EQ(r[1], 0x80) << "nothing was asked, so a null message"; }},
        {FaultKind::BadChecksum, 0, kOk, kOk,
         [](const Bytes& r) {
             EXPECT_EQ(r[1], 0x88);
             EXPECT_FALSE(validReply(r));
         }},
        {FaultKind::NullMessage, 0, kOk, kOk, [](const Bytes& r) { EXPECT_EQ(Bytes(r.begin(), r.begin() + 3), (Bytes{0x6E, 0x80, 0xBE})); }},
        {FaultKind::BadLength, 0x82, kOk, kOk,
         [](const Bytes& r) {
             EXPECT_EQ(r[1], 0x82);
             EXPECT_TRUE(validReply(r)) << "the short frame's checksum matches";
         }},
        {FaultKind::BadLength, 0xFF, kOk, kOk,
         [](const Bytes& r) {
             EXPECT_EQ(r[1], 0xFF);
             EXPECT_FALSE(validReply(r)) << "claims more than the buffer holds";
         }},
        {FaultKind::WrongOpcode, 0xE3, kOk, kOk,
         [](const Bytes& r) {
             EXPECT_EQ(r[2], 0xE3);
             EXPECT_TRUE(validReply(r));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(faultKindName(c.kind));
        DdcResponder monitor(smallMonitor());
        monitor.addFault({c.kind, 1, c.value});
        const Bytes req = request({0x01, 0x10});
        EXPECT_EQ(monitor.write(0x37, req.data(), req.size()), c.writeResult);
        Bytes reply(11);
        EXPECT_EQ(monitor.read(0x37, reply.data(), reply.size(), nullptr), c.readResult);
        c.check(reply);

        const Bytes good = exchange(monitor, req, 11);
        EXPECT_TRUE(validReply(good));
        EXPECT_EQ(good[9], 50);
        EXPECT_TRUE(monitor.faults().empty());
    }
}

TEST(DdcResponder, CountedAndPermanentFaults)
{
    DdcResponder monitor(smallMonitor());
    monitor.addFault({FaultKind::NullMessage, 2, 0});
    const Bytes req = request({0x01, 0x10});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(exchange(monitor, req, 11)[1], 0x80);
    EXPECT_EQ(exchange(monitor, req, 11)[1], 0x88);

    // A count of -1 is not used up by reads; the fault goes when clearFaults is called. These
    // reads have no request before them, since the fault acts on the read itself.
    monitor.addFault({FaultKind::NoAnswer, -1, 0});
    std::uint8_t buffer[11];
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(monitor.read(0x37, buffer, sizeof buffer, nullptr), kErrNoAnswer);
    monitor.clearFaults();
    EXPECT_EQ(monitor.read(0x37, buffer, sizeof buffer, nullptr), kOk);
}

TEST(DdcResponder, DelayAndLatencyAreSpentOnTheClockUnlessWaitsAreCancelled)
{
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    MonitorModel model = smallMonitor();
    model.latencyMs = 3;
    DdcResponder monitor(model);
    monitor.addFault({FaultKind::Delay, 2, 250});
    exchange(monitor, request({0x01, 0x10}), 11);
    // Latency is spent on the write and again on the read, and the Delay once: 3 + 3 + 250 = 256.
    // The manual clock adds the waits up without sleeping.
    EXPECT_EQ(clock->slept(), std::chrono::milliseconds(3 + 3 + 250));

    monitor.cancelWaits(true);
    EXPECT_TRUE(validReply(exchange(monitor, request({0x01, 0x10}), 11)));
    EXPECT_EQ(clock->slept(), std::chrono::milliseconds(256)) << "neither latency nor the second delay";
    monitor.cancelWaits(false);
    exchange(monitor, request({0x01, 0x10}), 11);
    // Six more and not 256 more: the second Delay was used up by the exchange made while waits
    // were cancelled.
    EXPECT_EQ(clock->slept(), std::chrono::milliseconds(256 + 6));
}

TEST(DdcResponder, KeepsABoundedNumberOfFaults)
{
    DdcResponder monitor(smallMonitor());
    for (std::size_t i = 0; i < kMaxFaults; ++i)
        EXPECT_TRUE(monitor.addFault({FaultKind::NullMessage, 1, 0}));
    EXPECT_FALSE(monitor.addFault({FaultKind::BadChecksum, 1, 0}));
    EXPECT_EQ(monitor.faults().size(), kMaxFaults);
    // Taking one makes room again.
    EXPECT_EQ(exchange(monitor, request({0x01, 0x10}), 11)[1], 0x80);
    EXPECT_TRUE(monitor.addFault({FaultKind::BadChecksum, 1, 0}));
}

TEST(DdcResponder, EndlessCapabilityStringNeverSendsTheEndFragment)
{
    DdcResponder monitor(smallMonitor());
    monitor.addFault({FaultKind::EndlessCapabilities, -1, 0});
    // Offset 70 would normally get the empty fragment with length 0x83. With the fault the length
    // must be above that, so at least one character follows, and byte 5 holds the first one.
    const std::uint16_t pastEnd = static_cast<std::uint16_t>(kCaps.size());
    const Bytes reply = exchange(monitor, request({0xF3, 0x00, static_cast<std::uint8_t>(pastEnd)}), 38);
    EXPECT_TRUE(validReply(reply));
    EXPECT_GT(reply[1], 0x83);
    EXPECT_EQ(reply[5], '(') << "starts over";
}

TEST(DdcResponder, UsbAdapterAcknowledgesSetsWithFiveBytePackets)
{
    DdcResponder monitor(smallMonitor(true));
    std::size_t received = 0;
    // In adapter mode a read after a Set returns a five-byte packet whose byte 2 is 0 for done; on
    // the display's own channel the same read gives a null message.
    const Bytes ack = exchange(monitor, request({0x03, 0x10, 0x00, 0x20}), 5, &received);
    EXPECT_EQ(received, 5u);
    EXPECT_EQ(ack[2], 0x00) << "acknowledged";
    EXPECT_EQ(currentOf(monitor, 0x10), 0x20);

    // A refused Set is not carried out.
    monitor.addFault({FaultKind::AdapterNak, 1, 0});
    const Bytes nak = exchange(monitor, request({0x03, 0x10, 0x00, 0x30}), 5, &received);
    EXPECT_EQ(received, 5u);
    EXPECT_NE(nak[2], 0x00);
    EXPECT_EQ(currentOf(monitor, 0x10), 0x20);

    // Replies come whole: the received count is the packet's length.
    const Bytes get = exchange(monitor, request({0x01, 0x10}), 38, &received);
    EXPECT_EQ(received, 11u);
    EXPECT_TRUE(validReply(get));

    // A NAK stands in for a reply, too.
    monitor.addFault({FaultKind::AdapterNak, 1, 0});
    const Bytes refused = exchange(monitor, request({0x01, 0x10}), 11, &received);
    EXPECT_EQ(received, 5u);
    EXPECT_NE(refused[2], 0x00);
}

// Builds a table packet for code 0xE6. The length counts 0x03, the code, kind and the data, so two
// data bytes give 0x85; 124 give 3 + 124 = 127 and so 0xFF, the same as the full form. The
// checksum starts from 0 and covers the packet itself, without the 0x6E that request() takes in.
Bytes tablePacket(std::uint8_t kind, const Bytes& data, bool full)
{
    Bytes out(5 + data.size() + 1);
    const Bytes head{0x51, static_cast<std::uint8_t>(full ? 0xFF : 0x80 | (3 + data.size())), 0x03, 0xE6, kind};
    std::copy(head.begin(), head.end(), out.begin());
    std::copy(data.begin(), data.end(), out.begin() + 5);
    out.back() = xorOf(out.begin(), out.end() - 1, 0);
    return out;
}

TEST(DdcResponder, UsbAdapterTakesTablePackets)
{
    DdcResponder monitor(smallMonitor(true));
    Bytes full(124);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = static_cast<std::uint8_t>(i);
    std::size_t received = 0;
    const Bytes first = exchange(monitor, tablePacket(1, full, true), 5, &received);
    EXPECT_EQ(received, 5u);
    EXPECT_EQ(first[2], 0x00);
    const Bytes last = exchange(monitor, tablePacket(1, {0xAA, 0xBB}, false), 5, &received);
    EXPECT_EQ(last[2], 0x00);

    Bytes expected = full;
    expected.push_back(0xAA);
    expected.push_back(0xBB);
    EXPECT_EQ(monitor.tableUpload(), expected);

    // A packet with a bad checksum is dropped and not acknowledged.
    Bytes bad = tablePacket(1, {0x01}, false);
    bad.back() ^= 0x10;
    exchange(monitor, bad, 5, &received);
    // Silence and refusal differ: a damaged packet gets no five-byte answer, while the refused one
    // below gets an answer with a non-zero byte 2. Neither adds to the upload.
    EXPECT_NE(received, 5u);
    EXPECT_EQ(monitor.tableUpload().size(), expected.size());

    // A refused packet is not kept.
    monitor.addFault({FaultKind::AdapterNak, 1, 0});
    EXPECT_NE(exchange(monitor, tablePacket(2, {0x12, 0x34}, false), 5)[2], 0x00);
    EXPECT_EQ(monitor.tableUpload().size(), expected.size());
}

TEST(DdcResponder, UsbAdapterRefusesTablePacketsBeyondWhatTheMonitorKeeps)
{
    DdcResponder monitor(smallMonitor(true));
    const Bytes full(124, 0x5A);
    // The division rounds down, so one more packet of 124 bytes would pass kMaxTableUpload. It
    // must be refused whole: the size stays at fit times 124, with no part of it added.
    const std::size_t fit = DdcResponder::kMaxTableUpload / full.size();
    for (std::size_t i = 0; i < fit; ++i)
        ASSERT_EQ(exchange(monitor, tablePacket(1, full, true), 5)[2], 0x00) << i;
    EXPECT_NE(exchange(monitor, tablePacket(1, full, true), 5)[2], 0x00);
    EXPECT_EQ(monitor.tableUpload().size(), fit * full.size());
}

}  // namespace
}  // namespace dmrsim
