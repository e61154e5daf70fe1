/*
 * Drives one Realtek hub or HID bridge through a single RtkTransport that carries each request.
 * MP_MultiOpenDevice gives the transport a device and records its type and location; status
 * queries, I2C transfers and vendor commands then use that handle until CloseDevice releases it.
 * SetI2cMaster sets the slave address, register address length and speed, which the I2C reads and
 * writes do not carry themselves, so it belongs before them. Both firmware updates lend the same
 * transport to a short-lived helper object and return its result code.
 */
#include "Hubwire/src/CRtsHub.h"

#include <utility>

#include "Hubwire/src/HubFwUpdater.h"
#include "Hubwire/src/ScalerIsp.h"
#include "Hubwire/src/GenFun.h"
#include "util/Clock.h"

namespace hubwire {

CRtsHub::CRtsHub(std::shared_ptr<UsbHost> host)
    : m_transport(std::move(host))
{
}

CRtsHub::~CRtsHub()
{
    CloseDevice();
}

// Takes the IDs from one 16-byte status reply whose 16-bit fields are big-endian: bytes 0x0B 0xDA
// at offset 0 give vendor 0x0BDA. The product ID sits at offset 4 for HID bridges and high-speed
// hubs, at offset 2 otherwise. A failed query leaves info untouched.
bool CRtsHub::GetBasicInfo(BasicInfo* info)
{
    std::uint8_t status[16] = {};
    if (m_transport.queryStatus(status, sizeof status) != 0)
        return false;
    auto be16 = [&](int at) { return static_cast<std::uint16_t>((status[at] << 8) | status[at + 1]); };
    info->vendorId = be16(0);
    info->firmwareVersion = be16(10);
    if (m_transport.holdsHid()) {
        info->productId = be16(4);
        GenFun::AppendLine(" Got HID vid=%#x,pid=%#x \n", info->vendorId, info->productId);
    } else if (m_transport.hubInfo().speed == 2) {
        info->productId = be16(4);
        GenFun::AppendLine(" Got HighSpeed hub vid=%#x,pid=%#x \n", info->vendorId, info->productId);
    } else if (m_transport.hubInfo().speed == 3) {
        info->productId = be16(2);
        GenFun::AppendLine(" Got SuperSpeed hub vid=%#x,pid=%#x \n", info->vendorId, info->productId);
    } else {
        info->productId = be16(2);
        GenFun::AppendLine(" Got Unknown speed hub vid=%#x,pid=%#x \n", info->vendorId, info->productId);
    }
    return true;
}

bool CRtsHub::IsBillboardDevice() const
{
    return m_transport.holdsHub() && RtkTransport::isRealtekBillboard(m_transport.hubInfo());
}

bool CRtsHub::IsSuperSpeedHub() const
{
    return m_transport.holdsHub() && m_transport.hubInfo().speed == 3;
}

bool CRtsHub::GetLocation(std::uint32_t* locationId) const
{
    if (!m_bOpened)
        return false;
    *locationId = m_dwLocationID;
    return true;
}

// Vendor mode is switched off before the release because that request needs the open handle. The
// release itself runs even when m_bOpened is false, and the result is always true.
bool CRtsHub::CloseDevice()
{
    if (m_bOpened) {
        m_transport.setVendorMode(false);
        GenFun::AppendLine(m_bDeviceType == HUBWIRE_DEVICE_TYPE_HID ? "Close HID device\n" : "Close HUB device\n");
    }
    m_transport.release();
    m_bOpened = false;
    return true;
}

bool CRtsHub::openOnce(std::uint32_t deviceType, std::uint32_t locationId)
{
    return deviceType == HUBWIRE_DEVICE_TYPE_HID ? m_transport.openHid(locationId) : m_transport.openHub(locationId);
}

bool CRtsHub::MP_MultiOpenDevice(std::uint32_t deviceType, std::uint32_t locationId)
{
    GenFun::AppendLine("MP_MultiOpenDevice dwLocationID=0x%x \n", locationId);
    m_dwLocationID = locationId;
    m_bDeviceType = static_cast<std::uint8_t>(deviceType);
    const bool hid = deviceType == HUBWIRE_DEVICE_TYPE_HID;
    GenFun::AppendLine(hid ? "Open HID device\n" : "Open HUB device\n");
    bool open = openOnce(deviceType, locationId);
    if (!open) {
        // One retry after a second, so a call for an absent device blocks for at least 1000 ms
        // before it fails.
        dmr::clock().sleepMs(1000);
        open = openOnce(deviceType, locationId);
    }
    if (!open) {
        GenFun::AppendLine(hid ? "Failed to open Realtek HID device \n" : "Failed to open Realtek HUB device \n");
        m_bOpened = false;
        return false;
    }
    m_bOpened = true;
    m_dwLocationID = locationId;
    m_bDeviceType = static_cast<std::uint8_t>(deviceType);
    return true;
}

// Makes two passes over one running count, so hubs are numbered after the HID bridges: two bridges
// and one hub get 0, 1 and 2. Each search resumes at found.position + 1 to get past the device
// just visited. A visitor that returns false ends the walk, and that device is not counted.
template <typename Visit>
int CRtsHub::walk(Visit visit)
{
    int count = 0;
    FoundDevice found;
    for (std::uint32_t start = 0; m_transport.findHid(start, &found); start = found.position + 1) {
        if (!visit(found, count))
            return count;
        ++count;
    }
    for (std::uint32_t start = 0; m_transport.findHub(start, &found); start = found.position + 1) {
        if (!visit(found, count))
            return count;
        ++count;
    }
    return count;
}

int CRtsHub::CountDevices()
{
    return walk([](const FoundDevice&, int) { return true; });
}

int CRtsHub::ListDevices(std::uint32_t* deviceTypes, std::uint32_t* locationIds, int capacity)
{
    return walk([&](const FoundDevice& found, int n) {
        // Refusing here, before the write, keeps both arrays within capacity: with 14 devices and
        // a capacity of 12 the result is 12, while CountDevices gives 14.
        if (n >= capacity)
            return false;
        deviceTypes[n] = found.deviceType;
        locationIds[n] = found.locationId;
        GenFun::AppendLine("List number %d, devtype 0x%x,locationid=0x%x", n, found.deviceType, found.locationId);
        return true;
    });
}

bool CRtsHub::SetI2cMaster(std::uint8_t slaveAddress, std::uint8_t addressLength, std::uint8_t speed)
{
    // Built byte by byte, with the address length and slave address sharing the 16-bit value
    // field. Only the low three bits of speed are sent, with bit 7 set: speed 2 goes out as 0x82.
    const SetupPacket setup = {0x40, 0xF6, addressLength, slaveAddress,
                               static_cast<std::uint8_t>((speed & 7) | 0x80), 0x80, 0x00, 0x00};
    if (m_transport.holdsHub())
        GenFun::AppendLine(" --><-- RH_CtlPipeNoDataOut \n");
    const int result = m_transport.send(setup, nullptr);
    if (result != 0)
        GenFun::AppendLine("RH_CtlPipeNoDataOut failed,ret=0x%x, packet={0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,"
                           "0x%02x,0x%02x}\n",
                           static_cast<unsigned>(result), setup[0], setup[1], setup[2], setup[3], setup[4], setup[5],
                           setup[6], setup[7]);
    // Stored only after the device accepted the setup, so a failed request leaves the last
    // accepted length in place.
    if (result == 0)
        m_MemAddrLen = addressLength;
    return result == 0;
}

// The 32-bit register number is split over two 16-bit setup fields, low half first: 0x00012345
// becomes 0x2345 and 0x0001. ReadI2c splits it the same way.
bool CRtsHub::WriteI2c(std::uint32_t reg, const std::uint8_t* data, std::uint16_t length)
{
    return m_transport.send(makeSetup(0x40, 0xC6, static_cast<std::uint16_t>(reg),
                                      static_cast<std::uint16_t>(reg >> 16), length),
                            data) == 0;
}

bool CRtsHub::ReadI2c(std::uint32_t reg, std::uint8_t* out, std::uint16_t length)
{
    return m_transport.receive(makeSetup(0xC0, 0xD6, static_cast<std::uint16_t>(reg),
                                         static_cast<std::uint16_t>(reg >> 16), length),
                               out, length) == 0;
}

bool CRtsHub::RsVendorCmdEnbale(std::uint16_t on)
{
    return m_transport.send(makeSetup(0x40, 0x02, on, kRealtekVendorId, 0), nullptr) == 0;
}

std::uint32_t CRtsHub::UpdateHubFw(std::uint8_t* image, std::uint32_t size, HubwireProgressCallback callback,
                                   void* context)
{
    HubFwUpdater updater(m_transport, m_bDeviceType, m_dwLocationID);
    return updater.update(image, size, callback, context);
}

std::uint32_t CRtsHub::UpdateScalarFw(const std::uint8_t* image, std::uint32_t size, std::uint32_t writeProtectA,
                                      std::uint32_t writeProtectB, bool userCode, int firstBank, int bankCount,
                                      int areaTag, HubwireProgressCallback callback, void* context)
{
    ScalerIsp::Request r;
    r.image = image;
    r.size = size;
    r.writeProtectA = writeProtectA;
    r.writeProtectB = writeProtectB;
    r.userCode = userCode;
    r.firstBank = firstBank;
    r.bankCount = bankCount;
    r.areaTag = areaTag;
    r.callback = callback;
    r.context = context;
    ScalerIsp isp(m_transport);
    return isp.update(r);
}

}  // namespace hubwire
