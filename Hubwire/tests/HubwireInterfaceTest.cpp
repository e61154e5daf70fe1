// The C interface around the bridge object: its lifecycle, listing and
// opening the Realtek devices, device information, and DDC/CI through the
// bridge's I2C master on both the hub path and the HID path.
#include "Hubwire/tests/HubwireFixture.h"

#include <cstring>

namespace hubwire::test {
namespace {

using ::testing::ElementsAre;

// Each test drives the C functions and then checks the simulated side: vendor mode, recorded
// waits, requests seen. The calls share one state. Init creates the bridge object, OpenDevice
// picks the device that later calls act on, and Deinit drops both, so a test has to begin with
// Init, directly or through openHub or openHid, before a device call can succeed.
class HubwireInterface : public HubwireFixture {};

TEST_F(HubwireInterface, EveryDeviceOperationBeforeInitAnswersNoWithoutTouchingDevices)
{
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint8_t buffer[16] = {};
    char text[64] = {};
    std::uint32_t value = 0;
    std::uint8_t image[300] = {};
    int requests = 0;
    // Both simulated bridges feed the same counter, so the final zero covers the hub path and the
    // HID path together.
    hub->bridge().setRequestObserver([&](const dmrsim::UsbSetup&) { ++requests; });
    hid->bridge().setRequestObserver([&](const dmrsim::UsbSetup&) { ++requests; });

    EXPECT_EQ(AvailableDevices(), 0);
    EXPECT_EQ(ListAvailableDevices(types, locations), 0);
    EXPECT_EQ(OpenDevice(2, kHubLocation), 0);
    EXPECT_EQ(OpenAndGetInfo(text, sizeof text, 0, 2, kHubLocation), 0);
    EXPECT_EQ(RetrieveDeviceInfo(text, sizeof text, &value), 0);
    EXPECT_EQ(CloseDevice(), 0);
    EXPECT_EQ(SetBusSpeed(0x6E, 1, 1), 0);
    EXPECT_EQ(GetfwVersion(), 0);
    EXPECT_EQ(GetLocationID(&value), 0);
    EXPECT_EQ(ReadI2C(0x51, buffer, 4), 0);
    EXPECT_EQ(WriteI2C(0x51, buffer, 4), 0);
    EXPECT_EQ(VendorCmdEnable(1), 0);
    EXPECT_EQ(IsBillboard(), 0);
    // The update functions answer with codes instead of 1 or 0: 10 here means Init has not run,
    // while 11 in the next test means Init has run but no device is open.
    EXPECT_EQ(UpdateHubFw(image, sizeof image, &ProgressLog::record, nullptr), 10u);
    EXPECT_EQ(UpdateScalarFw(image, sizeof image, 0xFE28, 0x1038, 1, 2, 29, 1, nullptr, nullptr), 10u);
    EXPECT_EQ(requests, 0);
}

TEST_F(HubwireInterface, DeviceOperationsWithoutAnOpenDeviceAnswerNo)
{
    ASSERT_EQ(Init(), 1);
    std::uint8_t buffer[16] = {};
    std::uint32_t location = 0;
    std::uint8_t image[300] = {};
    EXPECT_EQ(SetBusSpeed(0x6E, 1, 1), 0);
    EXPECT_EQ(GetfwVersion(), 0);
    EXPECT_EQ(GetLocationID(&location), 0);
    EXPECT_EQ(ReadI2C(0x51, buffer, 4), 0);
    EXPECT_EQ(WriteI2C(0x51, buffer, 4), 0);
    EXPECT_EQ(VendorCmdEnable(1), 0);
    EXPECT_EQ(UpdateHubFw(image, sizeof image, &ProgressLog::record, nullptr), 11u);
    EXPECT_EQ(UpdateScalarFw(image, sizeof image, 0xFE28, 0x1038, 1, 2, 29, 1, nullptr, nullptr), 11u);
    // Closing with nothing open still answers 1 once Init has run; only the missing bridge object
    // made it 0 in the test above.
    EXPECT_EQ(CloseDevice(), 1);
}

TEST_F(HubwireInterface, SecondInitKeepsTheBridgeAndItsOpenDevice)
{
    openHub();
    // The 0 means a bridge already exists. The open device and its vendor mode must survive the
    // call, as the checks below show.
    EXPECT_EQ(Init(), 0);
    std::uint32_t location = 0;
    EXPECT_EQ(GetLocationID(&location), 1);
    EXPECT_EQ(location, kHubLocation);
    EXPECT_TRUE(hub->bridge().vendorMode());
}

TEST_F(HubwireInterface, DeinitClosesTheDeviceAndSwitchesVendorCommandsOff)
{
    openHub();
    ASSERT_TRUE(hub->bridge().vendorMode());
    Deinit();
    EXPECT_FALSE(hub->bridge().vendorMode());
    // Init answers 0 while a bridge exists, so the 1 proves that Deinit really removed it.
    EXPECT_EQ(Init(), 1);
}

TEST_F(HubwireInterface, ListsHidBridgesFirstThenHubsAndBillboards)
{
    dmrsim::VirtualRealtekHub::Config superHub;
    superHub.speed = dmrsim::UsbSpeed::Super;
    superHub.locationId = 0x02100000;
    plug(dmrsim::makeRealtekHub(superHub));
    // The speed stays at the Config default, and the billboard comes out as type 2, just like a
    // high-speed hub. The type alone therefore cannot tell the two apart; IsBillboard can, once
    // the device is open.
    dmrsim::VirtualRealtekHub::Config billboard;
    billboard.deviceClass = 0x11;
    billboard.locationId = 0x03100000;
    plug(dmrsim::makeRealtekHub(billboard));
    ASSERT_EQ(Init(), 1);

    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    ASSERT_EQ(ListAvailableDevices(types, locations), 4);
    // The whole array is compared, so the eight entries after the returned count must still hold
    // their initial zeros.
    EXPECT_THAT(types, ::testing::ElementsAreArray({1u, 2u, 3u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}));
    EXPECT_EQ(locations[0], kHidLocation);
    EXPECT_EQ(locations[1], kHubLocation);
    EXPECT_EQ(locations[2], 0x02100000u);
    EXPECT_EQ(locations[3], 0x03100000u);
    EXPECT_EQ(AvailableDevices(), 4);
}

TEST_F(HubwireInterface, NoRealtekDeviceListsNothingAndLeavesTheArraysAlone)
{
    hub->unplug();
    hid->unplug();
    ASSERT_EQ(Init(), 1);
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES];
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES];
    // A non-zero fill tells an untouched entry from one that was cleared: four 0xA5 bytes read
    // back as 0xA5A5A5A5.
    std::memset(types, 0xA5, sizeof types);
    std::memset(locations, 0xA5, sizeof locations);
    EXPECT_EQ(ListAvailableDevices(types, locations), 0);
    for (int i = 0; i < HUBWIRE_MAX_LISTED_DEVICES; ++i) {
        EXPECT_EQ(types[i], 0xA5A5A5A5u);
        EXPECT_EQ(locations[i], 0xA5A5A5A5u);
    }
}

