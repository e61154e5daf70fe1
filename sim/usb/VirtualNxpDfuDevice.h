// The NXP bridge in its update mode: a HID device of vendor 0x5B2D and
// product 0x0000 that speaks the DFU command protocol (64-byte messages
// starting A5, replies starting 5A with a status and the echoed command).
// Fill Block stages up to 56 bytes at a time into a 1024-byte block buffer,
// Program Block writes that buffer into the flash window 0x28000-0x3FFFF
// (which must have been erased), Check Image and Set Update end the session,
// after which the device leaves the bus and the bridge comes back, running
// the image: its version is the one the image names (FirmwareImageVersion).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/usb/HidUsagePage.h"
#include "sim/usb/VirtualUsbDevice.h"

namespace dmrsim {

class VirtualNxpDfuDevice : public VirtualUsbDevice, public HidUsagePage {
public:
    static constexpr std::uint32_t kWindowStart = 0x28000;
    static constexpr std::uint32_t kWindowSize = 0x18000;
    static constexpr std::size_t kBlockSize = 1024;

    explicit VirtualNxpDfuDevice(std::uint32_t locationId);

    bool isHid() const override { return true; }
    std::uint16_t usagePage() const override { return 0xFF00; }
    int setOutputReport(const std::uint8_t* report, std::size_t length) override;
    // Replies leave on the interrupt-in pipe, one queued report per read.
    int readInputReport(std::uint8_t* report, std::size_t length, std::size_t* received) override;

    // Called when the session ends with Set Update: the bridge returns.
    void setOnLeave(std::function<void()> onLeave) { m_onLeave = std::move(onLeave); }

    // The flash window as programmed, 0xFF where erased.
    std::vector<std::uint8_t> window() const;
    bool updateFlagSet() const { return m_updateSet; }
    // The version the last image set for update names, if it names one.
    std::optional<std::string> imageVersion() const;

    // Faults: a command code the device answers with a failing status, and
    // a device that takes messages but never answers.
    void failCommand(std::uint8_t code) { m_failCode = code; }
    void setSilent(bool silent) { m_silent = silent; }

private:
    void handle(const std::uint8_t* m);
    void reply(std::uint8_t status, std::uint8_t code);

    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_block;
    std::deque<std::vector<std::uint8_t>> m_replies;
    std::function<void()> m_onLeave;
    std::optional<std::string> m_imageVersion;
    std::uint8_t m_version = 0x12;
    std::uint8_t m_target = 0;
    bool m_erased = false;
    bool m_updateSet = false;
    bool m_leavePending = false;
    bool m_silent = false;
    int m_failCode = -1;
};

}  // namespace dmrsim
