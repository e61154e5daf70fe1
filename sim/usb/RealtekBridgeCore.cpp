/*
 * Decodes vendor control requests into a status block or I2C transfers. admit decides whether a
 * request may go on, and handle carries it out. State lasts between requests: 0x02 switches vendor
 * mode, 0xF6 stores the slave address and register length, and 0xC6 (write) and 0xD6 (read) use
 * whatever was stored last.
 */
#include "sim/usb/RealtekBridgeCore.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/usb/UsbStatus.h"
#include "sim/usb/VirtualRealtekScaler.h"

namespace dmrsim {
namespace {

constexpr std::size_t kStatusSize = 32;

void putBigEndian(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void fillStatus(const RealtekStatus& status, std::uint8_t* out, std::size_t capacity)
{
    std::uint8_t block[kStatusSize] = {};
    putBigEndian(block, status.vendorId);
    // The two product ID bytes that the chosen layout does not use stay zero, like the rest of the
    // block.
    putBigEndian(block + (status.superSpeedLayout ? 2 : 4), status.productId);
    putBigEndian(block + 10, status.firmwareVersion);
    block[13] = status.resetMode;
    block[15] = status.flashCode ? 0x02 : 0x00;
    // A shorter buffer gets the front of the block; in a longer one the bytes past 32 are left as
    // they were.
    std::memcpy(out, block, std::min(capacity, kStatusSize));
}

}  // namespace

const std::vector<std::uint8_t>* RealtekBridgeCore::memory(const std::string& part) const
{
    if (part != "scaler")
        return nullptr;
    // The cast gives null both for an empty address and for another kind of device. The returned
    // pointer leads into the scaler's own flash and does not keep the scaler alive.
    auto scaler = std::dynamic_pointer_cast<VirtualRealtekScaler>(m_i2c.device(VirtualRealtekScaler::kAddress));
    return scaler ? &scaler->flash().bytes() : nullptr;
}

int RealtekBridgeCore::admit(const UsbSetup& setup)
{
    // The observer runs before m_answering is read, so silencing the bridge from it already
    // affects this request.
    if (m_observer)
        m_observer(setup);
    return m_answering ? kUsbOk : kUsbErrorTimeout;
}

int RealtekBridgeCore::handle(const UsbSetup& setup, std::uint8_t* data, std::size_t capacity,
                              const RealtekStatus& status)
{
    // These two requests work with vendor mode off; 0x02 has to, as it is what turns the mode on.
    switch (setup.request) {
    case 0x02:
        if (setup.index != kRealtekVendorId)
            return kUsbErrorPipe;
        m_vendorMode = setup.value != 0;
        return kUsbOk;
    case 0x09:
        fillStatus(status, data, capacity);
        return kUsbOk;
    default:
        break;
    }
    if (!m_vendorMode)
        return kUsbErrorPipe;
    switch (setup.request) {
    case 0xF6:
        // A value of 0x9402 sets a register length of 2 and slave 0x94.
        m_addressLength = static_cast<std::uint8_t>(setup.value & 0xFF);
        m_slave = static_cast<std::uint8_t>(setup.value >> 8);
        return m_addressLength <= 4 ? kUsbOk : kUsbErrorPipe;
    case 0xC6:
        return i2cWrite(setup, data, capacity);
    case 0xD6:
        return i2cRead(setup, data, capacity);
    default:
        return kUsbErrorPipe;
    }
}

// The register goes on the wire most significant byte first, as many bytes
// as the configured register-address length.
std::size_t RealtekBridgeCore::registerBytes(const UsbSetup& setup, std::uint8_t* out) const
{
    // The index supplies the upper 16 bits. With value 0x5678, index 0x0012 and length 3, the
    // bytes are 0x12, 0x56, 0x78.
    const std::uint32_t reg = setup.value | (static_cast<std::uint32_t>(setup.index) << 16);
    for (std::size_t i = 0; i < m_addressLength; ++i)
        out[i] = static_cast<std::uint8_t>(reg >> (8 * (m_addressLength - 1 - i)));
    return m_addressLength;
}

int RealtekBridgeCore::i2cWrite(const UsbSetup& setup, const std::uint8_t* data, std::size_t capacity)
{
    // Without this check the insert below would read past the caller's buffer.
    if (setup.length > capacity)
        return kUsbErrorPipe;
    std::uint8_t reg[4];
    const std::size_t n = registerBytes(setup, reg);
    // Register and payload form one frame because the device sees a single write, with the
    // register in front.
    std::vector<std::uint8_t> frame(reg, reg + n);
    frame.insert(frame.end(), data, data + setup.length);
    // m_slave is in 8-bit form with the direction bit lowest; the bus wants 7 bits, so 0x94
    // becomes 0x4A.
    return m_i2c.write(static_cast<std::uint8_t>(m_slave >> 1), frame.data(), frame.size()) ? kUsbOk
                                                                                           : kUsbErrorPipe;
}

int RealtekBridgeCore::i2cRead(const UsbSetup& setup, std::uint8_t* data, std::size_t capacity)
{
    if (setup.length > capacity)
        return kUsbErrorPipe;
    std::uint8_t prefix[4];
    const std::size_t n = registerBytes(setup, prefix);
    // The register goes along as a prefix, and the reply lands directly in the caller's buffer.
    return m_i2c.read(static_cast<std::uint8_t>(m_slave >> 1), prefix, n, data, setup.length) ? kUsbOk
                                                                                             : kUsbErrorPipe;
}

}  // namespace dmrsim
