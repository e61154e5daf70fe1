// The process-wide bridge object behind Hubwire's C interface: the one open
// Realtek hub or HID bridge, its I2C master and its vendor commands, and the
// two firmware updates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Hubwire/Hubwire.h"
#include "Hubwire/src/RtkTransport.h"
#include "Hubwire/src/UsbHost.h"

namespace hubwire {

class CRtsHub {
public:
    struct BasicInfo {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::uint16_t firmwareVersion = 0;
    };

    explicit CRtsHub(std::shared_ptr<UsbHost> host);
    ~CRtsHub();
    CRtsHub(const CRtsHub&) = delete;
    CRtsHub& operator=(const CRtsHub&) = delete;

    bool m_bOpened = false;
    std::uint8_t m_bDeviceType = 0;
    std::uint32_t m_dwLocationID = 0;
    std::uint8_t m_MemAddrLen = 0;
    const std::string& m_pStrLocation() const { return m_strLocation; }
    void setStrLocation(const std::string& text) { m_strLocation = text; }

    bool GetBasicInfo(BasicInfo* info);
    bool IsBillboardDevice() const;
    bool IsSuperSpeedHub() const;
    bool GetLocation(std::uint32_t* locationId) const;
    bool CloseDevice();
    bool MP_MultiOpenDevice(std::uint32_t deviceType, std::uint32_t locationId);

    // Walks the HID bridges, then the hubs and billboard devices. Counting
    // visits every device; listing writes at most `capacity` entries.
    int CountDevices();
    int ListDevices(std::uint32_t* deviceTypes, std::uint32_t* locationIds, int capacity);

    bool SetI2cMaster(std::uint8_t slaveAddress, std::uint8_t addressLength, std::uint8_t speed);
    bool WriteI2c(std::uint32_t reg, const std::uint8_t* data, std::uint16_t length);
    bool ReadI2c(std::uint32_t reg, std::uint8_t* out, std::uint16_t length);
    bool RsVendorCmdEnbale(std::uint16_t on);

    std::uint32_t UpdateHubFw(std::uint8_t* image, std::uint32_t size, HubwireProgressCallback callback,
                              void* context);
    std::uint32_t UpdateScalarFw(const std::uint8_t* image, std::uint32_t size, std::uint32_t writeProtectA,
                                 std::uint32_t writeProtectB, bool userCode, int firstBank, int bankCount,
                                 int areaTag, HubwireProgressCallback callback, void* context);

private:
    bool openOnce(std::uint32_t deviceType, std::uint32_t locationId);
    template <typename Visit>
    int walk(Visit visit);

    RtkTransport m_transport;
    std::string m_strLocation;
};

}  // namespace hubwire
