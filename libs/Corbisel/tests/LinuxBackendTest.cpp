/*
 * Runs the Linux backend against a temporary sysfs tree and a scripted I2C bus, so no display or
 * device node is needed. The fixture writes connector folders, then hands the backend their paths,
 * the fake bus's opener and a report sink. Most tests initialise a manager, take a display by
 * connector id, queue replies and compare the results with the recorded transactions. Replies must
 * be queued before the call that reads them. The last tests leave the fixture aside and check the
 * environment defaults, the real device opener and the parsing of monitor names.
 */
#include "libs/Corbisel/src/BackendBuses.h"
#include "libs/Corbisel/src/DisplayManager.h"
#include "libs/Corbisel/src/I2cDevNode.h"
#include "libs/Corbisel/src/LinuxBackend.h"

#include "FakeI2cBus.h"
#include "TestData.h"
#include "platform/core/tests/TempTree.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace Corbisel;

namespace {

constexpr unsigned kMonitorId = 71;   // card0-DP-1, EDID in sysfs, DDC on i2c-5
constexpr unsigned kPanelId = 80;     // card0-eDP-1, no EDID file, DDC on i2c-7
constexpr unsigned kNoBusId = 95;     // card0-HDMI-A-2, no DDC channel

// A read request for feature 0x10. The last byte is the XOR of the rest and the write address 0x6E
// (0x37 shifted left): 6E^51^82^01^10 = AC.
const std::vector<byte> kGetBrightness = {0x51, 0x82, 0x01, 0x10, 0xAC};
// Carries maximum 0x0064 (100) and current 0x0032 (50), high byte first.
const std::vector<byte> kBrightnessReply = {0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0x00};

// A DRM class folder and a device folder as a machine with three connected
// connectors and a few that must be ignored would show them.
class LinuxBackendTest : public ::testing::Test {
protected:
    // Builds the tree before the manager, whose factory captures this and calls options() to reach
    // the tree, the bus and the report list.
    void SetUp() override
    {
        monitorEdid = edidNamed("DELL U2413");
        ASSERT_FALSE(monitorEdid.empty());
        connector("card0-DP-1", "connected", "71", std::string(monitorEdid.begin(), monitorEdid.end()));
        // The link's target does not exist in the tree, so the bus number can be had only from the
        // link itself, not by following it.
        std::filesystem::create_symlink("../../i2c-5", tree.path("drm/card0-DP-1/ddc"));
        connector("card0-eDP-1", "connected", "80", "");
        // The other way a connector shows its bus: an i2c-7 folder inside its own folder instead
        // of a ddc link.
        std::filesystem::create_directories(tree.path("drm/card0-eDP-1/i2c-7"));
        connector("card0-HDMI-A-1", "disconnected", "90", "");
        connector("card0-HDMI-A-2", "connected", "95", std::string(monitorEdid.begin(), monitorEdid.end()));
        connector("card1-DP-3", "connected", "", "");  // no connector_id: not addressable
        // A card's own folder has no status file and must not be taken for a connector.
        tree.writeFile("drm/card0/dev", "226:0\n");
        // Empty files are enough: the fake opener never touches them, and the backend's check for
        // a missing node only needs them to exist.
        tree.writeFile("dev/i2c-5", "");
        tree.writeFile("dev/i2c-7", "");
        manager = DisplayManager::create([this](std::unique_ptr<DeviceBackend>* out) {
            *out = std::make_unique<LinuxBackend>(options());
            return kResultOk;
        });
    }

    // Runs before the fixture's members are destroyed, which matters because the backend's report
    // callback points into the fixture.
    void TearDown() override { manager->Release(); }

    // Each call gives fresh options on the same tree, bus and report list, so a second backend
    // built in a test shares them with the manager's.
    LinuxBackend::Options options()
    {
        return {tree.path("drm"), tree.path("dev"), bus->opener(),
                [this](const std::string& line) { reports.push_back(line); }};
    }

    // An empty id leaves out connector_id altogether, while an empty edid still creates the file
    // with no content.
    void connector(const std::string& name, const std::string& status, const std::string& id,
                   const std::string& edid)
    {
        tree.writeFile("drm/" + name + "/status", status + "\n");
        if (!id.empty())
            tree.writeFile("drm/" + name + "/connector_id", id + "\n");
        tree.writeFile("drm/" + name + "/edid", edid);
    }

    // Initialises the manager again on each call, so the connectors are looked up anew. A test
    // that changes the tree or the bus afterwards therefore acts on a display already found.
    IDisplay* display(unsigned id)
    {
        EXPECT_EQ(manager->Initialize(id, false), kResultOk);
        return manager->GetDisplay(id);
    }