// Which USB devices a hub-path listing takes, and as what type.
struct ListingCase {
    const char* name;
    std::uint16_t vendorId;
    std::uint8_t deviceClass;
    dmrsim::UsbSpeed speed;
    int expectedType;  // -1: not listed
};

class HubwireListing : public HubwireFixture, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(HubwireListing, TakesRealtekHubsAndBillboardsOnly)
{
    const ListingCase& c = GetParam();
    hub->unplug();
    hid->unplug();
    dmrsim::UsbIdentity id;
    id.vendorId = c.vendorId;
    id.deviceClass = c.deviceClass;
    id.speed = c.speed;
    id.locationId = 0x04100000;
    plug(std::make_shared<dmrsim::VirtualUsbDevice>(id));
    ASSERT_EQ(Init(), 1);
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    const int n = ListAvailableDevices(types, locations);
    // A negative type means the device must be skipped, so only the count is checked; the arrays
    // hold nothing to compare.
    if (c.expectedType < 0) {
        EXPECT_EQ(n, 0);
    } else {
        ASSERT_EQ(n, 1);
        EXPECT_EQ(types[0], static_cast<std::uint32_t>(c.expectedType));
        EXPECT_EQ(locations[0], 0x04100000u);
    }
}

// The vendor must be 0x0BDA and the class 9 or 0x11; after that the speed alone picks the type.
// High gives 2, Super gives 3, Full gives 1, and Low drops the device. The class has no influence
// on the number.
INSTANTIATE_TEST_SUITE_P(
    Devices, HubwireListing,
    ::testing::Values(ListingCase{"HighSpeedHub", 0x0BDA, 9, dmrsim::UsbSpeed::High, 2},
                      ListingCase{"SuperSpeedHub", 0x0BDA, 9, dmrsim::UsbSpeed::Super, 3},
                      ListingCase{"FullSpeedHubIsBillboard", 0x0BDA, 9, dmrsim::UsbSpeed::Full, 1},
                      ListingCase{"LowSpeedHubIsNothing", 0x0BDA, 9, dmrsim::UsbSpeed::Low, -1},
                      ListingCase{"BillboardClassAtHighSpeed", 0x0BDA, 0x11, dmrsim::UsbSpeed::High, 2},
                      ListingCase{"BillboardClassAtFullSpeed", 0x0BDA, 0x11, dmrsim::UsbSpeed::Full, 1},
                      ListingCase{"OtherVendorHub", 0x1234, 9, dmrsim::UsbSpeed::High, -1},
                      ListingCase{"RealtekNonHub", 0x0BDA, 0, dmrsim::UsbSpeed::High, -1}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.name); });

