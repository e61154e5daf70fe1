// The vendor requests that the Realtek hub and the Realtek HID bridge answer
// alike: vendor-command mode, the status block and the I2C master. The hub
// adds its own reset and flash requests; the HID bridge carries the same
// requests inside its reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/usb/I2cBus.h"
#include "sim/usb/UsbSetup.h"

namespace dmrsim {

constexpr std::uint16_t kRealtekVendorId = 0x0BDA;

// What the status request (0x09) reports.
struct RealtekStatus {
    std::uint16_t vendorId = kRealtekVendorId;
    std::uint16_t productId = 0;
    bool superSpeedLayout = false;  // product ID in bytes 2-3 instead of 4-5
    std::uint16_t firmwareVersion = 0;
    std::uint8_t resetMode = 0;
    bool flashCode = true;
};

class RealtekBridgeCore {
public:
    // Sees every request before the device acts on it; a test may unplug the
    // device or silence it from here to fault the request in flight.
    using RequestObserver = std::function<void(const UsbSetup&)>;

    I2cBus& i2c() { return m_i2c; }
    // "scaler": the serial flash of the Realtek scaler behind the bridge.
    const std::vector<std::uint8_t>* memory(const std::string& part) const;
    bool vendorMode() const { return m_vendorMode; }
    std::uint8_t slaveAddress() const { return m_slave; }

    // A silent bridge lets every request time out.
    void setAnswering(bool answering) { m_answering = answering; }
    void setRequestObserver(RequestObserver observer) { m_observer = std::move(observer); }

    // A reset restarts the bridge's firmware: vendor commands are off again.
    void restart() { m_vendorMode = false; }

    // Runs the observer; kUsbOk when the request may proceed, else the status
    // the request ends with.
    int admit(const UsbSetup& setup);

    // The shared requests; `data` holds `capacity` bytes (the reply of a read,
    // or setup.length bytes to write). kUsbErrorPipe for a request it does not know.
    int handle(const UsbSetup& setup, std::uint8_t* data, std::size_t capacity, const RealtekStatus& status);

private:
    int i2cWrite(const UsbSetup& setup, const std::uint8_t* data, std::size_t capacity);
    int i2cRead(const UsbSetup& setup, std::uint8_t* data, std::size_t capacity);
    std::size_t registerBytes(const UsbSetup& setup, std::uint8_t* out) const;

    I2cBus m_i2c;
    bool m_vendorMode = false;
    bool m_answering = true;
    std::uint8_t m_slave = 0;
    std::uint8_t m_addressLength = 1;
    RequestObserver m_observer;
};

}  // namespace dmrsim
