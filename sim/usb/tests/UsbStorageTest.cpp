// The monitor's USB drive: it appears when the scaler is told its update
// mode, its medium sits at the mount point only while it is on the bus, free
// space follows what the medium holds, and the host's eject takes it away
// with what was written kept, the monitor installing the delivered firmware.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "sim/usb/UsbDeviceTable.h"
#include "sim/usb/UsbWorld.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualUsbStorage.h"

namespace dmrsim {
namespace {

namespace fs = std::filesystem;

// A Set VCP Feature frame as the host writes it to the scaler.
std::vector<std::uint8_t> setVcp(std::uint8_t code, std::uint16_t value, std::uint8_t source = 0x51)
{
    std::vector<std::uint8_t> f = {
        source, 0x84, 0x03, code, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
    // The DDC/CI checksum starts from the display's write address 0x6E (0x37 shifted left by one),
    // which is not in the frame itself. Code 0xF2 with value 5 from source 0x51 ends in 0x4F.
    std::uint8_t x = 0x6E;
    for (std::uint8_t b : f)
        x ^= b;
    f.push_back(x);
    return f;
}

void writeBytes(const fs::path& path, std::size_t n)
{
    // The stream is a temporary, closed at the end of the statement, so the full size is on disk
    // when the caller measures it.
    std::ofstream(path, std::ios::binary) << std::string(n, 'x');
}

// One drive family: modeValue is what its product must pick by itself, and otherValue is the other
// family's, which must leave the drive off the bus.
struct DriveCase {
    const char* name;
    const char* productId;
    std::uint16_t modeValue;
    std::uint16_t otherValue;
};

class WorldDrive : public ::testing::TestWithParam<DriveCase> {};

TEST_P(WorldDrive, AppearsOnItsModeSwitchAndLeavesOnEject)
{
    const DriveCase& c = GetParam();
    // The mode value is left out of the world, so it has to follow from the product id. The drive
    // is described inside the bridge's entry but is plugged as a device of its own.
    const auto section = nlohmann::json::parse(std::string(R"({"devices": [{"kind": "nxp-bridge", "ddcScaler": {},
        "usbStorage": {"productId": ")") + c.productId
                                               + R"(", "capacity": 1048576}}]})");
    VirtualUsbBus bus;
    std::string error;
    ASSERT_TRUE(UsbWorld::load(section, bus, nullptr, &error)) << error;
    const auto devices = bus.devices();
    ASSERT_EQ(devices.size(), 2u);
    auto bridge = std::dynamic_pointer_cast<VirtualNxpBridge>(devices[0]);
    auto drive = std::dynamic_pointer_cast<VirtualUsbStorage>(devices[1]);
    ASSERT_TRUE(bridge && drive);
    EXPECT_EQ(drive->identity().vendorId, 0x5B2D);
    EXPECT_EQ(drive->identity().deviceClass, 0x08);
    EXPECT_EQ(drive->modeValue(), c.modeValue);
    EXPECT_FALSE(drive->attached());
    EXPECT_EQ(drive->mountPoint(), "");

    auto other = setVcp(0xF2, c.otherValue);
    // The scaler accepts the frame although the value isn't this drive's, so only the drive's
    // absence tells the two apart.
    ASSERT_TRUE(bridge->i2c().write(0x37, other.data(), other.size()));
    EXPECT_FALSE(drive->attached());
    auto mode = setVcp(0xF2, c.modeValue);
    ASSERT_TRUE(bridge->i2c().write(0x37, mode.data(), mode.size()));
    ASSERT_TRUE(drive->attached());
    // Kept in a variable because mountPoint() is empty after the eject, when the old path is still
    // needed to check that it is gone.
    const fs::path mount = drive->mountPoint();
    ASSERT_TRUE(fs::is_directory(mount));
    EXPECT_EQ(drive->freeBytes(), 1048576u);

    writeBytes(mount / "image.bin", 5000);
    // 5000 bytes take two clusters of 4096, hence 8192.
    EXPECT_EQ(drive->freeBytes(), 1048576u - 8192u);

    drive->eject();
    EXPECT_FALSE(drive->attached());
    EXPECT_EQ(drive->ejects(), 1);
    EXPECT_EQ(drive->mountPoint(), "");
    EXPECT_FALSE(fs::exists(mount));
    EXPECT_EQ(fs::file_size(drive->medium() / "image.bin"), 5000u);

    // The same frame presents the drive again after an eject, with the file back at the mount
    // point.
    ASSERT_TRUE(bridge->i2c().write(0x37, mode.data(), mode.size()));
    ASSERT_TRUE(drive->attached());
    EXPECT_EQ(fs::file_size(fs::path(drive->mountPoint()) / "image.bin"), 5000u);
}

