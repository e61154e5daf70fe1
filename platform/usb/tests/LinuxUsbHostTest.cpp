// USB location IDs on Linux: built the same way from a libusb device's port
// path and from a hidraw node's sysfs folder, so that a device is found again
// by location after it re-enumerates on its port.
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/usb/LinuxUsbHost.h"

namespace dmr {
namespace {

namespace fs = std::filesystem;

TEST(LinuxUsbHost, LocationPacksTheBusAndOneNibblePerPort)
{
    EXPECT_EQ(LinuxUsbHost::locationId(1, {2, 3}), 0x01230000u);
    EXPECT_EQ(LinuxUsbHost::locationId(3, {}), 0x03000000u);
    EXPECT_EQ(LinuxUsbHost::locationId(2, {1, 2, 3, 4, 5, 6, 7}), 0x02123456u);
}

class HidrawLocation : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("hubwire-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // class/hidraw/<node>/device -> devices/.../<target>
    void link(const std::string& node, const std::string& target)
    {
        const fs::path device = root / "devices" / target;
        fs::create_directories(device);
        fs::create_directories(root / "class" / "hidraw" / node);
        fs::create_directory_symlink(device, root / "class" / "hidraw" / node / "device");
    }

    fs::path root;
};

TEST_F(HidrawLocation, ComesFromTheUsbDeviceFolderAboveTheNode)
{
    link("hidraw3", "pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.0/0003:0BDA:5450.0004");
    EXPECT_EQ(LinuxUsbHost::hidrawLocation("/dev/hidraw3", root.string()), 0x01230000u);
}

TEST_F(HidrawLocation, IsZeroOffUsbOrForAnUnknownNode)
{
    link("hidraw0", "platform/i2c_designware.0/i2c-1/i2c-ELAN0001:00/0018:04F3:3147.0001");
    EXPECT_EQ(LinuxUsbHost::hidrawLocation("/dev/hidraw0", root.string()), 0u);
    EXPECT_EQ(LinuxUsbHost::hidrawLocation("/dev/hidraw9", root.string()), 0u);
}

}  // namespace
}  // namespace dmr
