// The display's I2C service on both backends: frames go out with the source
// byte in front, replies come back as the display sent them.
#include "libs/Corbisel/src/LinuxBackend.h"
#include "libs/Corbisel/tests/FakeI2cBus.h"
#include "platform/core/tests/TempTree.h"
#include "platform/display/tests/VirtualDisplays.h"
#include "platform/i2c/LinuxDisplayI2C.h"
#include "platform/i2c/SimDisplayI2C.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const std::vector<std::uint8_t> kGetBrightness = {0x82, 0x01, 0x10, 0xAC};

TEST(LinuxDisplayI2C, SpeaksOnTheConnectorsBus)
{
    TempTree tree;
    const auto edid = dmrtest::makeEdid({});
    tree.writeFile("drm/card0-DP-1/status", "connected\n");
    tree.writeFile("drm/card0-DP-1/connector_id", "71\n");
    tree.writeFile("drm/card0-DP-1/edid", std::string(edid.begin(), edid.end()));
    std::filesystem::create_symlink("../../i2c-5", tree.path("drm/card0-DP-1/ddc"));
    tree.writeFile("drm/card0/dev", "226:0\n");
    tree.writeFile("dev/i2c-5", "");
    auto bus = std::make_shared<FakeI2cBus>();
    dmr::LinuxDisplayI2C i2c(std::make_unique<Corbisel::LinuxBackend>(
        Corbisel::LinuxBackend::Options{tree.path("drm"), tree.path("dev"), bus->opener(), {}}));

    ASSERT_EQ(i2c.write(71, 0x37, 0x51, kGetBrightness.data(), kGetBrightness.size()), dmr::DisplayI2C::kOk);
    const auto log = bus->transactions();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].address, 0x37);
    EXPECT_EQ(log[0].bytes, (std::vector<std::uint8_t>{0x51, 0x82, 0x01, 0x10, 0xAC}));

    bus->queueReply(0x37, {0x6E, 0x88, 0x02, 0x00, 0x10, 0x00, 0x00, 0x64, 0x00, 0x32, 0x00});
    std::uint8_t reply[11] = {};
    std::size_t received = 0;
    ASSERT_EQ(i2c.read(71, 0x37, reply, sizeof reply, &received), dmr::DisplayI2C::kOk);
    EXPECT_EQ(received, 11u);
    EXPECT_EQ(reply[9], 0x32);

    EXPECT_EQ(i2c.read(71, 0x37, reply, sizeof reply, &received), dmr::DisplayI2C::kErrIo) << "nothing more to say";
    EXPECT_EQ(i2c.write(99, 0x37, 0x51, kGetBrightness.data(), kGetBrightness.size()), dmr::DisplayI2C::kErrNoDisplay);
}

class SimDisplayI2CTest : public dmrtest::VirtualDisplays {};

TEST_F(SimDisplayI2CTest, ReachesTheVirtualMonitorBehindItsServiceOrdinal)
{
    dmrtest::EdidFields second;
    second.serial = 77;
    second.product = 0x1234;
    load("i2c-service", {dmrtest::worldDisplay(1, {}, 0), dmrtest::worldDisplay(2, second, 1920)});
    EXPECT_EQ(dmr::DisplayI2C::displayForServiceOrdinal(2, *services), 2u);
    EXPECT_EQ(dmr::DisplayI2C::displayForServiceOrdinal(3, *services), 0u);

    std::string error;
    dmr::SimDisplayI2C i2c(dmrsim::WorldAccess::connect(&error));
    // The display's own I2C service sends the get request with the checksum
    // that leaves out the source address; the monitor answers it.
    const std::vector<std::uint8_t> request{0x82, 0x01, 0x10, 0x10 ^ 0xED};
    ASSERT_EQ(i2c.write(2, 0x37, 0x51, request.data(), request.size()), dmr::DisplayI2C::kOk);
    std::uint8_t reply[11] = {};
    std::size_t received = 0;
    ASSERT_EQ(i2c.read(2, 0x37, reply, sizeof reply, &received), dmr::DisplayI2C::kOk);
    EXPECT_EQ(reply[0], 0x6E);
    EXPECT_EQ(reply[4], 0x10);
    EXPECT_EQ(i2c.write(9, 0x37, 0x51, request.data(), request.size()), dmr::DisplayI2C::kErrNoDisplay);
}

}  // namespace
