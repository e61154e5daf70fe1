// The NXP bridge of a world file, from the device's side: its chips, its
// replies, and its restart into the update mode and back.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/usb/UsbDeviceTable.h"
#include "sim/usb/UsbWorld.h"
#include "sim/usb/VirtualDdcScaler.h"
#include "sim/usb/VirtualNxpBridge.h"
#include "sim/usb/VirtualNxpDfuDevice.h"
#include "sim/usb/VirtualRts545x.h"
#include "sim/usb/VirtualTitanRidge.h"
#include "sim/usb/VirtualTps6598x.h"
#include "sim/usb/VirtualUsbStorage.h"

namespace dmrsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes request(std::uint8_t seq, std::uint8_t code, const Bytes& payload)
{
    Bytes r(64, 0);
    r[0] = static_cast<std::uint8_t>(4 + payload.size());
    r[1] = seq;
    r[2] = 0x5C;
    r[3] = code;
    std::copy(payload.begin(), payload.end(), r.begin() + 4);
    return r;
}

Bytes reply(VirtualUsbDevice& d)
{
    Bytes r(64, 0);
    std::size_t n = 0;
    d.readInputReport(r.data(), r.size(), &n);
    r.resize(n);
    return r;
}

TEST(NxpBridgeWorld, TheExampleWorldPlugsTheBridgeAndItsChips)
{
    std::ifstream in(std::string(DMR_SOURCE_DIR) + "/sim/worlds/nxp-bridge.json");
    const auto world = nlohmann::json::parse(in);
    VirtualUsbBus bus;
    std::string error;
    ASSERT_TRUE(UsbWorld::load(world.at("usb"), bus, nullptr, &error)) << error;
    ASSERT_EQ(bus.devices().size(), 2u);
    auto bridge = std::dynamic_pointer_cast<VirtualNxpBridge>(bus.devices()[0]);
    auto drive = std::dynamic_pointer_cast<VirtualUsbStorage>(bus.devices()[1]);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->identity().productId, 0x9C29);
    EXPECT_FALSE(drive->attached());  // until the monitor is told to present it
    ASSERT_TRUE(bridge);
    EXPECT_EQ(bridge->identity().productId, 0x9A39);
    EXPECT_EQ(bridge->usagePage(), 0xFF00);
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualDdcScaler>(bridge->i2c().device(0x37)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualTps6598x>(bridge->i2c().device(0x38)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualRts545x>(bridge->i2c().device(0x56)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualTitanRidge>(bridge->i2c().device(0x51)));
    for (std::uint8_t port : {0x59, 0x49, 0x5B})
        EXPECT_TRUE(bridge->i2c().device(port)) << int(port);
    EXPECT_EQ(std::dynamic_pointer_cast<VirtualDdcScaler>(bridge->i2c().device(0x37))->vcp(0xEF).current, 5);
}

TEST(NxpBridgeWorld, RepliesQueueWithTheirSequenceAndStatus)
{
    auto bridge = makeNxpBridge({});
    auto tps = std::make_shared<VirtualTps6598x>(VirtualTps6598x::Config{});
    bridge->i2c().attach(0x38, tps);
    Bytes r = request(9, 4, {1, 0, 0x0B, 0x38});
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(reply(*bridge)[3], VirtualNxpBridge::kBadRequest);  // not initialised yet

    r = request(0, 1, {0x40, 0x0D, 0x03, 0, 0, 0, 0, 0});
    bridge->setOutputReport(r.data(), r.size());
    const Bytes init = reply(*bridge);
    EXPECT_EQ(Bytes(init.begin(), init.begin() + 9), (Bytes{9, 0, 0x5C, 0, '4', '.', '0', '5', 0}));
    EXPECT_EQ(bridge->busSpeed(), 200000u);

    r = request(1, 3, {1, 0, 0x03, 0x38, 0x06});  // write, reply left queued
    bridge->setOutputReport(r.data(), r.size());
    r = request(2, 4, {5, 0, 0x0B, 0x38});
    bridge->setOutputReport(r.data(), r.size());
    r = request(3, 4, {1, 0, 0x0B, 0x21});  // nobody at 0x21
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(reply(*bridge)[1], 1);
    const Bytes read = reply(*bridge);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 9), (Bytes{9, 2, 0x5C, 0, 4, 3, 2, 1, 0}));
    EXPECT_EQ(reply(*bridge)[3], VirtualNxpBridge::kNoAck);
    EXPECT_TRUE(reply(*bridge).empty());
    r = request(4, 3, {1, 0, 0x40, 0x38, 0x00});  // data with no transfer open
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(reply(*bridge)[3], VirtualNxpBridge::kBusError);
}

TEST(NxpBridgeWorld, TheControlCommandSwitchesToTheUpdateDeviceAndBack)
{
    UsbDeviceTable table;
    auto bridge = makeNxpBridge({});
    table.plug(bridge);
    const std::uint16_t bridgeProduct = bridge->identity().productId;
    Bytes r = request(0, 0, {0x42, 0x03, 0xFF, 0xC8});
    bridge->setOutputReport(r.data(), r.size());
    EXPECT_EQ(table.enumerate().size(), 1u);
    EXPECT_EQ(reply(*bridge)[3], 0);  // acknowledged, then it restarts
    auto present = table.enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].identity.productId, 0x0000);

    auto dfu = bridge->dfuDevice();
    Bytes m(64, 0);
    m[0] = 0xA5;
    m[1] = 0x17;
    dfu->setOutputReport(m.data(), m.size());
    const Bytes done = reply(*dfu);
    EXPECT_EQ(Bytes(done.begin(), done.begin() + 3), (Bytes{0x5A, 0, 0x17}));
    present = table.enumerate();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].identity.productId, bridgeProduct);
    EXPECT_EQ(present[0].usagePage, 0xFF00);
}

}  // namespace
}  // namespace dmrsim