TEST_P(WorldDrive, TheMonitorInstallsTheNewestDeliveredImageWhenEjected)
{
    const DriveCase& c = GetParam();
    const auto section = nlohmann::json::parse(std::string(R"({"devices": [{"kind": "nxp-bridge", "ddcScaler": {},
        "usbStorage": {"productId": ")") + c.productId
                                               + R"("}}]})");
    VirtualUsbBus bus;
    ASSERT_TRUE(UsbWorld::load(section, bus, nullptr, nullptr));
    auto bridge = std::dynamic_pointer_cast<VirtualNxpBridge>(bus.devices()[0]);
    auto drive = std::dynamic_pointer_cast<VirtualUsbStorage>(bus.devices()[1]);
    auto scaler = std::dynamic_pointer_cast<VirtualDdcScaler>(bridge->i2c().device(0x37));
    auto mode = setVcp(0xF2, c.modeValue);
    ASSERT_TRUE(bridge->i2c().write(0x37, mode.data(), mode.size()));
    const fs::path mount = drive->mountPoint();
    // The zero is streamed as a character of its own, since a string literal would stop short of
    // it.
    std::ofstream(mount / "old.bin", std::ios::binary) << std::string(300, '\xff') << "@(#)1.06" << '\0';
    // Set back an hour so that the order of the two images doesn't hang on how finely the file
    // system keeps times.
    fs::last_write_time(mount / "old.bin", fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::create_directory(mount / "QV_MNT");
    std::ofstream(mount / "QV_MNT" / "fw.bin", std::ios::binary) << std::string(300, '\x12') << "@(#)1.07" << '\0';
    // Written last and naming no version, it must not hide the image; that image lies in a
    // subfolder, so the search has to go below the top one.
    std::ofstream(mount / "notes.txt") << "no version here";
    drive->eject();

    // Sub-chip 8 (the vision board) is asked with a frame of its own.
    auto ask = setVcp(0xC9, 8, 0x50);
    ASSERT_TRUE(bridge->i2c().write(0x37, ask.data(), ask.size()));
    std::uint8_t answer[9] = {};
    ASSERT_TRUE(bridge->i2c().read(0x37, nullptr, 0, answer, sizeof answer));
    // In the mode 3 family the delivered version belongs to the vision board, answered as the
    // fields 1 and 7, and the scaler keeps its own 0x0305. In the other family the scaler itself
    // takes it, as 0x0107.
    if (c.modeValue == 3) {
        EXPECT_EQ(answer[0], 1);
        EXPECT_EQ(answer[1], 7);
        EXPECT_EQ(scaler->vcp(0xC9).current, 0x0305);
    } else {
        EXPECT_EQ(scaler->vcp(0xC9).current, 0x0107);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, WorldDrive,
                         ::testing::Values(DriveCase{"VisionBoard", "0x9C27", 3, 5},
                                           DriveCase{"UsbScaler", "0x9C29", 5, 3}),
                         [](const ::testing::TestParamInfo<DriveCase>& info) { return std::string(info.param.name); });

TEST(UsbDrive, TheTableListsOnlyDrivesOnTheBusAndEjectsOnlyDrives)
{
    UsbDeviceTable table;
    auto bridge = makeNxpBridge({});
    auto drive = std::make_shared<VirtualUsbStorage>(VirtualUsbStorage::Config{});
    table.plug(bridge);
    table.plug(drive);
    EXPECT_TRUE(table.volumes().empty());
    // Keys follow the order of plugging from 0, so the drive is 1. It can't be ejected while off
    // the bus, and key 0 is refused below because the bridge is no drive.
    EXPECT_FALSE(table.eject(1));

    // Told directly, as no scaler is attached here to pass the value on.
    drive->screenLockSet(0xF2, 5);
    const auto volumes = table.volumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].key, 1u);
    EXPECT_EQ(volumes[0].productId, 0x9C29);
    EXPECT_EQ(volumes[0].mountPoint, drive->mountPoint());
    EXPECT_EQ(volumes[0].capacity, drive->capacity());
    EXPECT_EQ(volumes[0].freeBytes, drive->capacity());

    EXPECT_FALSE(table.eject(0));
    EXPECT_TRUE(table.eject(1));
    EXPECT_TRUE(table.volumes().empty());
    EXPECT_FALSE(table.eject(1));

    // Pulled rather than ejected: gone all the same, without an eject.
    drive->screenLockSet(0xF2, 5);
    ASSERT_TRUE(table.setPlugged(1, false));
    EXPECT_TRUE(table.volumes().empty());
    // Still the 1 from the eject above; the pull added nothing.
    EXPECT_EQ(drive->ejects(), 1);
}

TEST(UsbDrive, TheMediumFolderGoesWithTheDevice)
{
    fs::path medium;
    {
        VirtualUsbStorage drive({});
        medium = drive.medium();
        EXPECT_TRUE(fs::is_directory(medium));
    }
    // The parent is checked, not just the medium, so nothing the device made around it may stay
    // behind either.
    EXPECT_FALSE(fs::exists(medium.parent_path()));
}

}  // namespace
}  // namespace dmrsim
