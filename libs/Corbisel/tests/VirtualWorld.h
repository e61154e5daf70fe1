// A small virtual world for the contract tests: one monitor on its own I2C
// channel and one behind the USB adapter (also reachable through a USB
// virtual serial port), installed in this process with DISMORA_BACKEND=sim.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Corbisel/Corbisel.h"
#include "TestData.h"
#include "sim/World.h"
#include "sim/WorldAccess.h"

namespace vworld {

constexpr unsigned kMonitorId = 0x1D2C3B4A;
constexpr unsigned kUsbMonitorId = 7;
constexpr unsigned kUsbPort = 3;  // "TIVCP341000000003"

using Bytes = std::vector<Corbisel::byte>;

// 51 (0x80|n) body checksum, seeded with 0x6E.
inline Bytes request(const Bytes& body)
{
    Bytes out(body.size() + 3);
    out[0] = 0x51;
    out[1] = static_cast<Corbisel::byte>(0x80 | body.size());
    Corbisel::byte sum = 0x6E ^ out[0] ^ out[1];
    for (std::size_t i = 0; i < body.size(); ++i) {
        out[i + 2] = body[i];
        sum ^= body[i];
    }
    out.back() = sum;
    return out;
}

// True when the frame's own length byte fits and its checksum (seed 0x50) is right.
inline bool validReply(const Bytes& reply)
{
    if (reply.size() < 3)
        return false;
    const std::size_t length = (reply[1] & 0x7Fu) + 3;
    if (length > reply.size())
        return false;
    Corbisel::byte sum = 0x50;
    for (std::size_t i = 0; i + 1 < length; ++i)
        sum ^= reply[i];
    return sum == reply[length - 1];
}

inline std::shared_ptr<dmrsim::World> makeWorld()
{
    auto world = std::make_shared<dmrsim::World>();
    const std::vector<std::uint8_t> edid = edidNamed("DELL U2413");

    dmrsim::DisplaySnapshot monitor;
    monitor.displayId = kMonitorId;
    monitor.connected = true;
    monitor.main = true;
    monitor.bounds = {0, 0, 1920, 1200};
    monitor.edid = edid;
    monitor.name = "DELL U2413";
    dmrsim::MonitorModel model;
    model.edid = edid;
    model.capabilities = "(prot(monitor)type(lcd)vcp(10 12)mccs_ver(2.1))";
    model.vcp = {{0x10, dmrsim::VcpValue{50, 100}}, {0x12, dmrsim::VcpValue{70, 100}}};
    world->addDisplay(monitor, model);

    dmrsim::DisplaySnapshot usb = monitor;
    usb.displayId = kUsbMonitorId;
    usb.main = false;
    usb.bounds = {1920, 0, 1920, 1200};
    usb.adapterId = Corbisel::kUsbAdapterId;
    usb.name = "USB monitor";
    model.usbAdapter = true;
    world->addDisplay(usb, model);

    dmrsim::SerialPort port;
    port.ttyDevice = "TIVCP341000000003";
    port.calloutDevice = "/dev/cu.TIVCP341000000003";
    port.displayId = kUsbMonitorId;
    world->setSerialPorts({port});
    return world;
}

}  // namespace vworld