    TempTree tree;
    std::shared_ptr<FakeI2cBus> bus = std::make_shared<FakeI2cBus>();
    std::vector<byte> monitorEdid;
    DisplayManager* manager = nullptr;
    std::vector<std::string> reports;
};

TEST_F(LinuxBackendTest, ConnectedConnectorsBecomeDisplaysKeyedByConnectorId)
{
    ASSERT_EQ(manager->Initialize(kMonitorId, false), kResultOk);
    unsigned count = 0;
    ASSERT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(count, 3u);
    // Room for eight ids where three are expected, so a connector listed by mistake would show up
    // instead of being cut off.
    unsigned ids[8] = {};
    ASSERT_EQ(manager->GetDisplayIDs(ids, 8, &count), kResultOk);
    // The order is by id. By folder name, card0-HDMI-A-2 would come before card0-eDP-1 and give
    // 71, 95, 80.
    EXPECT_EQ(std::vector<unsigned>(ids, ids + count), (std::vector<unsigned>{kMonitorId, kPanelId, kNoBusId}));
    EXPECT_EQ(manager->GetDisplay(90), nullptr) << "a disconnected connector is no display";

    struct Expected {
        unsigned id;
        const char* name;
        int deviceType;
    };
    // The panel has no EDID to take a name from, so it goes by its connector's name without the
    // card prefix. The other two share one EDID and so one name; only the id tells them apart.
    for (const Expected& e : {Expected{kMonitorId, "DELL U2413", kDeviceTypeExternal},
                              Expected{kPanelId, "eDP-1", kDeviceTypeBuiltIn},
                              Expected{kNoBusId, "DELL U2413", kDeviceTypeExternal}}) {
        SCOPED_TRACE(e.id);
        IDisplay* d = manager->GetDisplay(e.id);
        EXPECT_NE(d, nullptr);
        // Skips to the next display rather than ending the test, so one missing display does not
        // hide the results of the others.
        if (d == nullptr)
            continue;
        IDisplayInfo* info = d->GetDisplayInfo();
        char name[128] = {};
        int type = -1, adapter = -1;
        unsigned id = 0;
        EXPECT_EQ(info->GetDisplayName(name, sizeof name), kResultOk);
        EXPECT_STREQ(name, e.name);
        EXPECT_EQ(info->GetDeviceType(&type), kResultOk);
        EXPECT_EQ(type, e.deviceType);
        EXPECT_EQ(info->GetAdapterID(&adapter), kResultOk);
        EXPECT_EQ(adapter, kNativeAdapterId);
        EXPECT_EQ(info->GetDisplayID(&id), kResultOk);
        EXPECT_EQ(id, e.id);
    }
    char backend[16] = {};
    EXPECT_EQ(manager->GetBackendName(backend, sizeof backend), kResultOk);
    EXPECT_STREQ(backend, "linux");
}

TEST_F(LinuxBackendTest, EachDisplaysBusIsItsConnectorsBus)
{
    // Goes through the bus interface keyed by display id, on a backend of its own, without the
    // display manager.
    const auto buses = busesOf(std::make_unique<LinuxBackend>(options()));
    const std::vector<std::uint8_t> frame = {0x51, 0x82, 0x01, 0x10, 0xAC};
    ASSERT_EQ(buses->write(kMonitorId, 0x37, frame.data(), frame.size()), kResultOk);
    // Only i2c-5 is opened: a transfer for one display leaves the panel's i2c-7 alone.
    EXPECT_EQ(bus->opened, std::vector<std::string>{tree.path("dev/i2c-5")});
    const auto log = bus->transactions();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], (FakeI2cBus::Transaction{true, 0x37, frame}));

    bus->queueReply(0x37, {0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0x00});
    std::uint8_t reply[11] = {};
    std::size_t received = 0;
    ASSERT_EQ(buses->read(kMonitorId, 0x37, reply, sizeof reply, &received), kResultOk);
    EXPECT_EQ(received, 11u);
    // The low byte of the current value, 0x32 = 50, shows that the reply arrives in place and is
    // not shifted.
    EXPECT_EQ(reply[9], 0x32);

    EXPECT_EQ(buses->write(90, 0x37, frame.data(), frame.size()), kErrNoDisplay) << "disconnected";
    EXPECT_EQ(buses->read(99, 0x37, reply, sizeof reply, &received), kErrNoDisplay);
    // Held 11 from the read before, so the failed read must have set it to 0.
    EXPECT_EQ(received, 0u);
}

