/*
 * Plays the host's side of a USB-to-I2C bridge: report packets come in, are decoded and carried
 * out on a simulated I2C bus, and their answers wait in a queue. setOutputReport numbers a request
 * and passes it to handle, whose last step is reply; readInputReport takes the answers out again,
 * oldest first. Request code 1 must come before codes 2 to 5 and sets the connection ID they have
 * to carry. A recognised update-mode request takes effect only when the reply queue has been read
 * empty; the bridge then gives way to its update device, and returnFromUpdateMode brings it back.
 */
#include "sim/usb/VirtualNxpBridge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "sim/usb/VirtualNxpDfuDevice.h"

namespace dmrsim {
namespace {

// Low byte first: 38 00 gives 56.
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Low byte first, so A0 86 01 00 gives 100000. Each byte is widened before its shift, as a top
// byte of 0x80 or more would not fit a signed int.
std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Works from the passed config because the base class is constructed before m_config exists.
UsbIdentity bridgeIdentity(const VirtualNxpBridge::Config& c)
{
    UsbIdentity id;
    id.vendorId = VirtualNxpBridge::kVendorId;
    id.productId = c.productId;
    id.speed = UsbSpeed::Full;
    id.locationId = c.locationId;
    return id;
}

}  // namespace

VirtualNxpBridge::VirtualNxpBridge(const Config& config)
    : VirtualUsbDevice(bridgeIdentity(config)), m_config(config),
      m_dfu(std::make_shared<VirtualNxpDfuDevice>(config.locationId))
{
    // The update device stays off until enterUpdateMode plugs it in.
    m_dfu->unplug();
}

void VirtualNxpBridge::returnFromUpdateMode()
{
    const std::optional<std::string> flashed = m_dfu->imageVersion();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a version from the update device the old one stays.
    if (flashed)
        m_config.firmwareVersion = *flashed;
    // The host has to send request code 1 again, and replies left from before the switch are lost.
    m_initialised = false;
    m_replies.clear();
    plugIn();
}

std::string VirtualNxpBridge::firmwareVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_config.firmwareVersion;
}

void VirtualNxpBridge::setFirmwareVersion(const std::string& version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_config.firmwareVersion = version;
}

// Hands out a copy made under the lock, so the caller can walk through it while further requests
// arrive.
std::vector<std::vector<std::uint8_t>> VirtualNxpBridge::controlPayloads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controls;
}

void VirtualNxpBridge::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

// Holds one code at a time; a later call replaces the earlier one.
void VirtualNxpBridge::failRequest(std::uint8_t code, std::uint8_t status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failCode = code;
    m_failStatus = status;
}

int VirtualNxpBridge::setOutputReport(const std::uint8_t* report, std::size_t length)
{
    // Sequence number, connection ID and request code lie in the first four bytes. A shorter
    // report is refused before it is counted or reaches the hook.
    if (length < 4)
        return kUsbErrorPipe;
    std::size_t number = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        number = ++m_requests;
    }
    // Runs without the lock, because setSilent, failRequest and other calls a hook may make take
    // the same mutex.
    if (m_hook)
        m_hook(number);
    // Checked after the hook, so an unplug made there already fails this request.
    if (!attached())
        return kUsbErrorNoDevice;
    // Short reports are padded with zeros and long ones cut at 64 bytes, so handle can read fixed
    // offsets.
    std::uint8_t r[kReportSize] = {};
    std::memcpy(r, report, std::min(length, kReportSize));
    std::lock_guard<std::mutex> lock(m_mutex);
    // A silenced request has still been counted and shown to the hook, but changes nothing else;
    // replies queued earlier stay readable.
    if (!m_silent)
        handle(r);
    return kUsbOk;
}

int VirtualNxpBridge::readInputReport(std::uint8_t* report, std::size_t length, std::size_t* received)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    *received = 0;
    // An empty queue is no error: the host gets success with zero bytes.
    if (m_replies.empty())
        return kUsbOk;
    const std::vector<std::uint8_t> next = std::move(m_replies.front());
    m_replies.pop_front();
    // A buffer smaller than the report loses the rest, as the report has already left the queue.
    const std::size_t n = std::min(length, next.size());
    std::memcpy(report, next.data(), n);
    *received = n;
    // A restart happens once its acknowledgement has left the bridge.
    if (m_replies.empty() && m_switchPending) {
        m_switchPending = false;
        // enterUpdateMode works on other devices, and returnFromUpdateMode takes this mutex, so it
        // must not be held across the switch.
        lock.unlock();
        enterUpdateMode();
    }
    return kUsbOk;
}

