// Serial ports on the virtual backend: the world's ports as the SDK lists
// them, and what the service says when no world runs.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/serial/SerialPorts.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"
#include "sim/tests/NoWorld.h"

namespace dmr {
namespace {

TEST(SimSerialPorts, ListTheWorldsPortsWithTheirNamesCappedAsTheRegistryReadsThem)
{
    ::setenv("DISMORA_BACKEND", "sim", 1);
    auto world = std::make_shared<dmrsim::World>();
    dmrsim::SerialPort port;
    port.ttyDevice = "TIVCP341000000001";
    port.calloutDevice = "/dev/cu.TIVCP341000000001";
    port.devicePath = "/dev/null";
    dmrsim::SerialPort longName = port;
    longName.ttyDevice = std::string(300, 'x');
    world->setSerialPorts({port, longName});
    dmrsim::installInProcess(world);

    std::vector<SerialDevice> devices;
    ASSERT_TRUE(SerialPorts::instance().list(devices));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].ttyDevice, "TIVCP341000000001");
    EXPECT_EQ(devices[0].calloutPath, "/dev/cu.TIVCP341000000001");
    EXPECT_EQ(devices[0].openPath, "/dev/null");
    EXPECT_EQ(devices[1].ttyDevice.size(), SerialPorts::kMaxNameLength);
    dmrsim::installInProcess(nullptr);
}

TEST(SimSerialPortsWithoutWorld, SayHowToStartOneAndFail)
{
    ::setenv("DISMORA_BACKEND", "sim", 1);
    ::setenv("DISMORA_SIM_SOCKET", "/nonexistent-dismora/sim.sock", 1);
    std::vector<SerialDevice> devices{SerialDevice{}};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(SerialPorts::instance().list(devices));
    dmrsim::test::expectHowToStartAWorld(::testing::internal::GetCapturedStderr(), "serial ports",
                                         "/nonexistent-dismora/sim.sock");
    EXPECT_TRUE(devices.empty());
}

}  // namespace
}  // namespace dmr