TEST_F(HubwireInterface, ListingEndsAtPositionThirtyAndKeepsToTheCallersTwelveEntries)
{
    // The fixture's own devices would take up positions, so they go first and the counting below
    // starts at 0.
    hid->unplug();
    hub->unplug();
    // Positions 0-27 are foreign devices, 28 and 29 Realtek hubs, 30 and 31 more.
    for (int i = 0; i < 28; ++i) {
        dmrsim::UsbIdentity id;
        id.vendorId = 0x1234;
        plug(std::make_shared<dmrsim::VirtualUsbDevice>(id));
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        dmrsim::VirtualRealtekHub::Config c;
        c.locationId = 0x05000000 + i;
        plug(dmrsim::makeRealtekHub(c));
    }
    ASSERT_EQ(Init(), 1);
    // Four Realtek hubs are plugged in, but only those at positions 28 and 29 are counted; the two
    // at 30 and 31 lie past the end of the scan.
    EXPECT_EQ(AvailableDevices(), 2);

    // Fourteen HID bridges and the two hubs still in range make 16 candidates for 12 entries. The
    // bridges are plugged in after position 31 and still fill the list, so the limit seen above
    // does not keep them out.
    for (int i = 0; i < 14; ++i) {
        dmrsim::VirtualRealtekHidBridge::Config c;
        c.locationId = 0x06000000 + static_cast<std::uint32_t>(i);
        plug(dmrsim::makeRealtekHidBridge(c));
    }
    // The arrays have one entry more than the interface promises to fill. Index 12 acts as a
    // guard: it must stay 0 even though more devices were found than fit.
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES + 1] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES + 1] = {};
    EXPECT_EQ(ListAvailableDevices(types, locations), HUBWIRE_MAX_LISTED_DEVICES);
    EXPECT_EQ(types[HUBWIRE_MAX_LISTED_DEVICES], 0u);
    EXPECT_EQ(locations[HUBWIRE_MAX_LISTED_DEVICES], 0u);
}

TEST_F(HubwireInterface, OpeningAnAbsentLocationRetriesOnceAfterASecondAndLeavesNoDeviceOpen)
{
    // A working device is opened first so that the failed open below can be seen to close it.
    openHub();
    // Drops waits recorded while the hub was being opened, leaving only the retry's wait to
    // compare.
    waits.clear();
    EXPECT_EQ(OpenDevice(2, 0x0F000000), 0);
    EXPECT_THAT(waits, ElementsAre(1000u));
    std::uint32_t location = 0;
    // A failed open does not fall back to the earlier hub: that one is closed, and its vendor
    // commands are switched off.
    EXPECT_EQ(GetLocationID(&location), 0);
    EXPECT_FALSE(hub->bridge().vendorMode());
}

TEST_F(HubwireInterface, OpenRetrySucceedsWhenTheDeviceAppearsDuringTheWait)
{
    ASSERT_EQ(Init(), 1);
    hub->unplug();
    // The device is back before the second try, one second later.
    clock->setAlarmIn(std::chrono::milliseconds(500), [&] { plug(hub); });
    // The first try finds nothing and starts the 1000 ms wait, the alarm plugs the hub back in at
    // 500 ms, and the second try finds it.
    EXPECT_EQ(OpenDevice(2, kHubLocation), 1);
}