void VirtualNxpBridge::reply(std::uint8_t seq, std::uint8_t status, const std::uint8_t* payload, std::size_t n)
{
    std::vector<std::uint8_t> out(kReportSize, 0);
    // The length byte counts the four header bytes too: a five-byte payload gives 9, and the most
    // is 64.
    n = std::min<std::size_t>(n, kReportSize - 4);
    out[0] = static_cast<std::uint8_t>(4 + n);
    out[1] = seq;
    out[2] = m_connection;
    out[3] = status;
    if (n)
        std::memcpy(out.data() + 4, payload, n);
    // When the host does not collect its replies, the oldest makes room for the newest.
    if (m_replies.size() >= kQueueDepth)
        m_replies.pop_front();
    m_replies.push_back(std::move(out));
}

// Called after a failed transfer: a device present at the address must have refused it, otherwise
// nobody answered.
std::uint8_t VirtualNxpBridge::absentOrNak(std::uint8_t address) const
{
    return m_i2c.device(address) ? kNak : kNoAck;
}

// Collects the pieces of a write and sends them to the chip as one transfer at the stop bit.
// Option 0x01 opens, a piece with neither bit adds, 0x02 adds and sends, and 0x03 does it all at
// once. Earlier pieces therefore return kOk even if no chip is there; the failure shows on the
// last one.
std::uint8_t VirtualNxpBridge::i2cWrite(std::uint8_t address, std::uint8_t option, const std::uint8_t* data,
                                        std::size_t n)
{
    const bool start = (option & 0x01) != 0;
    const bool stop = (option & 0x02) != 0;
    if (start) {
        m_transferOpen = true;
        m_transferAddress = address;
        m_transfer.assign(data, data + n);
    } else {
        if (!m_transferOpen)
            return kBusError;
        // The address given with a continuation is not used; the one from the start piece counts.
        m_transfer.insert(m_transfer.end(), data, data + n);
    }
    if (!stop)
        return kOk;
    m_transferOpen = false;
    const bool ok = m_i2c.write(m_transferAddress, m_transfer.data(), m_transfer.size());
    return ok ? kOk : absentOrNak(m_transferAddress);
}

std::uint8_t VirtualNxpBridge::i2cRead(std::uint8_t address, const std::uint8_t* prefix, std::size_t prefixLength,
                                       std::uint8_t* out, std::size_t n)
{
    // A read that follows a write left open to the same chip is a repeated
    // start: the chip sees the written bytes as the read's prefix.
    std::vector<std::uint8_t> open;
    // A write of 10 with start only, then a read from the same address, reaches the chip as a read
    // with prefix 10. A prefix from the caller takes precedence.
    if (!prefix && m_transferOpen && m_transferAddress == address)
        open.swap(m_transfer);
    m_transferOpen = false;
    if (!open.empty()) {
        prefix = open.data();
        prefixLength = open.size();
    }
    return m_i2c.read(address, prefix, prefixLength, out, n) ? kOk : absentOrNak(address);
}

bool VirtualNxpBridge::lengthFits(std::uint8_t code, std::uint8_t length, const std::uint8_t* payload)
{
    // The packet length the bridge firmware expects of each request: a write
    // always says 8 (its data follow the header all the same), a read names
    // its header, a write-then-read its header and the bytes it writes.
    switch (code) {
    case 3:
    case 4: return length == 8;
    // With two bytes to write the length must be 10. The sum is an int and does not wrap, so a
    // count above 247 can match no length byte.
    case 5: return length == 8 + payload[0];
    default: return true;
    }
}

