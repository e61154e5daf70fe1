// The bridge client against the virtual scaler and controllers: the DDC/CI
// frames on the wire, the version texts and their failure values, the waits,
// the bridge chosen per model, and the bridge lock against a query during an
// update.
#include <chrono>
#include <thread>

#include "Dismora/firmware/BridgeLock.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/tests/BridgeFixture.h"

namespace dmr::fw::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Tests that look at frames clear the host's report list once the client is open, so index 0 of
// writesTo is the first frame of the call under test and not one sent while opening.
class SlaveDevices : public BridgeFixture {
protected:
    // The I2C payloads of write reports to an address (option, address, data).
    std::vector<Bytes> writesTo(std::uint8_t address) const
    {
        std::vector<Bytes> out;
        for (const Bytes& r : host->reports()) {
            // Byte 4 is the request type (3 for a write), byte 5 the data count and byte 8 the
            // address; the data starts at byte 9. Copying only r[5] bytes drops the padding that
            // fills the report up to 65 bytes.
            if (r[4] == 3 && r[8] == address)
                out.emplace_back(r.begin() + 9, r.begin() + 9 + r[5]);
        }
        return out;
    }
};

TEST_F(SlaveDevices, OpeningPicksTheBridgeAndSpeedOfTheModel)
{
    FirmwareModelTables t;
    t.slowBus = {"SLOW", "BOTH"};
    t.bridgeGroupA = {"BOTH"};
    FirmwareModelTables::install(t);
    {
        NXP_Slave_Devices client("OTHER");
        EXPECT_TRUE(client.doesInitI2CPort());
        EXPECT_EQ(bridge->busSpeed(), 400000u);
    }
    {
        NXP_Slave_Devices client("SLOW");
        EXPECT_EQ(bridge->busSpeed(), 100000u);
        EXPECT_EQ(bridge->closeRequests(), 1);  // the previous port was closed first
    }
    NXP_Slave_Devices client("BOTH");  // product 0x9A8A: no such bridge here
    EXPECT_FALSE(client.doesInitI2CPort());
    EXPECT_TRUE(logged("Unable to init I2C port."));
    // Without a port the answer is no value at all, which a caller can tell from the "0.00" that a
    // damaged reply gives.
    EXPECT_EQ(client.getScalerFirmwareVersion(), std::nullopt);
}

TEST_F(SlaveDevices, GetVcpFramesAndValues)
{
    NXP_Slave_Devices client("M");
    host->clear();
    // The getter answers the current value, 300, and not the maximum, 100.
    scaler->setVcp(0x10, 100, 300);
    // Taking the difference leaves out whatever waiting the constructor did.
    const auto before = clock->slept();
    EXPECT_EQ(client.getVCPOperation(0x10), 300);
    EXPECT_EQ(clock->slept() - before, milliseconds(1000));
    // 0x82 is 0x80 plus the two bytes that follow, 0x01 asks for a value and 0x10 is the code. The
    // checksum starts from 0x6E, the write address 0x37 shifted left: 6E^51^82^01^10 = AC.
    EXPECT_EQ(writesTo(0x37).at(0), (Bytes{0x51, 0x82, 0x01, 0x10, 0xAC}));

    scaler->misnameNextReplies(1);
    EXPECT_EQ(client.getVCPOperation(0x10), 300);  // the code is not checked here
    scaler->corruptNextReplies(1);
    // A damaged reply reads as 0, so callers of getVCPOperation cannot tell it from a control that
    // really stands at 0.
    EXPECT_EQ(client.getVCPOperation(0x10), 0);
}

TEST_F(SlaveDevices, SetVcpSendsOneByteAndRefusesLargerValues)
{
    NXP_Slave_Devices client("M");
    host->clear();
    EXPECT_TRUE(client.setVCPOperation(0xF2, 6));
    EXPECT_EQ(writesTo(0x37).at(0), (Bytes{0x51, 0x84, 0x03, 0xF2, 0x00, 0x06, 0x6E ^ 0x51 ^ 0x84 ^ 0x03 ^ 0xF2 ^ 0x06}));
    // The value is refused before anything is sent: the write count below stays at 1 and the
    // scaler keeps the 6.
    EXPECT_FALSE(client.setVCPOperation(0xF2, 0x1234));
    EXPECT_EQ(writesTo(0x37).size(), 1u);
    EXPECT_EQ(scaler->vcp(0xF2).current, 6);
}

