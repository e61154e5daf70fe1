// The monitor's drive through the virtual backend, in process and through
// the daemon's wire: listed only while presented and of the asked device,
// recognised at its own mount point only, free space from the world, ejected.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/volumes/SimVolumes.h"
#include "sim/SimServer.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualUsbStorage.h"

namespace dmr {
namespace {

namespace fs = std::filesystem;

enum class Road { InProcess, Daemon };

// Each test runs once with the world installed in this process and once with the same world behind
// a SimServer socket, and both must give the same answers. The tests change the drive directly and
// look at it through volumes.
class SimVolumesTest : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override
    {
        world = std::make_shared<dmrsim::World>();
        // The bridge is plugged in before the drive; the tests then expect the drive under the key
        // "1".
        world->usb().plug(dmrsim::makeNxpBridge({}));
        dmrsim::VirtualUsbStorage::Config config;
        // 1048576 bytes, the figure the free-space checks start from.
        config.capacity = 1u << 20;
        drive = std::make_shared<dmrsim::VirtualUsbStorage>(config);
        world->usb().plug(drive);
        if (GetParam() == Road::InProcess) {
            dmrsim::installInProcess(world);
            return;
        }
        // The process ID keeps test processes that run at the same time off each other's socket.
        dir = fs::path(::testing::TempDir()) / ("volumes-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const std::string socket = (dir / "sim.sock").string();
        server = std::make_unique<dmrsim::SimServer>(world, socket);
        std::string error;
        ASSERT_EQ(server->start(&error), dmrsim::kOk) << error;
        serving = std::thread([this] { server->run(); });
        setenv("DISMORA_SIM_SOCKET", socket.c_str(), 1);
    }

    void TearDown() override
    {
        dmrsim::installInProcess(nullptr);
        if (server) {
            // stop has to come before join, which waits for run to return. The server is destroyed
            // last because the thread uses it until then.
            server->stop();
            serving.join();
            server.reset();
            unsetenv("DISMORA_SIM_SOCKET");
            fs::remove_all(dir);
        }
    }

    std::shared_ptr<dmrsim::World> world;
    std::shared_ptr<dmrsim::VirtualUsbStorage> drive;
    SimVolumes volumes;
    fs::path dir;
    std::unique_ptr<dmrsim::SimServer> server;
    std::thread serving;
};

TEST_P(SimVolumesTest, ListsTheDriveOnlyWhilePresented)
{
    EXPECT_TRUE(volumes.mountedVolumes(0x5B2D, 0x9C29).empty());
    // The drive has been plugged in since SetUp, yet it is listed only after this call, and only
    // under product 0x9C29.
    drive->screenLockSet(0xF2, 5);
    EXPECT_TRUE(volumes.mountedVolumes(0x5B2D, 0x9C27).empty());
    const auto list = volumes.mountedVolumes(0x5B2D, 0x9C29);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].device, "1");
    EXPECT_EQ(list[0].mountPoint, drive->mountPoint());
    EXPECT_TRUE(volumes.isMountOf(list[0]));
    EXPECT_EQ(volumes.freeBytes(list[0]), std::optional<std::uint64_t>(1u << 20));

    std::ofstream(fs::path(list[0].mountPoint) / "a.bin") << std::string(4096, 'a');
    // The temporary stream closed at the end of its statement, so the file is written out by now:
    // 1048576 - 4096 leaves 1044480 bytes.
    EXPECT_EQ(volumes.freeBytes(list[0]), std::optional<std::uint64_t>((1u << 20) - 4096));
}

// Each case changes one field of a volume that would otherwise pass, so a failure points at the
// field that was not compared.
TEST_P(SimVolumesTest, AVolumeIsItsOwnOnlyAtItsOwnMountPoint)
{
    drive->screenLockSet(0xF2, 5);
    const RemovableVolume real = volumes.mountedVolumes(0x5B2D, 0x9C29).at(0);
    struct Case {
        const char* what;
        RemovableVolume volume;
    };
    const Case cases[] = {
        {"another folder", {real.device, real.vendorId, real.productId, "/"}},
        {"another device", {"0", real.vendorId, real.productId, real.mountPoint}},
        {"another product", {real.device, real.vendorId, 0x9C27, real.mountPoint}},
        {"no mount point", {real.device, real.vendorId, real.productId, ""}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(volumes.isMountOf(c.volume)) << c.what;
        EXPECT_FALSE(volumes.freeBytes(c.volume)) << c.what;
        std::string error;
        EXPECT_FALSE(volumes.eject(c.volume, &error)) << c.what;
    }
    // None of the refused ejects may have reached the drive.
    EXPECT_TRUE(drive->attached());
}

TEST_P(SimVolumesTest, EjectTakesTheDriveAway)
{
    drive->screenLockSet(0xF2, 5);
    const RemovableVolume v = volumes.mountedVolumes(0x5B2D, 0x9C29).at(0);
    std::string error;
    ASSERT_TRUE(volumes.eject(v, &error)) << error;
    EXPECT_EQ(drive->ejects(), 1);
    EXPECT_FALSE(volumes.isMountOf(v));
    EXPECT_TRUE(volumes.mountedVolumes(0x5B2D, 0x9C29).empty());
    // The record is stale now, so a second eject has to fail with a reason instead of passing for
    // done.
    EXPECT_FALSE(volumes.eject(v, &error));
    EXPECT_FALSE(error.empty());
}

// The lambda names the runs, so a failure reads EjectTakesTheDriveAway/Daemon instead of ending in
// an index.
INSTANTIATE_TEST_SUITE_P(Roads, SimVolumesTest, ::testing::Values(Road::InProcess, Road::Daemon),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return std::string(info.param == Road::InProcess ? "InProcess" : "Daemon");
                         });

}  // namespace
}  // namespace dmr