void VirtualNxpBridge::handle(const std::uint8_t* r)
{
    const std::uint8_t seq = r[1];
    const std::uint8_t code = r[3];
    const std::uint8_t* p = r + 4;
    // The claimed length includes the header and may be wrong: below 4 counts as no payload, and
    // more than 60 is cut to what the report holds.
    const std::size_t payloadLength = r[0] >= 4 ? std::min<std::size_t>(r[0] - 4u, kReportSize - 4) : 0;
    std::uint8_t data[kReportSize] = {};
    std::size_t dataLength = 0;
    std::uint8_t status = kOk;

    if (code == 1) {
        m_connection = r[2];
        m_busSpeed = le32(p);
        m_initialised = true;
        const std::string& v = m_config.firmwareVersion;
        // "4.05" gives five bytes, its terminator coming from the zeroed buffer; a text of 60
        // characters or more fills the payload without one.
        dataLength = std::min<std::size_t>(v.size() + 1, kReportSize - 4);
        std::memcpy(data, v.data(), std::min(v.size(), dataLength));
    } else if (code > 5 || (code != 0 && (!m_initialised || r[2] != m_connection))) {
        // Code 0 is exempt from both the initialisation and the connection check.
        status = kBadRequest;
    } else if (code == 0) {
        // Kept before it is interpreted, so payloads that match neither command below are recorded
        // and acknowledged as well.
        m_controls.emplace_back(p, p + payloadLength);
        static const std::uint8_t kEnterDfu[] = {0x42, 0x03, 0xFF, 0xC8};
        static const char kReset[] = "reset";
        if (payloadLength >= 4 && std::memcmp(p, kEnterDfu, 4) == 0) {
            // Only noted here, since the acknowledgement still has to be queued and read.
            m_switchPending = true;
        } else if (payloadLength >= 5 && std::memcmp(p, kReset, 5) == 0) {
            ++m_resets;
            m_initialised = false;
        }
    } else if (code == 2) {
        ++m_closes;
        m_initialised = false;
    } else if (!lengthFits(code, r[0], p)) {
        status = kBadRequest;
    } else if (code == 3) {
        const std::uint16_t count = le16(p);
        // The data start eight bytes into the 64-byte report, which leaves room for 56.
        status = count > 56 ? kBadParameters : i2cWrite(p[3], p[2], p + 4, count);
    } else if (code == 4) {
        const std::uint16_t count = le16(p);
        const std::uint8_t option = p[2];
        const bool start = (option & kOptionStart) != 0;
        const bool continues = (option & kOptionDataOnly) != 0;
        if (count > 60 || start == continues) {
            // A read either starts with its address or continues a transfer.
            status = kBadParameters;
        } else if (continues && !(m_transferOpen && m_transferAddress == p[3])) {
            // No start condition and no address: only the rest of a transfer left open.
            m_transferOpen = false;
            status = kBusError;
        } else {
            status = i2cRead(p[3], nullptr, 0, data, count);
            // A failed read answers with the status alone.
            dataLength = status == kOk ? count : 0;
            // Without the stop condition the transfer stays open for its rest.
            if (status == kOk && (option & kOptionStop) == 0) {
                m_transferOpen = true;
                m_transferAddress = p[3];
            }
        }
    } else if (code == 5) {
        const std::uint8_t writeCount = p[0];
        const std::uint8_t readCount = p[1];
        if (writeCount > 56 || readCount > 60) {
            status = kBadParameters;
        } else if (readCount == 0) {
            // 0x03 is start and stop together, so the write goes out at once.
            status = i2cWrite(p[3], 0x03, p + 4, writeCount);
        } else {
            status = i2cRead(p[3], p + 4, writeCount, data, readCount);
            dataLength = status == kOk ? readCount : 0;
        }
    }
    // The request has already been carried out; only its answer is replaced. The initial -1 equals
    // no request code.
    if (m_failCode == code) {
        status = m_failStatus;
        dataLength = 0;
    }
    reply(seq, status, data, dataLength);
}

void VirtualNxpBridge::enterUpdateMode()
{
    unplug();
    // Without a bus the update device is switched on by itself.
    if (m_bus)
        m_bus->plug(m_dfu);
    else
        m_dfu->plugIn();
}

std::shared_ptr<VirtualNxpBridge> makeNxpBridge(const VirtualNxpBridge::Config& config)
{
    auto bridge = std::make_shared<VirtualNxpBridge>(config);
    // The bridge owns the update device, which holds this callback; a shared pointer in it would
    // keep both alive for good.
    std::weak_ptr<VirtualNxpBridge> weak = bridge;
    bridge->dfuDevice()->setOnLeave([weak] {
        if (auto b = weak.lock())
            b->returnFromUpdateMode();
    });
    return bridge;
}

}  // namespace dmrsim