TEST_F(HubwireInterface, FullSpeedBillboardIsListedAsHidTypeAndCannotBeOpened)
{
    hub->unplug();
    hid->unplug();
    dmrsim::VirtualRealtekHub::Config c;
    c.speed = dmrsim::UsbSpeed::Full;
    c.deviceClass = 0x11;
    c.locationId = 0x07100000;
    plug(dmrsim::makeRealtekHub(c));
    ASSERT_EQ(Init(), 1);
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    ASSERT_EQ(ListAvailableDevices(types, locations), 1);
    EXPECT_EQ(types[0], HUBWIRE_DEVICE_TYPE_HID);
    // Type 1 comes from the full speed and not from a real HID bridge, so passing the listed pair
    // straight back still fails. Callers cannot take a list entry as proof that the device opens.
    EXPECT_EQ(OpenDevice(types[0], locations[0]), 0);
}

TEST_F(HubwireInterface, IsBillboardAsksTheOpenDevice)
{
    dmrsim::VirtualRealtekHub::Config c;
    c.deviceClass = 0x11;
    c.locationId = 0x08100000;
    plug(dmrsim::makeRealtekHub(c));
    openHub();
    EXPECT_EQ(IsBillboard(), 0);
    // No CloseDevice is needed in between: opening another device replaces the current one, and
    // IsBillboard follows the newest.
    ASSERT_EQ(OpenDevice(2, 0x08100000), 1);
    EXPECT_EQ(IsBillboard(), 1);
    ASSERT_EQ(OpenDevice(HUBWIRE_DEVICE_TYPE_HID, kHidLocation), 1);
    EXPECT_EQ(IsBillboard(), 0);
}

TEST_F(HubwireInterface, RetrieveDeviceInfoWithNoDeviceGivesZeros)
{
    ASSERT_EQ(Init(), 1);
    char text[256];
    // Starts at a value the call would not produce, so the 0 below shows that it was written.
    std::uint32_t superSpeed = 7;
    ASSERT_EQ(RetrieveDeviceInfo(text, sizeof text, &superSpeed), 1);
    // Unlike the calls that talk to a device, this one answers 1 with nothing open. The location
    // is a plain 0 without the 0x prefix, the form that printf's %#x gives for zero.
    EXPECT_STREQ(text, "Hub - USB\\VID_0000&PID_0000&Rev_0000 - Location 0");
    EXPECT_EQ(superSpeed, 0u);
}

// The product ID sits in status bytes 4-5 for a high-speed hub and a HID
// bridge, in bytes 2-3 for a SuperSpeed hub.
struct InfoCase {
    const char* name;
    std::uint32_t type;
    dmrsim::UsbSpeed speed;
    const char* text;
    std::uint32_t superSpeed;
};

class HubwireDeviceInfo : public HubwireFixture, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(HubwireDeviceInfo, DescribesTheOpenDevice)
{
    const InfoCase& c = GetParam();
    dmrsim::VirtualRealtekHub::Config h;
    h.productId = 0x5411;
    h.speed = c.speed;
    h.firmwareVersion = 0x0A1B;
    h.locationId = 0x09100000;
    plug(dmrsim::makeRealtekHub(h));
    ASSERT_EQ(Init(), 1);
    // The HID row opens the fixture's own bridge, so the hub plugged in above does not appear in
    // its text; that is why it expects PID_5450 and Rev_0100.
    ASSERT_EQ(OpenDevice(c.type, c.type == 1 ? kHidLocation : 0x09100000), 1);
    char text[256];
    std::uint32_t superSpeed = 7;
    ASSERT_EQ(RetrieveDeviceInfo(text, sizeof text, &superSpeed), 1);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(superSpeed, c.superSpeed);
}

