// The virtual backend of the USB host: the world's devices by key, requests
// that reach them, stale handles after a device left, and what a host says
// when the virtual backend runs without a world.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "platform/usb/SimUsbHost.h"
#include "platform/usb/UsbHost.h"
#include "sim/World.h"
#include "sim/tests/NoWorld.h"
#include "sim/usb/VirtualRealtekHidBridge.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "util/Clock.h"

namespace dmr {
namespace {

// The hub is plugged first and the bridge second, and the tests rely on that order when they take
// usb[0] to be the hub.
class SimUsbHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_shared<dmrsim::World>();
        hub = dmrsim::makeRealtekHub({});
        bridge = dmrsim::makeRealtekHidBridge({});
        world->usb().plug(hub);
        world->usb().plug(bridge);
        dmrsim::installInProcess(world);
        std::string error;
        host = std::make_shared<SimUsbHost>(dmrsim::WorldAccess::connect(&error));
    }
    // The installed world is shared by the process; left in place it could be found by the last
    // test, which needs none.
    void TearDown() override { dmrsim::installInProcess(nullptr); }

    std::shared_ptr<dmrsim::World> world;
    std::shared_ptr<dmrsim::VirtualRealtekHub> hub;
    std::shared_ptr<dmrsim::VirtualRealtekHidBridge> bridge;
    std::shared_ptr<SimUsbHost> host;
};

TEST_F(SimUsbHostTest, ListsTheWorldsDevicesAndReachesThemByKey)
{
    const auto usb = host->usbDevices();
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_EQ(usb[0].vendorId, 0x0BDA);
    // Bus 1 in the top byte and port 1 in the next nibble; the bridge on port 2 gives 0x01200000.
    EXPECT_EQ(usb[0].locationId, 0x01100000u);
    EXPECT_EQ(usb[0].speed, 2);
    const auto hid = host->hidDevices();
    ASSERT_EQ(hid.size(), 1u);
    EXPECT_EQ(hid[0].locationId, 0x01200000u);

    // Vendor-command mode on, then the status block back.
    auto handle = host->openUsb(usb[0]);
    ASSERT_TRUE(handle);
    // The last two bytes, the length, are 0, so no data moves and null is allowed.
    EXPECT_EQ(handle->control({0x40, 0x02, 0x01, 0x00, 0xDA, 0x0B, 0x00, 0x00}, nullptr), 0);
    EXPECT_TRUE(hub->bridge().vendorMode());
    std::uint8_t status[16] = {};
    ASSERT_EQ(handle->control({0xC0, 0x09, 0x00, 0x00, 0x00, 0x00, 16, 0x00}, status), 0);
    EXPECT_EQ(status[0], 0x0B);
    EXPECT_EQ(status[1], 0xDA);

    std::unique_ptr<HidDeviceHandle> hidHandle;
    ASSERT_EQ(host->openHid(hid[0], &hidHandle), 0);
    std::uint8_t report[192] = {0xC0, 0x09, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00};
    // Over HID the request goes out in one report and its answer is fetched with another, so
    // setReport comes before getReport.
    ASSERT_EQ(hidHandle->setReport(report, sizeof report), 0);
    std::uint8_t reply[192] = {};
    ASSERT_EQ(hidHandle->getReport(reply, sizeof reply), 0);
    EXPECT_EQ(reply[0], 0x0B);
}

TEST_F(SimUsbHostTest, AHandleOfAnUnpluggedDeviceFailsEvenAfterItIsBack)
{
    const auto usb = host->usbDevices();
    auto handle = host->openUsb(usb[0]);
    ASSERT_TRUE(handle);
    hub->unplug();
    EXPECT_NE(handle->control({0x40, 0x02, 0x01, 0x00, 0xDA, 0x0B, 0x00, 0x00}, nullptr), 0);
    // usb was listed before the unplug: its key opens nothing while the hub is away and works
    // again, on the last line, once it is back.
    EXPECT_FALSE(host->openUsb(usb[0]));
    world->usb().plug(hub);
    EXPECT_NE(handle->control({0x40, 0x02, 0x01, 0x00, 0xDA, 0x0B, 0x00, 0x00}, nullptr), 0);
    EXPECT_TRUE(host->openUsb(usb[0]));
}

TEST_F(SimUsbHostTest, AHidReadWithNothingToReadWaitsItsTimeOutOnTheClock)
{
    // A manual clock takes the sleep, so the 250 ms are recorded in slept() and the test does not
    // really wait.
    auto clock = std::make_shared<ManualClock>();
    ScopedClock scoped(clock);
    std::unique_ptr<HidDeviceHandle> handle;
    ASSERT_EQ(host->openHid(host->hidDevices().at(0), &handle), 0);
    std::uint8_t report[64] = {};
    // Not 0, so that the check below proves that read wrote it.
    std::size_t received = 99;
    EXPECT_EQ(handle->read(report, sizeof report, 250, &received), 0);
    EXPECT_EQ(received, 0u);
    EXPECT_EQ(clock->slept(), std::chrono::milliseconds(250));
}

TEST(SimUsbHostWithoutWorld, SaysHowToStartOneAndSeesNoDevices)
{
    ::setenv("DISMORA_BACKEND", "sim", 1);
    ::setenv("DISMORA_SIM_SOCKET", "/nonexistent-dismora/sim.sock", 1);
    ::testing::internal::CaptureStderr();
    // Runs while standard error is captured and after both variables are set, since create() picks
    // the backend and reports the lack of a world itself.
    const auto host = UsbHost::create();
    dmrsim::test::expectHowToStartAWorld(::testing::internal::GetCapturedStderr(), "USB devices",
                                         "/nonexistent-dismora/sim.sock");
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->usbDevices().empty());
    EXPECT_TRUE(host->hidDevices().empty());
}

}  // namespace
}  // namespace dmr
