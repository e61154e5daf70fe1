// The monitor's USB mass-storage drive as the host meets it: a device of the
// maker's vendor that the monitor puts on the bus when its scaler is told to
// enter the drive's update mode (a Set VCP Feature of 0xF2), holding one
// medium. The medium is a folder of the world's own, made at start and
// removed with the device; while the drive is on the bus it sits at the mount
// point, and when the drive leaves (ejected by the host, or pulled) it moves
// away from there, so a copy still writing to the mount point fails as it
// does on a drive that is gone. The medium keeps what was written, on and
// off the bus, so tests read the delivered files back. When the host ejects
// the drive, the monitor installs the firmware delivered onto it: it tells its
// install listener the version the newest image on the medium names
// (FirmwareImageVersion).
//
// Free space is the capacity less what the medium holds in 4 KiB clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "sim/usb/VirtualUsbDevice.h"

namespace dmrsim {

class VirtualUsbStorage final : public VirtualUsbDevice {
public:
    static constexpr std::uint16_t kVendorId = 0x5B2D;
    static constexpr std::uint8_t kMassStorageClass = 0x08;
    static constexpr std::uint8_t kScreenLockCode = 0xF2;

    struct Config {
        std::uint16_t productId = 0x9C29;
        std::uint32_t locationId = 0x01500000;
        std::uint64_t capacity = 64u * 1024 * 1024;
        // The VCP 0xF2 value that makes the monitor present the drive; 0
        // picks the value of the product (3 for 0x9C27, else 5).
        std::uint16_t modeValue = 0;
    };

    // Starts off the bus. Throws std::runtime_error when the medium's folder
    // cannot be made.
    explicit VirtualUsbStorage(const Config& config);
    ~VirtualUsbStorage() override;

    std::uint16_t modeValue() const { return m_modeValue; }
    // The scaler was told a VCP value: the drive appears when it is the
    // update mode's.
    void screenLockSet(std::uint8_t code, std::uint16_t value);

    // Where the medium is mounted while the drive is on the bus, else empty.
    std::string mountPoint() const;
    // The medium's folder now, on or off the bus.
    std::filesystem::path medium() const;
    std::uint64_t capacity() const { return m_capacity; }
    std::uint64_t freeBytes() const;
    // The host ejected the drive: it leaves the bus and the monitor installs
    // what was delivered.
    void eject();
    int ejects() const;

    using InstallListener = std::function<void(const std::string& version)>;
    void setInstallListener(InstallListener listener);
    // The version the most recently written file of the medium names, if any.
    std::optional<std::string> deliveredVersion() const;

protected:
    void attachmentChanged(bool attached) override;

private:
    mutable std::mutex m_mutex;
    std::filesystem::path m_root;
    std::uint64_t m_capacity;
    std::uint16_t m_modeValue;
    bool m_mounted = false;
    int m_ejects = 0;
    InstallListener m_installListener;
};

}  // namespace dmrsim