TEST_F(SlaveDevices, ScreenLockRejectsAReplyWithAWrongChecksum)
{
    NXP_Slave_Devices client("M");
    client.setScreenLock();
    EXPECT_EQ(client.getScreenLock(), 1);
    scaler->corruptNextReplies(1);
    // Unlike getVCPOperation, this getter has a separate value for a failed read, so a bad reply
    // is not mistaken for a lock state.
    EXPECT_EQ(client.getScreenLock(), NXP_Slave_Devices::kScreenLockUnreadable);
}

TEST_F(SlaveDevices, VersionTextsAndTheirFailureValues)
{
    // Two-byte versions are printed as hex digits, high byte, dot, low byte: 0x0305 becomes
    // "3.05".
    scaler->setVcp(0xC9, 0xFFFF, 0x0305);
    scaler->setVcp(0xCF, 0xFFFF, 0x0102);
    scaler->setVcp(0xCB, 0xFFFF, 0x0042);
    // The replies are laid out differently per chip: 5 and 6 carry one number in the second byte,
    // 7 has major and minor in the second and third, 8 in the first two.
    scaler->setSubChip(5, {0, 7, 0, 0, 0, 0, 0, 0});
    scaler->setSubChip(6, {0, 0x1B, 0, 0, 0, 0, 0, 0});
    scaler->setSubChip(7, {0, 2, 5, 0, 0, 0, 0, 0});
    scaler->setSubChip(8, {3, 9, 0, 0, 0, 0, 0, 0});
    NXP_Slave_Devices client("M");
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> read;
        const char* good;
        const char* bad;
    };
    const std::vector<Case> cases = {
        {"scaler", [&] { return client.getScalerFirmwareVersion(); }, "3.05", "0.00"},
        {"usb scaler", [&] { return client.getUsbScalerFirmwareVersion(); }, "3.05", "0.00"},
        {"resource", [&] { return client.getScalerFirmwareCurrentResourceVersion(); }, "1.02", "ff.ff"},
        {"goshen ridge", [&] { return client.getGoshenRidgeFirmwareVersion(); }, "42", "00"},
        {"led", [&] { return client.getNOVATEKLEDFWCurrentVersion(); }, "7", "-1"},
        {"dsc", [&] { return client.getDSCMSTARFWCurrentVersion(); }, "1b", "ffffffff"},
        {"mic", [&] { return client.getMICMSTARFWCurrentVersion(); }, "2.05", "0.00"},
        {"vision board", [&] { return client.getVisionBoardFWCurrentVersion(); }, "3.09", "0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.read(), std::optional<std::string>(c.good)) << c.name;
        // One damaged reply is enough to bring out the failure value, so these getters do not ask
        // a second time. It is used up by this read, and the next row starts with good replies.
        scaler->corruptNextReplies(1);
        EXPECT_EQ(c.read(), std::optional<std::string>(c.bad)) << c.name;
    }
    // The scaler version does check the code in the reply, unlike getVCPOperation, which accepts a
    // misnamed one.
    scaler->misnameNextReplies(1);
    EXPECT_EQ(client.getScalerFirmwareVersion(), std::optional<std::string>("0.00"));
}

TEST_F(SlaveDevices, SubChipRequestsStartWith50AndCarryTheirChecksum)
{
    NXP_Slave_Devices client("M");
    host->clear();
    const auto before = clock->slept();
    client.getNOVATEKLEDFWCurrentVersion();
    EXPECT_EQ(clock->slept() - before, milliseconds(1000));
    // Only the start byte differs from an ordinary set frame; the checksum still starts from 0x6E:
    // 6E^50^84^03^C9^05 = 75. With chip 8 in place of 5 it becomes 78.
    EXPECT_EQ(writesTo(0x37).at(0), (Bytes{0x50, 0x84, 0x03, 0xC9, 0x00, 0x05, 0x75}));
    client.getVisionBoardFWCurrentVersion();
    EXPECT_EQ(writesTo(0x37).at(1), (Bytes{0x50, 0x84, 0x03, 0xC9, 0x00, 0x08, 0x78}));
}

