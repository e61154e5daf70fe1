// The bridge's request protocol, byte for byte against the virtual bridge:
// report layout, sequence matching, argument checks, status codes and texts,
// time-outs in virtual time, and the port list's life cycle.
#include <chrono>

#include "Dismora/firmware/NxpI2cWrappers.h"
#include "Dismora/firmware/tests/BridgeFixture.h"

namespace dmr::fw::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// These tests call the transport functions directly, without a client, so each one opens its port
// itself and looks after g_hI2CPort where it uses the NXP_ calls.
class NxpTransport : public BridgeFixture {
protected:
    NxpI2cPort* openInitialised()
    {
        NxpI2cPort* port = I2C_OpenBridge(0);
        EXPECT_NE(port, nullptr);
        I2cPortConfig config;
        config.busSpeed = 100000;
        // The result is the length of the version text, four characters here. This request uses
        // sequence number 0, so the first request of a test carries 1.
        EXPECT_EQ(I2C_InitPort(port, &config), 4);  // "4.05"
        // The NXP_ calls take no port argument and work on this global, so it must be set before
        // the first of them.
        g_hI2CPort = port;
        host->clear();
        return port;
    }
};

TEST_F(NxpTransport, InitialisationReportCarriesSpeedAndAnswersTheVersion)
{
    NxpI2cPort* port = I2C_OpenBridge(0);
    ASSERT_NE(port, nullptr);
    I2cPortConfig config;
    config.busSpeed = 400000;
    EXPECT_EQ(I2C_InitPort(port, &config), 4);
    const Bytes r = host->reports().at(0);
    ASSERT_EQ(r.size(), 65u);
    const Bytes head(r.begin(), r.begin() + 13);
    // After the leading 0x00 come 0x0C, the 12 bytes that count, then sequence 0, the connection
    // id and request 0x01. The speed is little-endian: 80 1A 06 00 is 0x00061A80, or 400000.
    EXPECT_EQ(head, (Bytes{0x00, 0x0C, 0x00, port->connectionId, 0x01, 0x80, 0x1A, 0x06, 0x00, 0, 0, 0, 0}));
    EXPECT_STREQ(I2C_VersionText(port), "4.05");
    EXPECT_EQ(bridge->busSpeed(), 400000u);
    EXPECT_EQ(port->sequence, 1);
    I2C_Close(port);
}

TEST_F(NxpTransport, WriteReportsKeepLengthEightAndCarryTheData)
{
    openInitialised();
    const Bytes data(56, 0xAB);
    // The result is the size of the whole report and not the data count: 9 header bytes plus 56
    // data bytes make 65.
    EXPECT_EQ(NXP_I2CWrite(0x38, data.data(), data.size()), 65);
    const Bytes r = host->reports().at(0);
    // The second byte stays 8 however much data follows; the real count, 56, stands in the sixth
    // byte.
    EXPECT_EQ(Bytes(r.begin(), r.begin() + 9), (Bytes{0x00, 0x08, 0x01, g_hI2CPort->connectionId, 0x03, 56, 0, 0x03, 0x38}));
    EXPECT_EQ(Bytes(r.begin() + 9, r.end()), data);
}

TEST_F(NxpTransport, CountsAndAddressesOutOfRangeNeverReachTheBus)
{
    openInitialised();
    std::uint8_t buffer[64] = {};
    struct Case {
        const char* name;
        std::int32_t result;
        std::function<std::int32_t()> call;
    };
    // The limits follow from the report sizes: 65 - 9 leaves 56 bytes to write, and a 64-byte
    // reply less its 4-byte header leaves 60 to read. Addresses have seven bits, so 0x80 is the
    // first one refused.
    const std::vector<Case> cases = {
        {"write 56", 65, [&] { return NXP_I2CWrite(0x38, buffer, 56); }},
        {"write 57", kNxpBadParameters, [&] { return NXP_I2CWrite(0x38, buffer, 57); }},
        {"read 60", 60, [&] { return NXP_I2CRead(0x38, buffer, 60); }},
        {"read 61", kNxpBadParameters, [&] { return NXP_I2CRead(0x38, buffer, 61); }},
        {"address 0x80", kNxpBadParameters, [&] { return NXP_I2CWrite(0x80, buffer, 1); }},
        {"missing data", kNxpBadParameters, [&] { return I2C_WriteData(g_hI2CPort, 0x38, nullptr, 2, 3); }},
        {"write-read 57", kNxpBadParameters, [&] { return NXP_I2CWriteThenRead(0x56, buffer, 57, buffer, 1); }},
    };
    for (const Case& c : cases) {
        host->clear();
        EXPECT_EQ(c.call(), c.result) << c.name;
        // Bad arguments must be caught before sending, so a report is expected exactly for the
        // rows that succeed.
        EXPECT_EQ(host->reports().empty(), c.result == kNxpBadParameters) << c.name;
    }
}