// The revision is four lower-case hex digits (0x0A1B becomes 0a1b), and the location is not
// padded, so 0x09100000 prints as 0x9100000. The SuperSpeed flag is 1 only for the type 3 row.
INSTANTIATE_TEST_SUITE_P(
    Devices, HubwireDeviceInfo,
    ::testing::Values(
        InfoCase{"HighSpeedHub", 2, dmrsim::UsbSpeed::High, "Hub - USB\\VID_0BDA&PID_5411&Rev_0a1b - Location 0x9100000", 0},
        InfoCase{"SuperSpeedHub", 3, dmrsim::UsbSpeed::Super, "Hub - USB\\VID_0BDA&PID_5411&Rev_0a1b - Location 0x9100000", 1},
        InfoCase{"HidBridge", 1, dmrsim::UsbSpeed::High, "Hub - USB\\VID_0BDA&PID_5450&Rev_0100 - Location 0x1200000", 0}),
    [](const ::testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

TEST_F(HubwireInterface, DescriptionsAreCutToTheCallersBuffer)
{
    openHub();
    char small[10];
    std::memset(small, 'x', sizeof small);
    // Ten bytes hold nine characters and the terminator, which gives "Hub - USB". The SuperSpeed
    // pointer may be null when the caller does not want the flag.
    ASSERT_EQ(RetrieveDeviceInfo(small, sizeof small, nullptr), 1);
    EXPECT_STREQ(small, "Hub - USB");
    // The third argument is the number printed after "Hub". It takes up two characters, so the cut
    // falls earlier in the text.
    ASSERT_EQ(OpenAndGetInfo(small, sizeof small, 3, 2, kHubLocation), 1);
    EXPECT_STREQ(small, "Hub 3 - U");
    // Cutting the text does not count as a failed open: the device stays open and answers.
    EXPECT_EQ(GetfwVersion(), 0x0100);
}

// The DDC/CI road the firmware service takes: Get VCP Feature for
// brightness through the bridge's I2C master, on either path.
class HubwireDdc : public HubwireFixture, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(HubwireDdc, ReadsAVcpValueThroughTheBridge)
{
    ASSERT_EQ(Init(), 1);
    const std::uint32_t type = GetParam();
    ASSERT_EQ(OpenDevice(type, type == 1 ? kHidLocation : kHubLocation), 1);
    ASSERT_EQ(VendorCmdEnable(1), 1);
    ASSERT_EQ(SetBusSpeed(0x6E, 1, 1), 1);
    // The length byte 0x82 is 0x80 plus two payload bytes: opcode 0x01 and the VCP code. The
    // checksum also covers 0x6E and 0x51, which are missing from the buffer because they go in
    // through SetBusSpeed and WriteI2C.
    const std::uint8_t request[4] = {0x82, 0x01, kBrightness,
                                     static_cast<std::uint8_t>(0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ kBrightness)};
    ASSERT_EQ(WriteI2C(0x51, request, sizeof request), 1);
    std::uint8_t reply[11] = {};
    ASSERT_EQ(ReadI2C(0x51, reply, sizeof reply), 1);
    EXPECT_EQ(reply[0], 0x6E);
    EXPECT_EQ(reply[4], kBrightness);
    // Bytes 8 and 9 carry the current value, high byte first: 0x01 and 0x23 make 0x0123.
    EXPECT_EQ((reply[8] << 8) | reply[9], 0x0123);
}

INSTANTIATE_TEST_SUITE_P(Paths, HubwireDdc, ::testing::Values(2u, 1u),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                             return std::string(info.param == 1 ? "Hid" : "Hub");
                         });

TEST_F(HubwireInterface, I2cRequestsFailWhenVendorCommandsAreOff)
{
    openHub();
    // The device stays open here, so the refusal below comes from the vendor switch alone, and
    // switching it on again is enough to recover.
    ASSERT_EQ(VendorCmdEnable(0), 1);
    EXPECT_EQ(SetBusSpeed(0x6E, 1, 1), 0);
    ASSERT_EQ(VendorCmdEnable(1), 1);
    EXPECT_EQ(SetBusSpeed(0x6E, 1, 1), 1);
}

TEST_F(HubwireInterface, HidReportsRefuseLengthsTheyCannotCarry)
{
    openHid();
    ASSERT_EQ(SetBusSpeed(0x94, 1, 3), 1);
    // Larger than any length passed below, so even the refused reads could not run past it.
    std::uint8_t data[200] = {};
    EXPECT_EQ(WriteI2C(0x70, data, 129), 0);
    EXPECT_EQ(WriteI2C(0x70, data, -1), 0);
    EXPECT_EQ(ReadI2C(0x6F, data, 193), 0);
    // 192 is the largest read a report carries, one below the refused 193. Its success also shows
    // that the refusals left the bridge usable.
    EXPECT_EQ(ReadI2C(0x6F, data, 192), 1);
}

TEST_F(HubwireInterface, UnpluggedDeviceFailsItsRequests)
{
    openHub();
    ASSERT_EQ(SetBusSpeed(0x6E, 1, 1), 1);
    // The device is never closed, so the calls below still have one open and must report the
    // failed transfer themselves.
    hub->unplug();
    std::uint8_t reply[11] = {};
    EXPECT_EQ(ReadI2C(0x51, reply, sizeof reply), 0);
    EXPECT_EQ(GetfwVersion(), 0);
}

}  // namespace
}  // namespace hubwire::test
