// The Realtek HID bridge: the hub's vendor requests carried in 192-byte HID
// reports. The setup packet fills bytes 0-7 of an output report, I2C write
// data starts at byte 64, and a request that returns data leaves its reply at
// the start of the next input report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sim/usb/RealtekBridgeCore.h"
#include "sim/usb/VirtualUsbDevice.h"

namespace dmrsim {

class VirtualRealtekHidBridge : public VirtualUsbDevice {
public:
    static constexpr std::size_t kReportSize = 192;

    struct Config {
        std::uint16_t productId = 0x5450;
        std::uint32_t locationId = 0x01200000;
        std::uint16_t firmwareVersion = 0x0100;
    };

    explicit VirtualRealtekHidBridge(const Config& config);

    bool isHid() const override { return true; }
    int setOutputReport(const std::uint8_t* report, std::size_t length) override;
    int getInputReport(std::uint8_t* report, std::size_t length) override;
    const std::vector<std::uint8_t>* memory(const std::string& part) const override { return m_core.memory(part); }

    RealtekBridgeCore& bridge() { return m_core; }
    I2cBus& i2c() { return m_core.i2c(); }

private:
    Config m_config;
    RealtekBridgeCore m_core;
    std::array<std::uint8_t, kReportSize> m_input{};
};

std::shared_ptr<VirtualRealtekHidBridge> makeRealtekHidBridge(const VirtualRealtekHidBridge::Config& config);

}  // namespace dmrsim