TEST_F(NxpTransport, RepliesToEarlierWritesArePassedOverBySequenceNumber)
{
    openInitialised();
    const std::uint8_t reg[] = {0x06};
    for (int i = 0; i < 5; ++i)
        NXP_I2CWrite(0x38, reg, 1);  // five replies left unread
    std::uint8_t buffer[5] = {};
    // Initialisation took number 0 and the writes 1 to 5, so this read is number 6 and has to skip
    // five waiting replies. They are already queued, which is why no time passes.
    EXPECT_EQ(I2C_ReadData(g_hI2CPort, 0x38, buffer, 5, 0x0B), 5);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(clock->slept(), std::chrono::nanoseconds(0));
}

TEST_F(NxpTransport, SequenceNumbersWrapAndStillMatch)
{
    NxpI2cPort* port = openInitialised();
    std::uint8_t b[2] = {};
    for (int i = 0; i < 300; ++i) {
        // The read overwrites the buffer, so the register number has to be put back on each turn.
        b[0] = 0x06;
        ASSERT_EQ(NXP_I2CReadRegister(0x38, b, 2), 2) << i;
    }
    // Each turn sends a write and a read, 600 requests after the initialisation. The counter is
    // one byte: 601 - 512 = 89, after wrapping twice.
    EXPECT_EQ(port->sequence, static_cast<std::uint8_t>(1 + 600));
}

TEST_F(NxpTransport, StatusAndSilenceBecomeCodesAndTexts)
{
    NxpI2cPort* port = openInitialised();
    std::uint8_t b[4] = {};
    // Nothing at 0x20: the bridge reports no acknowledgement.
    EXPECT_EQ(NXP_I2CRead(0x20, b, 1), -20);
    EXPECT_EQ(I2C_ErrorText(port), L"No acknowdlegement received from slave address");
    tps->setAnswering(false);
    EXPECT_EQ(NXP_I2CRead(0x38, b, 1), -18);
    EXPECT_EQ(I2C_ErrorText(port), L"Transfer aborted due to NAK");

    bridge->failRequest(4, 1);
    EXPECT_EQ(NXP_I2CRead(0x38, b, 1), -17);
    EXPECT_EQ(I2C_ErrorText(port), L"Fatal error happend");
    bridge->failRequest(4, 9);
    EXPECT_EQ(NXP_I2CRead(0x38, b, 1), -25);
    EXPECT_EQ(I2C_ErrorText(port), L"Firmware error.");

    bridge->setSilent(true);
    const auto before = clock->slept();
    EXPECT_EQ(NXP_I2CRead(0x38, b, 1), kNxpTimeout);
    // A silent bridge sends no status, so the code comes from the transport itself after half a
    // second of virtual time.
    EXPECT_EQ(clock->slept() - before, std::chrono::milliseconds(500));
    EXPECT_EQ(I2C_ErrorText(port), L"Transaction timed out.");
}

TEST_F(NxpTransport, AnUnpluggedBridgeFailsEveryRequest)
{
    openInitialised();
    bridge->unplug();
    std::uint8_t b[2] = {};
    // Only the sign is fixed here; callers should test for a negative result and not for one
    // particular code.
    EXPECT_LT(NXP_I2CRead(0x38, b, 1), 0);
    EXPECT_LT(NXP_I2CWrite(0x38, b, 1), 0);
}

TEST_F(NxpTransport, ClosingTheLastPortShutsTheLibraryDownAndForgetsTheHandle)
{
    NxpI2cPort* port = openInitialised();
    EXPECT_EQ(host->open, 1);
    EXPECT_EQ(I2C_Close(port), 0);
    g_hI2CPort = nullptr;
    EXPECT_EQ(host->open, 0);
    EXPECT_EQ(host->exits, 1);
    EXPECT_EQ(bridge->closeRequests(), 1);
    // The same pointer is handed in again after the port has gone, and it has to be recognised as
    // no longer belonging to an open port.
    EXPECT_EQ(I2C_Close(port), kNxpBadHandle);
}

