/*
 * Searches the host's USB and HID lists for Realtek devices, opens one by its location and carries
 * eight-byte setup packets to it. send and receive use the hub handle when one is held; otherwise
 * hidExchange wraps the packet in a report. Opening a device also sends the vendor-mode request
 * through that same path, so the new handle must be stored first. Failed searches leave a code in
 * ErrCode, while transfers return an int in which 0 means success.
 */
#include "Hubwire/src/RtkTransport.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Hubwire/src/ErrCode.h"
#include "Hubwire/src/GenFun.h"

namespace hubwire {
namespace {

// Data from byte 64 with the maximum of 128 bytes ends exactly at the report's 192 bytes. Raising
// kHidMaxData or this offset alone would write past the report buffer.
constexpr std::size_t kI2cDataOffset = 64;
constexpr std::size_t kFlashDataOffset = 8;

std::uint16_t setupLength(const SetupPacket& s)
{
    return static_cast<std::uint16_t>(s[6] | (s[7] << 8));
}

}  // namespace

// USB sends the 16-bit fields low byte first. Switching vendor mode on, with value 1, index 0x0BDA
// and length 0, gives the bytes 40 02 01 00 DA 0B 00 00.
SetupPacket makeSetup(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                      std::uint16_t length)
{
    return {requestType,
            request,
            static_cast<std::uint8_t>(value),
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(index),
            static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

RtkTransport::RtkTransport(std::shared_ptr<UsbHost> host) : m_host(std::move(host)) {}

bool RtkTransport::isRealtekHub(const UsbDeviceInfo& d)
{
    return d.vendorId == kRealtekVendorId && d.deviceClass == 9 && d.deviceSubClass == 0 &&
           (d.speed == 2 || d.speed == 3);
}

bool RtkTransport::isRealtekBillboard(const UsbDeviceInfo& d)
{
    if (d.vendorId != kRealtekVendorId || d.deviceSubClass != 0)
        return false;
    // Class 0x11 is USB's billboard class and is accepted at any speed. A class 9 device counts
    // here only at speed 1, which isRealtekHub refuses, so no device passes both tests.
    return d.deviceClass == 0x11 || (d.deviceClass == 9 && d.speed == 1);
}

bool RtkTransport::findHid(std::uint32_t start, FoundDevice* found)
{
    const std::vector<HidDeviceInfo> list = m_host->hidDevices();
    // Positions are indexes into a list fetched anew on each call. To continue a walk, the caller
    // passes the last position plus one, which holds only while the set of devices stays the same.
    for (std::uint32_t pos = start; pos < list.size(); ++pos) {
        const HidDeviceInfo& d = list[pos];
        if (d.vendorId != kRealtekVendorId)
            continue;
        GenFun::AppendLine("RealtekHID vid: 0x%x, pid: 0x%x\n", d.vendorId, d.productId);
        // Only a Realtek device at exactly this position stops the walk; others there are stepped
        // over. This exit leaves ErrCode alone, while the end of the list sets 5.
        if (pos == kEndPosition)
            return false;
        found->position = pos;
        found->deviceType = 1;
        found->locationId = d.locationId;
        return true;
    }
    ErrCode::set(5);
    return false;
}

bool RtkTransport::findHub(std::uint32_t start, FoundDevice* found)
{
    const std::vector<UsbDeviceInfo> list = m_host->usbDevices();
    for (std::uint32_t pos = start; pos < list.size(); ++pos) {
        const UsbDeviceInfo& d = list[pos];
        if (!isRealtekHub(d) && !isRealtekBillboard(d))
            continue;
        if (pos == kEndPosition)
            return false;
        GenFun::AppendLine("HUB, vid:0x%x, pid:0x%x", d.vendorId, d.productId);
        found->position = pos;
        // A negative speed becomes 0 before the cast, which would otherwise turn -1 into
        // 4294967295.
        found->deviceType = static_cast<std::uint32_t>(d.speed < 0 ? 0 : d.speed);
        found->locationId = d.locationId;
        return true;
    }
    ErrCode::set(5);
    return false;
}

bool RtkTransport::openHub(std::uint32_t locationId)
{
    for (const UsbDeviceInfo& d : m_host->usbDevices()) {
        if ((!isRealtekHub(d) && !isRealtekBillboard(d)) || d.locationId != locationId)
            continue;
        auto handle = m_host->openUsb(d);
        if (!handle) {
            // The search goes on, as a later entry may have the same location. If none opens, code
            // 5 is set after this one.
            ErrCode::set(4);
            continue;
        }
        GenFun::AppendLine("HUB, vid:0x%x, pid:0x%x", d.vendorId, d.productId);
        // The handle is stored before setVendorMode, because send chooses its path by looking at
        // m_hub.
        m_hub = std::move(handle);
        m_hubInfo = d;
        setVendorMode(true);
        return true;
    }
    ErrCode::set(5);
    return false;
}

bool RtkTransport::openHid(std::uint32_t locationId)
{
    for (const HidDeviceInfo& d : m_host->hidDevices()) {
        if (d.vendorId != kRealtekVendorId)
            continue;
        GenFun::AppendLine("RealtekHID vid: 0x%x, pid: 0x%x\n", d.vendorId, d.productId);
        if (d.locationId != locationId)
            continue;
        std::unique_ptr<HidDeviceHandle> handle;
        const int kr = m_host->openHid(d, &handle);
        GenFun::AppendLine("HIDopen kr = %d", kr);
        // Unlike openHub, a failed open ends the search here and is reported as code 5.
        if (kr != 0 || !handle)
            break;
        m_hid = std::move(handle);
        // send prefers a held hub, so this request reaches the HID bridge only when no hub is
        // held.
        setVendorMode(true);
        return true;
    }
    ErrCode::set(5);
    return false;
}

void RtkTransport::release()
{
    if (m_hub) {
        m_hub.reset();
        // The description is cleared along with the handle, so hubInfo does not go on describing a
        // device that was given up.
        m_hubInfo = UsbDeviceInfo{};
        GenFun::AppendLine("Release kr = %d", 0);
    }
    if (m_hid) {
        m_hid.reset();
        GenFun::AppendLine("USBDeviceClose kr = %d", 0);
    }
}

std::uint8_t* RtkTransport::reportBuffer(Buffer buffer)
{
    return buffer == Buffer::I2c ? m_RtHIDI2CCmdBuf.data() : m_RtHIDCmdBuf.data();
}

// Builds the output report (setup packet in bytes 0-7, flash-write data from
// byte 8, I2C-write data from byte 64) and, for a request with a reply,
// fetches the input report and hands back its first outLength bytes.
int RtkTransport::hidExchange(const SetupPacket& setup, const std::uint8_t* data, std::uint8_t* out,
                              std::size_t outLength, Buffer buffer)
{
    if (!m_hid)
        return kNotFound;
    const std::size_t dataLength = data ? setupLength(setup) : 0;
    // Both lengths are checked before any copy: the data must fit behind its offset, and the reply
    // cannot be longer than one report.
    if (dataLength > kHidMaxData || outLength > kHidReportSize)
        return kBadArgument;
    std::uint8_t* report = reportBuffer(buffer);
    // The buffer is a member and is reused, so without the clearing, bytes of an earlier request
    // would go out again behind a shorter one.
    std::memset(report, 0, kHidReportSize);
    std::memcpy(report, setup.data(), setup.size());
    if (dataLength > 0)
        std::memcpy(report + (setup[1] == 0xC6 ? kI2cDataOffset : kFlashDataOffset), data, dataLength);
    int result = m_hid->setReport(report, kHidReportSize);
    if (result != 0 || !out)
        return result;
    // The reply is read whole into a local buffer, so a failed read leaves the caller's memory
    // unchanged.
    std::uint8_t reply[kHidReportSize] = {};
    result = m_hid->getReport(reply, kHidReportSize);
    if (result == 0)
        std::memcpy(out, reply, outLength);
    return result;
}

int RtkTransport::send(const SetupPacket& setup, const std::uint8_t* data, Buffer buffer)
{
    if (m_hub) {
        // control takes a writable pointer, which receive uses for replies, so the caller's const
        // data is copied first. Null data gives an empty vector and is passed on as a null
        // pointer.
        std::vector<std::uint8_t> copy(data ? data : nullptr, data ? data + setupLength(setup) : nullptr);
        return m_hub->control(setup, copy.empty() ? nullptr : copy.data());
    }
    return hidExchange(setup, setupLength(setup) ? data : nullptr, nullptr, 0, buffer);
}

int RtkTransport::receive(const SetupPacket& setup, std::uint8_t* out, std::size_t length, Buffer buffer)
{
    if (m_hub) {
        // control is given no separate size, so the caller's length must match the one in the
        // packet. The HID path skips this test, which lets queryStatus ask for 12 bytes and still
        // copy 16 or 32.
        if (length != setupLength(setup))
            return kBadArgument;
        return m_hub->control(setup, out);
    }
    return hidExchange(setup, nullptr, out, length, buffer);
}

// On the HID path the status request always asks for 12 bytes; the bridge
// answers with its whole status block all the same.
int RtkTransport::queryStatus(std::uint8_t* out, std::uint16_t length)
{
    const std::uint16_t asked = m_hub ? length : 12;
    return receive(makeSetup(0xC0, 0x09, 0, 0, asked), out, length);
}

int RtkTransport::setVendorMode(bool on)
{
    return send(makeSetup(0x40, 0x02, on ? 1 : 0, kRealtekVendorId, 0), nullptr);
}

}  // namespace hubwire
