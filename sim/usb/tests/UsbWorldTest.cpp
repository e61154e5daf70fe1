// The "usb" section of a world file: which devices it plugs in, how a faulty
// section is refused as a whole with a message naming the fault, and the
// scaler's new version reaching the monitor it sits in.
#include <gtest/gtest.h>

#include "sim/usb/UsbWorld.h"
#include "sim/usb/VirtualRealtekHidBridge.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "sim/usb/VirtualRealtekScaler.h"
#include "util/protocol/RealtekScalerIsp.h"

#include <string>
#include <utility>
#include <vector>

namespace dmrsim {
namespace {

// Stands in for the world's monitors when a section is loaded. Only display 1 resolves, so
// "ddcDisplay": 2 in the fault cases gets a null pointer and is refused. The relay's two callbacks
// accept every transfer without looking at the bytes.
std::shared_ptr<I2cDevice> anyMonitor(std::uint32_t displayId)
{
    if (displayId != 1)
        return nullptr;
    return std::make_shared<RelayI2cDevice>([](const std::uint8_t*, std::size_t) { return true; },
                                            [](std::uint8_t*, std::size_t) { return true; });
}

TEST(UsbWorld, PlugsEveryDeviceWithItsIdentityAndI2cDevices)
{
    // Numbers come both as JSON integers and as strings, and both forms must load: 21521 is
    // 0x5411, 51380224 is 0x03100000, and the bridge gives its display as the string "1".
    const auto section = nlohmann::json::parse(R"({"devices": [
        {"kind": "realtek-hub", "location": "0x01100000", "productId": 21521, "speed": "super",
         "firmwareVersion": "0x0203", "romCode": true, "scaler": {"flashSize": 1048576}, "ddcDisplay": 1},
        {"kind": "realtek-billboard", "location": 51380224, "speed": "full"},
        {"kind": "realtek-hid-bridge", "location": "0x01200000", "ddcDisplay": "1"}]})");
    VirtualUsbBus bus;
    std::string error;
    ASSERT_TRUE(UsbWorld::load(section, bus, anyMonitor, &error)) << error;
    const auto devices = bus.devices();
    // Fatal on a mismatch, because the checks below index devices 0 to 2 in the order of the
    // section.
    ASSERT_EQ(devices.size(), 3u);

    auto hub = std::dynamic_pointer_cast<VirtualRealtekHub>(devices[0]);
    ASSERT_TRUE(hub);
    EXPECT_EQ(hub->identity().locationId, 0x01100000u);
    EXPECT_EQ(hub->identity().productId, 0x5411);
    EXPECT_EQ(hub->identity().speed, UsbSpeed::Super);
    // Class 9 is the USB hub class; the billboard's 0x11 below is likewise the standard's own
    // code.
    EXPECT_EQ(hub->identity().deviceClass, 9);
    EXPECT_TRUE(hub->runsRomCode());
    auto scaler = std::dynamic_pointer_cast<VirtualRealtekScaler>(hub->i2c().device(VirtualRealtekScaler::kAddress));
    ASSERT_TRUE(scaler);
    EXPECT_EQ(scaler->flash().size(), 1048576u);
    // 0x37 is the DDC/CI address, which is there because the entry names a ddcDisplay.
    EXPECT_TRUE(hub->i2c().device(0x37));

    EXPECT_EQ(devices[1]->identity().deviceClass, 0x11);
    EXPECT_EQ(devices[1]->identity().speed, UsbSpeed::Full);
    EXPECT_TRUE(devices[2]->isHid());
    auto bridge = std::dynamic_pointer_cast<VirtualRealtekHidBridge>(devices[2]);
    ASSERT_TRUE(bridge);
    // This entry has a ddcDisplay but no "scaler", so 0x37 answers while the scaler's address
    // stays empty.
    EXPECT_FALSE(bridge->i2c().device(VirtualRealtekScaler::kAddress));
    EXPECT_TRUE(bridge->i2c().device(0x37));
}

