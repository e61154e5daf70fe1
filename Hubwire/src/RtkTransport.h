// Finding the Realtek hub, billboard device or HID bridge by position or by
// USB location, holding one of them, and carrying Realtek vendor requests to
// it: as control requests on the hub's default pipe, or wrapped in 192-byte
// HID output reports with the reply in an input report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Hubwire/src/UsbHost.h"

namespace hubwire {

constexpr std::uint16_t kRealtekVendorId = 0x0BDA;
constexpr std::size_t kHidReportSize = 192;
constexpr std::size_t kHidMaxData = 128;

// A walk ends when it finds a device at this position.
constexpr std::uint32_t kEndPosition = 30;

SetupPacket makeSetup(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                      std::uint16_t length);

struct FoundDevice {
    std::uint32_t position = 0;
    std::uint32_t deviceType = 0;
    std::uint32_t locationId = 0;
};

class RtkTransport {
public:
    // Which of the two HID report buffers a request is built in: the scaler
    // ISP's requests use their own.
    enum class Buffer { Command, I2c };

    explicit RtkTransport(std::shared_ptr<UsbHost> host);

    static bool isRealtekHub(const UsbDeviceInfo& d);
    static bool isRealtekBillboard(const UsbDeviceInfo& d);

    // The first Realtek device at a position not below `start`; false at the
    // end of the list or at kEndPosition.
    bool findHid(std::uint32_t start, FoundDevice* found);
    bool findHub(std::uint32_t start, FoundDevice* found);

    bool openHid(std::uint32_t locationId);
    bool openHub(std::uint32_t locationId);
    // Gives up the held device (no request is sent).
    void release();

    bool holdsHub() const { return m_hub != nullptr; }
    bool holdsHid() const { return m_hid != nullptr; }
    const UsbDeviceInfo& hubInfo() const { return m_hubInfo; }

    // A request that sends `setup`'s length bytes of `data` (or none).
    int send(const SetupPacket& setup, const std::uint8_t* data, Buffer buffer = Buffer::Command);
    // A request whose reply fills `length` bytes of `out`.
    int receive(const SetupPacket& setup, std::uint8_t* out, std::size_t length, Buffer buffer = Buffer::Command);

    // Status block (request 0x09), 16 or 32 bytes.
    int queryStatus(std::uint8_t* out, std::uint16_t length);
    int setVendorMode(bool on);

private:
    std::uint8_t* reportBuffer(Buffer buffer);
    int hidExchange(const SetupPacket& setup, const std::uint8_t* data, std::uint8_t* out, std::size_t outLength,
                    Buffer buffer);

    std::shared_ptr<UsbHost> m_host;
    std::unique_ptr<UsbDeviceHandle> m_hub;
    UsbDeviceInfo m_hubInfo;
    std::unique_ptr<HidDeviceHandle> m_hid;
    std::array<std::uint8_t, kHidReportSize> m_RtHIDCmdBuf{};
    std::array<std::uint8_t, kHidReportSize> m_RtHIDI2CCmdBuf{};
};

}  // namespace hubwire