TEST_F(LinuxBackendTest, EdidComesFromSysfsWithoutTouchingTheBus)
{
    IDisplay* d = display(kMonitorId);
    ASSERT_NE(d, nullptr);
    // GetEDID takes no length, so the buffer must hold a whole 128-byte base block.
    byte edid[128] = {};
    ASSERT_EQ(d->GetDisplayInfo()->GetEDID(edid), kResultOk);
    EXPECT_EQ(std::vector<byte>(edid, edid + 128), std::vector<byte>(monitorEdid.begin(), monitorEdid.begin() + 128));
    // An empty log means that neither the EEPROM nor the DDC address took part in a transfer.
    EXPECT_TRUE(bus->transactions().empty());
}

TEST_F(LinuxBackendTest, EdidFallsBackToTheEepromOnce)
{
    IDisplay* d = display(kPanelId);
    ASSERT_NE(d, nullptr);
    // One reply only: a second trip to the EEPROM would find the queue empty and fail.
    bus->queueReply(kEdidAddress, std::vector<byte>(monitorEdid.begin(), monitorEdid.begin() + 128));
    byte edid[128] = {};
    ASSERT_EQ(d->GetDisplayInfo()->GetEDID(edid), kResultOk);
    EXPECT_EQ(std::vector<byte>(edid, edid + 128), std::vector<byte>(monitorEdid.begin(), monitorEdid.begin() + 128));
    ASSERT_EQ(d->GetDisplayInfo()->GetEDID(edid), kResultOk);
    // The fallback first writes offset 0x00 to set where the EEPROM starts reading, then reads one
    // base block of 128 bytes.
    const std::vector<FakeI2cBus::Transaction> expected = {
        {true, kEdidAddress, {0x00}},
        {false, kEdidAddress, std::vector<byte>(monitorEdid.begin(), monitorEdid.begin() + 128)},
    };
    EXPECT_EQ(bus->transactions(), expected) << "the second read is served from the first";
    EXPECT_EQ(bus->opened, std::vector<std::string>{tree.path("dev/i2c-7")});
}

TEST_F(LinuxBackendTest, EdidFallbackRefusesWhatIsNoBaseBlock)
{
    IDisplay* d = display(kPanelId);
    ASSERT_NE(d, nullptr);
    byte edid[128] = {};
    // The offset write is acknowledged, but the read finds no queued reply. The bus error is
    // turned into kErrNoEdid, as in the two cases below.
    EXPECT_EQ(d->GetDisplayInfo()->GetEDID(edid), kErrNoEdid) << "nothing answered";
    // The transfer itself succeeds here, so it is the content that must be refused: a base block
    // starts with 0x00, not 0xFF.
    bus->queueReply(kEdidAddress, std::vector<byte>(128, 0xFF));
    EXPECT_EQ(d->GetDisplayInfo()->GetEDID(edid), kErrNoEdid) << "an empty bus reads all ones";
    // Now the offset write itself fails, before any read.
    bus->silent.insert(kEdidAddress);
    EXPECT_EQ(d->GetDisplayInfo()->GetEDID(edid), kErrNoEdid) << "no EEPROM acknowledged";
    EXPECT_EQ(display(kNoBusId)->GetDisplayInfo()->GetEDID(edid), kResultOk) << "sysfs needs no bus";
}

TEST_F(LinuxBackendTest, FramesPassToTheDdcAddressByteForByte)
{
    IDisplay* d = display(kMonitorId);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->Write(kDdcCiAddress, kGetBrightness.data(), static_cast<byte>(kGetBrightness.size()), 0), kResultOk);
    bus->queueReply(kDdcCiAddress, kBrightnessReply);
    byte reply[11] = {};
    byte received = 0;
    // The byte count comes back through a single byte, as does the length in WriteRead below.
    ASSERT_EQ(d->Read(kDdcCiAddress, reply, sizeof reply, 0, &received), kResultOk);
    EXPECT_EQ(received, 11);
    EXPECT_EQ(std::vector<byte>(reply, reply + 11), kBrightnessReply);

    // WriteRead: the identification request, then, after the display's reply
    // time on the suite's clock, its 32-byte reply.
    const std::vector<byte> identify = {0x51, 0x81, 0xF1, 0x5F};
    // Five bytes are queued for a 32-byte read. The fake bus fills the other 27 with 0xFF, so the
    // length reported is 32 and not 5.
    bus->queueReply(kDdcCiAddress, {0x6E, 0x83, 0xE1, 0x01, 0x02});
    byte idReply[32] = {};
    byte length = 32;
    auto clock = std::make_shared<dmr::ManualClock>();
    {
        // The wait goes to the manual clock, which adds it up in slept() without really pausing.
        // The scope covers just the one call, so the 40 ms are WriteRead's alone.
        dmr::ScopedClock scope(clock);
        ASSERT_EQ(d->WriteRead(kDdcCiAddress, kDdcCiAddress, identify.data(), idReply, 4, &length, 0), kResultOk);
    }
    EXPECT_EQ(clock->slept(), std::chrono::milliseconds(40));
    EXPECT_EQ(length, 32);
    EXPECT_EQ(idReply[2], 0xE1);

    const std::vector<FakeI2cBus::Transaction> log = bus->transactions();
    // Two writes and two reads: log[0] and log[1] are the brightness exchange, log[2] and log[3]
    // the two halves of WriteRead.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], (FakeI2cBus::Transaction{true, kDdcCiAddress, kGetBrightness}));
    EXPECT_EQ(log[2], (FakeI2cBus::Transaction{true, kDdcCiAddress, identify}));
    EXPECT_EQ(bus->opened, std::vector<std::string>{tree.path("dev/i2c-5")}) << "the device stays open";
}