// Writes a version text into the scaler's flash through the hub's I2C bus, restarts the scaler,
// and expects the monitor's third callback to be told the new version.
TEST(UsbWorld, TheMonitorReportsTheVersionItsScalerRestartedFrom)
{
    using namespace dmr::rtkisp;
    // Declared before the bus so that it outlives the devices, whose callback keeps a reference to
    // it.
    std::vector<std::pair<std::uint8_t, std::uint16_t>> monitorSets;
    const auto monitor = [&monitorSets](std::uint32_t) {
        return std::make_shared<RelayI2cDevice>([](const std::uint8_t*, std::size_t) { return true; },
                                                [](std::uint8_t*, std::size_t) { return true; },
                                                [&monitorSets](std::uint8_t code, std::uint16_t value) {
                                                    monitorSets.emplace_back(code, value);
                                                });
    };
    const auto section = nlohmann::json::parse(
        R"({"devices": [{"kind": "realtek-hub", "scaler": {}, "ddcDisplay": 1}]})");
    VirtualUsbBus bus;
    ASSERT_TRUE(UsbWorld::load(section, bus, monitor, nullptr));
    auto hub = std::dynamic_pointer_cast<VirtualRealtekHub>(bus.devices()[0]);
    // One register write is two bytes, the register and its value. The cast to int makes a failure
    // print the register as a number instead of a character.
    const auto reg = [&hub](std::uint8_t r, std::uint8_t v) {
        const std::uint8_t w[] = {r, v};
        EXPECT_TRUE(hub->i2c().write(kSlaveAddress, w, sizeof w)) << int(r);
    };
    // The zero byte is appended separately because building a string from a literal stops at the
    // first zero. The image is 8 characters plus that byte, 9 in all.
    const std::string image = std::string("@(#)1.0B") + '\0';
    reg(kControl, kEnterIsp);
    // The scaler's processor held (register 0x06A0 = 0x74) and the defaults.
    reg(kWindowIndex, kWindowPage);
    // The window takes the address in two halves, 0x06 as the page and then 0xA0 as the index, so
    // the 0x74 that follows lands at 0x06A0.
    reg(kWindowData, 0x06);
    reg(kWindowIndex, 0xA0);
    reg(kWindowData, 0x74);
    reg(kWriteEnable, kFlashWriteEnable);
    reg(kStatusWriteEnable, kFlashStatusWriteEnable);
    reg(kChipControl, kChipControlIsp);
    reg(kChipReset, kChipResetIsp);
    reg(kCommandOpcode, kFlashWriteStatus);  // block protection off
    // This register is loaded again with 0x01 for the program address, so the status write has to
    // be started before that.
    reg(kAddressHigh, 0x00);
    reg(kCommand, kStartStatusWrite);
    reg(kProgramOpcode, kFlashPageProgram);
    // The three address bytes 01, 00, 00 make 0x010000, which is 65536.
    reg(kAddressHigh, 0x01);
    reg(kAddressMiddle, 0x00);
    reg(kAddressLow, 0x00);
    // The register holds the length minus one: 8 for the 9 bytes of the image.
    reg(kProgramLength, static_cast<std::uint8_t>(image.size() - 1));
    // The data goes out as one transfer of 10 bytes, the register first and the image after it, so
    // the two-byte helper does not fit.
    std::vector<std::uint8_t> data{kProgramData};
    data.insert(data.end(), image.begin(), image.end());
    ASSERT_TRUE(hub->i2c().write(kSlaveAddress, data.data(), data.size()));
    reg(kControl, kStartProgram);
    // Has to be checked before the restart: programming alone must not announce a version.
    EXPECT_TRUE(monitorSets.empty());
    reg(kChipReset, kChipResetRestart);
    // Exactly one report is allowed. "1.0B" becomes 0x010B, major 1 in the high byte and 0B in the
    // low byte, under VCP code 0xC9, the display firmware level.
    EXPECT_EQ(monitorSets, (std::vector<std::pair<std::uint8_t, std::uint16_t>>{{0xC9, 0x010B}}));
}

TEST(UsbWorld, MissingOrEmptySectionPlugsNothing)
{
    VirtualUsbBus bus;
    // A default-constructed json is null, which stands for a world file with no such section.
    EXPECT_TRUE(UsbWorld::load(nlohmann::json(), bus, anyMonitor, nullptr));
    EXPECT_TRUE(UsbWorld::load(nlohmann::json::object(), bus, anyMonitor, nullptr));
    EXPECT_TRUE(bus.devices().empty());
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
// The section must be well-formed JSON, since parsing happens before the loader is called, and the
// message is compared in full.
struct BadCase {
    const char* name;
    const char* section;
    const char* message;
};

class UsbWorldFaults : public ::testing::TestWithParam<BadCase> {};

TEST_P(UsbWorldFaults, RefusesTheWholeSection)
{
    const BadCase& c = GetParam();
    VirtualUsbBus bus;
    std::string error;
    EXPECT_FALSE(UsbWorld::load(nlohmann::json::parse(c.section), bus, anyMonitor, &error));
    EXPECT_EQ(error, c.message);
    // Matters most for BadNumber, where device 0 is valid and device 1 is not: the good one must
    // not stay plugged in.
    EXPECT_TRUE(bus.devices().empty());
}

// Devices are counted from 0 in the messages. The two productId cases sit just outside 16 bits, -1
// below zero and 65536 one above 65535.
INSTANTIATE_TEST_SUITE_P(
    Sections, UsbWorldFaults,
    ::testing::Values(
        BadCase{"DevicesNotAList", R"({"devices": {}})", "usb: \"devices\" must be a list"},
        BadCase{"UnknownKind", R"({"devices": [{"kind": "hub"}]})",
                "usb: device 0: \"kind\" is not realtek-hub, realtek-billboard, realtek-hid-bridge or nxp-bridge"},
        BadCase{"BadNumber", R"({"devices": [{"kind": "realtek-hub"}, {"kind": "realtek-hub", "location": "0x12zz"}]})",
                "usb: device 1: \"location\" is not a number"},
        BadCase{"NegativeNumber", R"({"devices": [{"kind": "realtek-hub", "productId": -1}]})",
                "usb: device 0: \"productId\" is out of range"},
        BadCase{"NumberTooLarge", R"({"devices": [{"kind": "realtek-hub", "productId": 65536}]})",
                "usb: device 0: \"productId\" is out of range"},
        BadCase{"BadSpeed", R"({"devices": [{"kind": "realtek-hub", "speed": "warp"}]})",
                "usb: device 0: \"speed\" is not one of low, full, high, super"},
        BadCase{"UnknownDisplay", R"({"devices": [{"kind": "realtek-hub", "ddcDisplay": 2}]})",
                "usb: device 0: \"ddcDisplay\" names no monitor of this world"},
        BadCase{"ScalerNotAnObject", R"({"devices": [{"kind": "realtek-hub", "scaler": 1}]})",
                "usb: device 0: \"scaler\" is not an object"},
        BadCase{"DriveWithoutScaler", R"({"devices": [{"kind": "nxp-bridge", "usbStorage": {}}]})",
                "usb: device 0: \"usbStorage\" needs a \"ddcScaler\" to switch it on"}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dmrsim