TEST_F(NxpTransport, AFailedCloseStillClosesTheDevice)
{
    NxpI2cPort* port = openInitialised();
    bridge->setSilent(true);
    // The close request gets no reply, yet the caller still sees 0; the failure, -32, shows only
    // in the log, and the device is closed all the same.
    EXPECT_EQ(I2C_Close(port), 0);
    g_hI2CPort = nullptr;
    EXPECT_TRUE(logged("I2C_Close :   Res = -32"));
    EXPECT_EQ(host->open, 0);
}

TEST_F(NxpTransport, ReadsWithoutAPortLogAndTouchNothing)
{
    std::uint8_t b[2] = {0xAA, 0xBB};
    // Without a port a read answers 0 and clears the first byte, while a write answers an error
    // code. A caller that looks only for negative results will not notice the failed read.
    EXPECT_EQ(NXP_I2CRead(0x38, b, 2), 0);
    EXPECT_EQ(b[0], 0);
    EXPECT_TRUE(logged("Handle g_hI2CPort is null"));
    EXPECT_EQ(NXP_I2CWrite(0x38, b, 1), kNxpBadHandle);
    EXPECT_TRUE(host->reports().empty());
}

TEST_F(NxpTransport, AFullVersionPayloadIsCopiedWithinItsBounds)
{
    bridge->setFirmwareVersion(std::string(80, 'V'));
    NxpI2cPort* port = I2C_OpenBridge(0);
    I2cPortConfig config;
    // Of the 80 characters only 60 fit in a reply after its header. Building a string from the
    // text below also needs a terminator after the sixtieth.
    EXPECT_EQ(I2C_InitPort(port, &config), 60);
    EXPECT_EQ(std::string(I2C_VersionText(port)), std::string(60, 'V'));
    I2C_Close(port);
}

TEST_F(NxpTransport, TheVendorInterfaceFoundLastIsOpened)
{
    dmrsim::VirtualNxpBridge::Config other;
    other.usagePage = 0x0001;
    world->usb().plug(dmrsim::makeNxpBridge(other));
    // This bridge has the same settings as the fixture's own and is plugged in later, so the
    // search has to go on past the first match.
    auto second = dmrsim::makeNxpBridge({});
    world->usb().plug(second);
    NxpI2cPort* port = I2C_OpenBridge(0);
    I2cPortConfig config;
    I2C_InitPort(port, &config);
    EXPECT_TRUE(second->initialised());
    EXPECT_FALSE(bridge->initialised());
    I2C_Close(port);
}

TEST_F(NxpTransport, ProductGroupsOpenTheirProductIds)
{
    EXPECT_EQ(nxpProductId(0), 0x9A39);
    EXPECT_EQ(nxpProductId(1), 0x9A8A);
    EXPECT_EQ(nxpProductId(2), 0x9C00);
    EXPECT_EQ(I2C_OpenBridge(1), nullptr);  // only a 0x9A39 bridge is plugged in
}

TEST(NxpReplyParsing, MatchesBySequenceAndBoundsThePayload)
{
    // A reply holds its length, the sequence number, an unused zero here, and the status. The
    // length includes these four bytes, so 10 means a payload of 6.
    const std::uint8_t ok[64] = {10, 7, 0, 0};
    // Starts at 1 so that the 0 expected below must have been written by the parser.
    std::int32_t result = 1;
    std::size_t n = 0;
    EXPECT_TRUE(I2C_ParseReply(ok, 64, 7, &result, &n));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(n, 6u);
    EXPECT_FALSE(I2C_ParseReply(ok, 64, 8, &result, &n));
    const std::uint8_t nak[64] = {4, 7, 0, 2};
    EXPECT_TRUE(I2C_ParseReply(nak, 64, 7, &result, &n));
    EXPECT_EQ(result, -18);
    // The length byte claims 255, but only 8 bytes were received, so the payload is cut to 8 - 4 =
    // 4.
    const std::uint8_t huge[8] = {0xFF, 7, 0, 0};
    EXPECT_TRUE(I2C_ParseReply(huge, 8, 7, &result, &n));
    EXPECT_EQ(n, 4u);
    // A length below the header size must give 0; a plain unsigned 2 - 4 would wrap to a huge
    // count.
    const std::uint8_t shortLength[64] = {2, 7, 0, 0};
    EXPECT_TRUE(I2C_ParseReply(shortLength, 64, 7, &result, &n));
    EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace dmr::fw::test
