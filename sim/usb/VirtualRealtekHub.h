// The monitor's Realtek USB hub (or billboard device): its flash code or its
// ROM loader, resets that make it re-enumerate, and its own serial flash,
// which a test compares with the image it flashed. Starting the flash code
// after the flash was programmed runs the new image: the hub then reports the
// version it names (FirmwareImageVersion, "1.0A" as 0x010A).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sim/usb/FirmwareImageVersion.h"
#include "sim/usb/RealtekBridgeCore.h"
#include "sim/usb/SerialFlash.h"
#include "sim/usb/VirtualUsbDevice.h"

namespace dmrsim {

class VirtualRealtekHub : public VirtualUsbDevice {
public:
    struct Config {
        std::uint16_t productId = 0x5411;
        std::uint8_t deviceClass = 9;  // 0x11 for a billboard device
        UsbSpeed speed = UsbSpeed::High;
        std::uint32_t locationId = 0x01100000;
        std::uint16_t firmwareVersion = 0x0100;
        std::size_t flashSize = 256 * 1024;
        std::uint8_t resetMode = 0;  // status byte 13
        bool romCode = false;        // starts in its ROM loader
        int reenumerationScans = 1;  // enumerations it stays away after a reset
    };

    explicit VirtualRealtekHub(const Config& config);

    int controlTransfer(const UsbSetup& setup, std::uint8_t* data) override;
    // "flash": the hub's own flash; "scaler": the scaler's behind it.
    const std::vector<std::uint8_t>* memory(const std::string& part) const override;

    RealtekBridgeCore& bridge() { return m_core; }
    I2cBus& i2c() { return m_core.i2c(); }
    SerialFlash& flash() { return m_flash; }
    bool runsRomCode() const { return m_romCode; }
    int resetCount() const { return m_resets; }

    // The ROM loader starts the flash code only when the flash carries a
    // signed vendor-config block: 0x55 0xAA sixteen bytes before one of the
    // block signatures.
    bool flashHoldsSignedFirmware() const;

private:
    int reset(bool toRom, bool toFlash);
    int flashRequest(const UsbSetup& setup, std::uint8_t* data);

    Config m_config;
    RealtekBridgeCore m_core;
    SerialFlash m_flash;
    imageversion::WrittenRanges m_written;
    bool m_romCode;
    int m_resets = 0;
};

std::shared_ptr<VirtualRealtekHub> makeRealtekHub(const VirtualRealtekHub::Config& config);

}  // namespace dmrsim
