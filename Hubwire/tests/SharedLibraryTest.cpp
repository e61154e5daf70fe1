// libHubwire.so as the applications load it: with DISMORA_BACKEND=sim it
// finds the virtual world's USB devices in the dmr-sim daemon, a process of
// its own, and reaches the world's monitor behind the bridge; what it flashes
// stays in that one world, where any other client reads it back.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Hubwire/Hubwire.h"
#include "sim/DaemonClient.h"
#include "sim/tests/DaemonProcess.h"
#include "sim/tests/NoWorld.h"

namespace {

namespace fs = std::filesystem;

// Has to match the realtek-hub entry in the JSON below; the test uses it to find the hub's record
// in the daemon.
constexpr std::uint32_t kHubLocation = 0x01100000;

// Every test gets a daemon of its own, with its world file, socket, log and state directory under
// one temporary directory. SetUp points the environment at them, which has to happen before the
// test calls Init.
class SharedLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("hubwire-so-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ifstream in(std::string(DMR_SOURCE_DIR) + "/sim/worlds/default.json");
        nlohmann::json document = nlohmann::json::parse(in);
        // Replaces only the USB section; the monitors of the default world stay. The hub's
        // ddcDisplay is 1, the same display the test later asks the daemon about.
        document["usb"] = nlohmann::json::parse(R"({"devices": [
            {"kind": "realtek-hid-bridge", "location": "0x01200000"},
            {"kind": "realtek-hub", "location": "0x01100000", "speed": "high",
             "scaler": {"busyReads": 0}, "ddcDisplay": 1}]})");
        const std::string worldPath = (dir / "world.json").string();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the daemon starts and reads it.
        std::ofstream(worldPath) << document.dump();
        socket = (dir / "sim.sock").string();
        std::string why;
        daemon = dmrsim::test::startDaemon(worldPath, socket, (dir / "daemon.log").string(), &why);
        ASSERT_GT(daemon, 0) << why;
        ::setenv("DISMORA_SIM_SOCKET", socket.c_str(), 1);
        ::setenv("DISMORA_BACKEND", "sim", 1);
        ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    }

    void TearDown() override
    {
        // Runs before the signal so the library lets go of its devices while the daemon still
        // answers. It also covers a test that stopped at a failed ASSERT.
        Deinit();
        // TearDown runs even when SetUp failed, and then the id may still be -1. Passing that to
        // kill would signal every process the user may signal.
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            EXPECT_EQ(dmrsim::test::waitExit(daemon), 0);
        }
        fs::remove_all(dir);
    }

    fs::path dir;
    std::string socket;
    pid_t daemon = -1;
};

TEST_F(SharedLibrary, ReadsTheWorldsMonitorAndFlashesItsScalerThroughTheHub)
{
    ASSERT_EQ(Init(), 1);
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    ASSERT_EQ(ListAvailableDevices(types, locations), 2);
    EXPECT_EQ(types[0], HUBWIRE_DEVICE_TYPE_HID);
    // HID bridges are listed first, so the hub is at index 1.
    ASSERT_EQ(types[1], 2u);
    ASSERT_EQ(OpenDevice(types[1], locations[1]), 1);

    ASSERT_EQ(VendorCmdEnable(1), 1);
    ASSERT_EQ(SetBusSpeed(0x6E, 1, 1), 1);
    // The checksum works out as 0x6E ^ 0x51 = 0x3F, then 0xBD, 0xBC and finally 0xAC.
    const std::uint8_t request[4] = {0x82, 0x01, 0x10, static_cast<std::uint8_t>(0x6E ^ 0x51 ^ 0x82 ^ 0x01 ^ 0x10)};
    ASSERT_EQ(WriteI2C(0x51, request, sizeof request), 1);
    std::uint8_t reply[11] = {};
    ASSERT_EQ(ReadI2C(0x51, reply, sizeof reply), 1);
    // Another client of the same world sees the monitor's value and the
    // bytes that reached the scaler's flash.
    auto reader = dmrsim::DaemonClient::open(socket, nullptr);
    ASSERT_TRUE(reader);
    dmrsim::VcpValue brightness;
    ASSERT_EQ(reader->vcp(1, 0x10, &brightness), dmrsim::kOk);
    EXPECT_EQ((reply[8] << 8) | reply[9], brightness.current);

    // The image must be larger than one 0x10000-byte bank, because user code of a bank or less is
    // refused. The extra 300 bytes run into a second bank.
    std::vector<std::uint8_t> image(0x10000 + 300);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::int16_t firstBank = 2;
    EXPECT_EQ(UpdateScalarFw(image.data(), static_cast<std::uint32_t>(image.size()), 0xFE28, 0x1038, 1, firstBank,
                             29, 1, nullptr, nullptr),
              0u);
    // The library is closed before the read-back, so the bytes compared below come from the
    // daemon's world alone.
    Deinit();

    std::vector<dmrsim::UsbDeviceRecord> devices;
    ASSERT_EQ(reader->usbDevices(&devices), dmrsim::kOk);
    auto hub = std::find_if(devices.begin(), devices.end(),
                            [](const dmrsim::UsbDeviceRecord& d) { return d.identity.locationId == kHubLocation; });
    ASSERT_NE(hub, devices.end());
    std::vector<std::uint8_t> flashed;
    // Bank 2 starts at 2 * 0x10000 = 0x20000, where the first byte of the image must be.
    ASSERT_EQ(reader->usbMemory(hub->key, "scaler", firstBank * 0x10000u, image.size(), &flashed), dmrsim::kOk);
    EXPECT_EQ(flashed, image);
}

TEST(SharedLibraryWithoutWorld, SaysHowToStartOneAndListsNoDevices)
{
    const fs::path state = fs::temp_directory_path() / ("hubwire-noworld-" + std::to_string(::getpid()));
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ::setenv("DISMORA_BACKEND", "sim", 1);
    ::setenv("DISMORA_SIM_SOCKET", "/nonexistent-dismora/sim.sock", 1);
    ::testing::internal::CaptureStderr();
    // Init answers 1 even without a daemon; the only sign is the message on stderr, so the capture
    // has to surround this call.
    ASSERT_EQ(Init(), 1);
    dmrsim::test::expectHowToStartAWorld(::testing::internal::GetCapturedStderr(), "USB devices",
                                         "/nonexistent-dismora/sim.sock");
    std::uint32_t types[HUBWIRE_MAX_LISTED_DEVICES] = {};
    std::uint32_t locations[HUBWIRE_MAX_LISTED_DEVICES] = {};
    EXPECT_EQ(ListAvailableDevices(types, locations), 0);
    // The bridge object belongs to the process, so leaving it behind would make a later Init
    // answer 0.
    Deinit();
    fs::remove_all(state);
}

}  // namespace
