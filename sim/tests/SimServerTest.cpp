// The daemon's server in this process: USB devices of the world over the
// wire, idle connections on the suite's clock, and the socket's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "sim/DaemonClient.h"
#include "sim/FrameIo.h"
#include "sim/SimServer.h"
#include "sim/World.h"
#include "sim/usb/VirtualRealtekHub.h"
#include "util/Clock.h"

namespace dmrsim {
namespace {

namespace fs = std::filesystem;

const std::string kEdid = "00ffffffffffff00" + std::string(240, '0');

class ServedWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("simserver-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        socket = (dir / "sim.sock").string();
    }

    void serve(const std::string& worldText)
    {
        std::string error;
        world = World::fromJson(worldText, &error);
        ASSERT_TRUE(world) << error;
        server = std::make_unique<SimServer>(world, socket);
        ASSERT_EQ(server->start(&error), kOk) << error;
        serving = std::thread([this] { server->run(); });
    }

    void TearDown() override
    {
        if (server) {
            server->stop();
            serving.join();
            server.reset();
        }
        fs::remove_all(dir);
    }

    fs::path dir;
    std::string socket;
    std::shared_ptr<World> world;
    std::unique_ptr<SimServer> server;
    std::thread serving;
};

TEST_F(ServedWorld, UsbDevicesAnswerOverTheWireAsInProcess)
{
    serve(R"({"displays": [{"displayId": 1, "edid": ")" + kEdid + R"("}],
        "usb": {"devices": [{"kind": "realtek-hub", "location": "0x01100000", "romCode": true, "scaler": {}},
                            {"kind": "realtek-hid-bridge", "location": "0x01200000"}]}})");
    std::string error;
    auto client = DaemonClient::open(socket, &error);
    ASSERT_TRUE(client) << error;

    std::vector<UsbDeviceRecord> devices;
    ASSERT_EQ(client->usbDevices(&devices), kOk);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].identity.locationId, 0x01100000u);
    EXPECT_FALSE(devices[0].hid);
    EXPECT_TRUE(devices[1].hid);

    UsbHandleRef hub;
    int status = -99;
    ASSERT_EQ(client->usbOpen(devices[0].key, &hub, &status), kOk);
    ASSERT_EQ(status, kUsbOk);
    std::vector<std::uint8_t> data;
    ASSERT_EQ(client->usbControl(hub, {0xC0, 0x09, 0, 0, 0, 0, 16, 0}, &data, &status), kOk);
    EXPECT_EQ(status, kUsbOk);
    ASSERT_EQ(data.size(), 16u);
    EXPECT_EQ(data[0], 0x0B);
    // A flash write to the hub's ROM loader, seen in its memory.
    ASSERT_EQ(client->usbControl(hub, {0x40, 0x02, 1, 0, 0xDA, 0x0B, 0, 0}, &data, &status), kOk);
    data = {1, 2, 3, 4};
    ASSERT_EQ(client->usbControl(hub, {0x40, 0xC8, 0x10, 0, 0, 0, 4, 0}, &data, &status), kOk);
    EXPECT_EQ(status, kUsbOk);
    std::vector<std::uint8_t> flash;
    ASSERT_EQ(client->usbMemory(devices[0].key, "flash", 0x10, 4, &flash), kOk);
    EXPECT_EQ(flash, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(client->usbMemory(devices[0].key, "scaler", 0, 16, &flash), kOk);
    EXPECT_EQ(client->usbMemory(devices[0].key, "eeprom", 0, 1, &flash), kErrBadArgument);
    EXPECT_EQ(client->usbMemory(devices[1].key, "scaler", 0, 1, &flash), kErrBadArgument) << "no scaler behind it";

    UsbHandleRef bridge;
    ASSERT_EQ(client->usbOpen(devices[1].key, &bridge, &status), kOk);
    std::vector<std::uint8_t> report(192, 0);
    const std::uint8_t statusRequest[8] = {0xC0, 0x09, 0, 0, 0, 0, 0x0C, 0};
    std::copy(std::begin(statusRequest), std::end(statusRequest), report.begin());
    ASSERT_EQ(client->hidSetReport(bridge, report, &status), kOk);
    EXPECT_EQ(status, kUsbOk);
    ASSERT_EQ(client->hidGetReport(bridge, 192, &report, &status), kOk);
    EXPECT_EQ(report[0], 0x0B);
    ASSERT_EQ(client->hidRead(bridge, 64, &report, &status), kOk);
    EXPECT_TRUE(report.empty()) << "the bridge sends nothing unasked";

    // A device that leaves the bus fails its handles, also once it is back.
    ASSERT_EQ(client->setUsbPlugged(devices[0].key, false), kOk);
    ASSERT_EQ(client->usbDevices(&devices), kOk);
    EXPECT_EQ(devices.size(), 1u);
    ASSERT_EQ(client->setUsbPlugged(0, true), kOk);
    ASSERT_EQ(client->usbControl(hub, {0xC0, 0x09, 0, 0, 0, 0, 16, 0}, &data, &status), kOk);
    EXPECT_EQ(status, kUsbErrorNoDevice);
    EXPECT_EQ(client->setUsbPlugged(7, true), kErrNoDevice);
}

TEST_F(ServedWorld, SilentConnectionsAreClosedAfterAMinuteOnTheClock)
{
    auto clock = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock scoped(clock);
    serve(R"({"displays": [{"displayId": 1, "edid": ")" + kEdid + R"("}]})");

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // One answered request: the server holds the connection from now.
    ASSERT_TRUE(FrameIo::send(silent, {{"id", 1}, {"op", "generation"}}));
    nlohmann::json answer;
    ASSERT_TRUE(FrameIo::receive(silent, FrameIo::kMaxReply, &answer));
    std::string error;
    auto client = DaemonClient::open(socket, &error);
    ASSERT_TRUE(client) << error;

    clock->advance(std::chrono::seconds(61));
    char byte;
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "the server closed it";
    ::close(silent);
    // The suite's own client connects again when it next speaks.
    std::uint64_t generation = 99;
    EXPECT_EQ(client->generation(&generation), kOk);
    EXPECT_EQ(generation, 1u);
}

TEST_F(ServedWorld, ASocketFolderThatIsALinkIsRefusedAndItsTargetLeftAlone)
{
    const fs::path target = dir / "elsewhere";
    fs::create_directories(target);
    ::chmod(target.c_str(), 0755);
    const fs::path link = dir / "dismora";
    fs::create_directory_symlink(target, link);

    std::string error;
    auto world = World::fromJson(R"({"displays": []})", &error);
    ASSERT_TRUE(world) << error;
    SimServer linked(world, (link / "sim.sock").string());
    EXPECT_NE(linked.start(&error), kOk);
    EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::exists(target / "sim.sock"));
}

}  // namespace
}  // namespace dmrsim