TEST_F(LinuxBackendTest, TransferFailuresAndBadArgumentsAreReported)
{
    IDisplay* d = display(kMonitorId);
    ASSERT_NE(d, nullptr);
    const byte* frame = kGetBrightness.data();
    byte buffer[11] = {};
    // Starts at a value no successful read here could give, so the 0 below must have been written
    // by the failing call.
    byte received = 99;

    EXPECT_EQ(d->Read(kDdcCiAddress, buffer, sizeof buffer, 0, &received), kErrNoReply);
    EXPECT_EQ(received, 0);
    // 0xA0 lies above 0x7F, the highest 7-bit address; it is 0x50 shifted left, the form that
    // includes the read/write bit.
    EXPECT_EQ(d->Write(0xA0, frame, 5, 0), kErrInvalidArgument) << "8-bit address";
    EXPECT_EQ(d->Write(kDdcCiAddress, nullptr, 5, 0), kErrInvalidArgument);
    EXPECT_EQ(d->Write(kDdcCiAddress, frame, 0, 0), kErrInvalidArgument);
    EXPECT_EQ(d->Read(kDdcCiAddress, nullptr, 11, 0, &received), kErrInvalidArgument);
    EXPECT_EQ(d->WriteRead(kDdcCiAddress, kDdcCiAddress, frame, buffer, 5, nullptr, 0), kErrInvalidArgument);

    bus->silent.insert(kDdcCiAddress);
    EXPECT_EQ(d->Write(kDdcCiAddress, frame, 5, 0), kErrNoAcknowledge);
    EXPECT_EQ(d->Read(kDdcCiAddress, buffer, sizeof buffer, 0, &received), kErrNoAcknowledge);
    // Goes in as the room in the buffer and comes back as the bytes received, so a failed write
    // half must leave 0.
    byte length = 11;
    EXPECT_EQ(d->WriteRead(kDdcCiAddress, kDdcCiAddress, frame, buffer, 5, &length, 0), kErrNoAcknowledge);
    EXPECT_EQ(length, 0);

    IDisplay* noBus = display(kNoBusId);
    EXPECT_EQ(noBus->Write(kDdcCiAddress, frame, 5, 0), kErrNoBus);
    // Without a DDC channel there is nothing to hold, so even the lock is refused.
    EXPECT_EQ(noBus->Lock(), kErrNoBus);
}

TEST_F(LinuxBackendTest, AMissingI2cDevNodeIsToldOnceNamingTheModule)
{
    ASSERT_EQ(manager->Initialize(kMonitorId, false), kResultOk);
    EXPECT_TRUE(reports.empty()) << "every connector's node is there";
    // Removed after a first start without reports, so the report that follows can come only from
    // the missing node.
    std::filesystem::remove(tree.path("dev/i2c-5"));
    ASSERT_EQ(manager->Initialize(kMonitorId, false), kResultOk);
    // The second start finds the node still missing but adds no further report.
    ASSERT_EQ(manager->Initialize(kMonitorId, false), kResultOk);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(tree.path("dev/i2c-5") + " does not exist"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("i2c-dev kernel module"), std::string::npos) << reports[0];
}