TEST_F(SlaveDevices, MonitorIdsAndIspAreas)
{
    scaler->setVcp(0xEF, 0xFF, 0x4512);
    scaler->setVcp(0xA1, 0xFFFF, 0x1034);
    scaler->setVcp(0xFB, 0xFFFF, 2);
    NXP_Slave_Devices client("M");
    // The id is the low four bits of the high byte: 0x4512 gives 0x45, then 0x05. The extended id
    // below is the low byte of its value, 0x34 of 0x1034.
    EXPECT_EQ(client.getMonitorId(), 0x05);
    EXPECT_EQ(client.getMonitorExtendId(), 0x34);
    // Five misnamed replies use up the getter's five attempts, so it gives up with 0. With the
    // successful read before, that makes the six requests counted below.
    scaler->misnameNextReplies(5);
    EXPECT_EQ(client.getMonitorExtendId(), 0);
    EXPECT_EQ(scaler->getRequests(0xA1), 6);
    const auto before = clock->slept();
    EXPECT_EQ(client.getAvailableISPArea(), 2);
    EXPECT_EQ(clock->slept() - before, milliseconds(2000));
}

TEST_F(SlaveDevices, PowerDeliveryAndThunderboltVersions)
{
    FirmwareModelTables t;
    t.legacyTiVersion = {"LEGACY"};
    FirmwareModelTables::install(t);
    NXP_Slave_Devices client("M");
    EXPECT_EQ(client.getPDFWCurrentVersion("M"), std::optional<std::string>("0.1.2"));
    // The model passed to the call picks the version format, not the one the client was built
    // with: the same controller reads "0.1.2" or "1.03".
    EXPECT_EQ(client.getPDFWCurrentVersion("LEGACY"), std::optional<std::string>("1.03"));
    EXPECT_EQ(client.getRTKPDFWCurrentVersion(), std::optional<std::string>("1.2.3"));
    EXPECT_EQ(client.getTBTFWCurrentVersion(), std::optional<std::string>("20"));
    // An unreadable controller must not read as a version ("04").
    tbt->setAnswering(false);
    EXPECT_EQ(client.getTBTFWCurrentVersion(), std::optional<std::string>(""));
    rts->setAnswering(false);
    const auto before = clock->slept();
    // This failure costs ten seconds of waiting, and its text is "00", where the Thunderbolt
    // getter gives an empty one.
    EXPECT_EQ(client.getRTKPDFWCurrentVersion(), std::optional<std::string>("00"));
    EXPECT_EQ(clock->slept() - before, milliseconds(10000));
    // This is the bridge's own version, so it still reads with both controllers silent.
    EXPECT_EQ(client.getNXPFWCurrentVersion(), std::optional<std::string>("4.05"));
}

TEST_F(SlaveDevices, ResetAnswersYesEvenWithoutABridge)
{
    bridge->unplug();
    NXP_Slave_Devices client("M");
    EXPECT_FALSE(client.doesInitI2CPort());
    const std::uint8_t reset[] = {'r', 'e', 's', 'e', 't'};
    // A yes therefore does not show that a bridge received the command.
    EXPECT_TRUE(client.ResetI2CCommand(sizeof reset, reset));
    // Here a missing port gives a version text, "0.0.0", and not the empty optional of the scaler
    // getter.
    EXPECT_EQ(client.getPDFWCurrentVersion("M"), std::optional<std::string>("0.0.0"));
}

TEST_F(SlaveDevices, AQueryDuringAnUpdateIsRefusedWithoutTouchingTheBridge)
{
    BridgeLock::Hold update(BridgeLock::Mode::Update);
    NXP_Slave_Devices own("M");  // the update's own thread may reopen
    EXPECT_TRUE(own.doesInitI2CPort());
    // Counted after the update's own client has opened, so that further requests can only come
    // from the query.
    const std::size_t requests = bridge->requestCount();
    // The starting text makes sure that the empty optional checked below was written by the query.
    std::optional<std::string> version = std::string("unset");
    bool refused = false;
    // The query needs its own thread, because the lock lets the holding thread through. The join
    // must come before the checks, which read variables the thread writes.
    std::thread query([&] {
        NXP_Slave_Devices other("M");
        refused = other.refused();
        version = other.getScalerFirmwareVersion();
    });
    query.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(version, std::nullopt);
    EXPECT_EQ(bridge->requestCount(), requests);
    // The refused client has come and gone without ending the update's hold.
    EXPECT_TRUE(BridgeLock::updateRunning());
}

}  // namespace
}  // namespace dmr::fw::test
