// The monitor's NXP USB-HID-to-I2C bridge as its firmware behaves: 64-byte
// request reports carrying a length, a sequence number, the host's connection
// ID and a request code; every request is answered by a reply report with the
// same sequence number and a status byte, queued until the host reads it
// (replies to writes too, which hosts usually skip). Behind it lies an I2C bus
// whose transfers follow the option byte of each request: start, data only,
// stop. Its control request 42 03 FF C8 restarts it into its update mode,
// where it shows up as a different HID device (VirtualNxpDfuDevice) until
// that device finishes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/usb/HidUsagePage.h"
#include "sim/usb/I2cBus.h"
#include "sim/usb/VirtualUsbBus.h"
#include "sim/usb/VirtualUsbDevice.h"

namespace dmrsim {

class VirtualNxpDfuDevice;

class VirtualNxpBridge : public VirtualUsbDevice, public HidUsagePage {
public:
    static constexpr std::uint16_t kVendorId = 0x5B2D;
    static constexpr std::size_t kReportSize = 64;
    static constexpr std::size_t kQueueDepth = 128;

    // Reply status values of the bridge firmware.
    static constexpr std::uint8_t kOk = 0;
    static constexpr std::uint8_t kNak = 2;          // the slave refused a data byte
    static constexpr std::uint8_t kBusError = 3;     // a data-only transfer with no transfer open
    static constexpr std::uint8_t kNoAck = 4;        // nothing answered at the address
    static constexpr std::uint8_t kBadRequest = 17;  // unknown request, stranger's connection, or not initialised
    static constexpr std::uint8_t kBadParameters = 18;
    // Bits of a request's option byte: the start condition with the address,
    // the stop condition, and data only (the rest of a transfer left open).
    static constexpr std::uint8_t kOptionStart = 0x01;
    static constexpr std::uint8_t kOptionStop = 0x02;
    static constexpr std::uint8_t kOptionDataOnly = 0x40;

    struct Config {
        std::uint16_t productId = 0x9A39;
        std::uint32_t locationId = 0x01400000;
        std::uint16_t usagePage = 0xFF00;
        // The firmware version text the initialisation reply carries, sent
        // with its terminator unless it fills the whole 60-byte payload.
        std::string firmwareVersion = "4.05";
    };

    explicit VirtualNxpBridge(const Config& config);

    bool isHid() const override { return true; }
    std::uint16_t usagePage() const override { return m_config.usagePage; }
    int setOutputReport(const std::uint8_t* report, std::size_t length) override;
    // Replies leave on the interrupt-in pipe, one queued report per read.
    int readInputReport(std::uint8_t* report, std::size_t length, std::size_t* received) override;

    I2cBus& i2c() { return m_i2c; }
    // The bus the bridge and its update-mode device are plugged into; the
    // switch to update mode needs it.
    void attachToBus(VirtualUsbBus* bus) { m_bus = bus; }
    const std::shared_ptr<VirtualNxpDfuDevice>& dfuDevice() const { return m_dfu; }
    // The update device has finished: the bridge is back on the bus, as a
    // freshly started one running what was flashed.
    void returnFromUpdateMode();

    // What the host did, for tests to read back.
    std::uint32_t busSpeed() const { return m_busSpeed; }
    bool initialised() const { return m_initialised; }
    int closeRequests() const { return m_closes; }
    int resets() const { return m_resets; }
    std::vector<std::vector<std::uint8_t>> controlPayloads() const;
    std::size_t requestCount() const { return m_requests; }
    std::string firmwareVersion() const;
    void setFirmwareVersion(const std::string& version);

    // Faults. A silent bridge takes every report and answers none. The hook
    // runs before each request is handled with the request's number (from 1),
    // so a test can unplug the bridge or silence a chip mid-flash.
    void setSilent(bool silent);
    void setRequestHook(std::function<void(std::size_t)> hook) { m_hook = std::move(hook); }
    // Replies carry this status instead of their own for the given request code.
    void failRequest(std::uint8_t code, std::uint8_t status);

private:
    void handle(const std::uint8_t* r);
    static bool lengthFits(std::uint8_t code, std::uint8_t length, const std::uint8_t* payload);
    std::uint8_t i2cWrite(std::uint8_t address, std::uint8_t option, const std::uint8_t* data, std::size_t n);
    std::uint8_t i2cRead(std::uint8_t address, const std::uint8_t* prefix, std::size_t prefixLength,
                         std::uint8_t* out, std::size_t n);
    std::uint8_t absentOrNak(std::uint8_t address) const;
    void reply(std::uint8_t seq, std::uint8_t status, const std::uint8_t* payload, std::size_t n);
    void enterUpdateMode();

    mutable std::mutex m_mutex;
    Config m_config;
    I2cBus m_i2c;
    VirtualUsbBus* m_bus = nullptr;
    std::shared_ptr<VirtualNxpDfuDevice> m_dfu;
    std::deque<std::vector<std::uint8_t>> m_replies;
    std::vector<std::vector<std::uint8_t>> m_controls;
    std::function<void(std::size_t)> m_hook;
    int m_failCode = -1;
    std::uint8_t m_failStatus = 0;
    bool m_silent = false;
    bool m_initialised = false;
    bool m_switchPending = false;
    std::uint8_t m_connection = 0;
    std::uint32_t m_busSpeed = 0;
    int m_closes = 0;
    int m_resets = 0;
    std::size_t m_requests = 0;
    // An open transfer (option 0x01) waiting for its data and stop condition.
    bool m_transferOpen = false;
    std::uint8_t m_transferAddress = 0;
    std::vector<std::uint8_t> m_transfer;
};

// A bridge whose update-mode device brings it back when it finishes.
std::shared_ptr<VirtualNxpBridge> makeNxpBridge(const VirtualNxpBridge::Config& config);

}  // namespace dmrsim