TEST_F(LinuxBackendTest, ANodeTheUserMayNotOpenIsToldOnceNamingTheAccess)
{
    IDisplay* d = display(kMonitorId);
    ASSERT_NE(d, nullptr);
    // Set after the display was found. Starting the manager opens no device, so the refusal first
    // shows at a transfer.
    bus->openResult = kErrPermissionDenied;
    EXPECT_EQ(d->Write(kDdcCiAddress, kGetBrightness.data(), 5, 0), kErrPermissionDenied);
    byte reply[11] = {};
    byte received = 0;
    EXPECT_EQ(d->Read(kDdcCiAddress, reply, sizeof reply, 0, &received), kErrPermissionDenied);
    // Both transfers fail with the error code, but only the first one adds a report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("no access to " + tree.path("dev/i2c-5")), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("read and write access to the i2c-dev devices"), std::string::npos) << reports[0];
}

TEST_F(LinuxBackendTest, ADeviceThatCannotBeOpenedIsRetriedOnTheNextTransfer)
{
    IDisplay* d = display(kMonitorId);
    ASSERT_NE(d, nullptr);
    bus->openResult = kErrPermissionDenied;
    EXPECT_EQ(d->Write(kDdcCiAddress, kGetBrightness.data(), 5, 0), kErrPermissionDenied);
    bus->openResult = kResultOk;
    EXPECT_EQ(d->Write(kDdcCiAddress, kGetBrightness.data(), 5, 0), kResultOk);
    // One refused and one successful attempt: a failed open is not remembered, while an opened
    // device is kept.
    EXPECT_EQ(bus->opened.size(), 2u);
}

TEST_F(LinuxBackendTest, UsbModeFindsNoDisplays)
{
    ASSERT_EQ(manager->Initialize(kMonitorId, true), kResultOk);
    // Starts at 9 so that the 0 must have been written by the call.
    unsigned count = 9;
    ASSERT_EQ(manager->EnumerateDisplayDevices(&count), kResultOk);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(manager->IsUSBMode());
}

TEST(LinuxBackendDefaults, EnvironmentRedirectsSysfsAndDevices)
{
    TempTree tree;
    tree.writeFile("drm/card0-DP-1/status", "connected\n");
    tree.writeFile("drm/card0-DP-1/connector_id", "71\n");
    std::filesystem::create_directories(tree.path("drm/card0-DP-1/i2c-4"));
    tree.writeFile("dev/i2c-4", "not a device node");
    // Both variables must be set before defaultOptions() is called below, since that is where the
    // paths are taken from.
    tree.setEnv("DISMORA_SYSFS_DRM", tree.path("drm").c_str());
    tree.setEnv("DISMORA_DEV_ROOT", tree.path("dev").c_str());

    // Uses the default opener rather than the fake bus, so the write below really meets the file
    // in the tree.
    LinuxBackend backend(LinuxBackend::defaultOptions());
    std::vector<DisplayRecord> records;
    ASSERT_EQ(backend.enumerate(false, &records), kResultOk);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, 71u);
    // The node exists but is an ordinary file: no frame may be written into it.
    EXPECT_EQ(records[0].channel->write(kDdcCiAddress, kGetBrightness.data(), 5), kErrNoBus);
    std::ifstream in(tree.path("dev/i2c-4"));
    std::string content;
    std::getline(in, content);
    // The five frame bytes, had they been written at the start of the file, would have replaced
    // "not a".
    EXPECT_EQ(content, "not a device node");
}

// A missing path, an ordinary file and a folder all give the same kErrNoBus, and the output
// pointer stays null.
TEST(I2cDevNode, OpensOnlyCharacterDevices)
{
    TempTree tree;
    tree.writeFile("regular", "x");
    std::unique_ptr<I2cDevice> device;
    EXPECT_EQ(I2cDevNode::open(tree.path("missing"), &device), kErrNoBus);
    EXPECT_EQ(I2cDevNode::open(tree.path("regular"), &device), kErrNoBus);
    EXPECT_EQ(I2cDevNode::open(tree.root(), &device), kErrNoBus);
    EXPECT_EQ(device, nullptr);
}

TEST(LinuxBackendMonitorName, MatchesTheNameOfEveryRealEdid)
{
    const nlohmann::json edids = loadEdids();
    ASSERT_TRUE(edids.is_array());
    for (const auto& entry : edids) {
        SCOPED_TRACE(entry["source_path"].get<std::string>());
        // The descriptor's text as edid-decode shows it, blanks before the line feed included.
        const nlohmann::json& name = entry["name"];
        // An EDID without a name descriptor has no string in the test data and must give an empty
        // name.
        EXPECT_EQ(LinuxBackend::monitorName(fromHex(entry["hex"].get<std::string>())),
                  name.is_string() ? name.get<std::string>() : std::string());
    }
    // One byte short of a base block, so it must be turned down by its length before any
    // descriptor is read.
    EXPECT_EQ(LinuxBackend::monitorName(std::vector<std::uint8_t>(127, 0)), "") << "short EDID";
}

}  // namespace
