/*
 * Carries out bridge requests over a HID device and turns the replies into counts or error codes.
 * I2C_OpenBridge allocates a port and links it into a process-wide list, I2C_InitPort then sends
 * the bus settings, and I2C_Close unlinks and frees it. Requests that need an answer fill the
 * payload first and then go through exchange, which adds the header and waits; I2C_WriteData only
 * sends. The list has a mutex, but a port's request, reply and sequence fields have none, so one
 * port must not be used from two threads at once.
 */
#include "Dismora/firmware/NxpI2cTransport.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <random>

#include "Dismora/firmware/FirmwareLog.h"

namespace dmr::fw {

// I2C_Close frees the port but leaves this pointer unchanged, so its owner has to reset it.
NxpI2cPort* g_hI2CPort = nullptr;

namespace {

// Header bytes before the payload: indexes 1 to 4 of a request, after the report number, but 0 to
// 3 of a reply, which is read without one.
constexpr std::size_t kHeader = 4;

std::mutex& listMutex()
{
    static std::mutex m;
    return m;
}

// Returns a reference so that callers can relink the head; they must hold listMutex while they use
// it.
NxpI2cPort*& portList()
{
    static NxpI2cPort* head = nullptr;
    return head;
}

std::uint8_t randomConnectionId()
{
    // Each draw changes the engine's state, hence the lock.
    static std::mutex m;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    return static_cast<std::uint8_t>(engine() & 0xFF);
}

// Copies at most 127 characters into one process-wide buffer. A null text leaves the buffer as it
// was, so the answer is then the last text copied, or empty if there was none. A later copy
// overwrites what earlier callers still point to.
const char* sharedVersionBuffer(const char* text)
{
    static char buffer[128] = {};
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    if (text) {
        const std::size_t n = strnlen(text, sizeof buffer - 1);
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return buffer;
}

// Fills the header, sends the request and waits for the reply that carries
// its sequence number; replies to earlier writes are passed over.
std::int32_t exchange(NxpI2cPort* port, std::uint8_t code, std::size_t payloadLength, std::size_t* replyPayload)
{
    port->lastResult = 0;
    std::uint8_t* r = port->request.data();
    r[0] = 0;
    r[1] = static_cast<std::uint8_t>(kHeader + payloadLength);
    const std::uint8_t sequence = port->sequence++;
    r[2] = sequence;
    r[3] = port->connectionId;
    r[4] = code;
    // A positive write result only allows the wait to start; the reply's status or the read
    // failure then replaces it.
    std::int32_t result = port->device->write(r, kNxpReportSize);
    if (result > 0) {
        for (;;) {
            port->reply.fill(0);
            // The timeout covers one read, so a reply that is passed over starts another 500 ms
            // wait.
            const int n = port->device->read(port->reply.data(), port->reply.size(), kNxpReplyTimeoutMs);
            if (n == 0) {
                result = kNxpTimeout;
                break;
            }
            if (n < 0) {
                result = n;
                break;
            }
            if (I2C_ParseReply(port->reply.data(), static_cast<std::size_t>(n), sequence, &result, replyPayload))
                break;
        }
    }
    port->lastResult = result;
    return result;
}

std::uint8_t* payload(NxpI2cPort* port)
{
    return port->request.data() + 1 + kHeader;
}

const std::uint8_t* replyPayload(NxpI2cPort* port)
{
    return port->reply.data() + kHeader;
}

}  // namespace

bool I2C_ParseReply(const std::uint8_t* reply, std::size_t length, std::uint8_t sequence, std::int32_t* result,
                    std::size_t* payloadLength)
{
    if (length < kHeader || reply[1] != sequence)
        return false;
    // A non-zero status s becomes -(16 + s): 2 gives -18, and 16 gives -32, the same code as a
    // local timeout.
    const std::uint8_t status = reply[3];
    *result = status == 0 ? 0 : -(16 + static_cast<std::int32_t>(status));
    // The claimed length is cut to what was received, so the copy stays inside the report: a claim
    // of 64 in a 10-byte report gives min(60, 60, 6) = 6. A claim below 4 counts as no payload
    // instead of wrapping around.
    std::size_t n = reply[0] >= kHeader ? reply[0] - kHeader : 0;
    n = std::min({n, kNxpPayloadMax, length - kHeader});
    if (payloadLength)
        *payloadLength = n;
    return true;
}

std::uint16_t nxpProductId(int group)
{
    switch (group) {
    case 1:
        return 0x9A8A;
    case 2:
        return 0x9C00;
    default:
        return 0x9A39;
    }
}

// Looks the address up without dereferencing the argument, so entry points can refuse a pointer
// that is not listed. It takes listMutex, which is not recursive, so it must not be called with
// that lock held.
bool I2C_IsOpen(NxpI2cPort* port)
{
    if (!port)
        return false;
    std::lock_guard<std::mutex> lock(listMutex());
    for (NxpI2cPort* p = portList(); p; p = p->next) {
        if (p == port)
            return true;
    }
    return false;
}

NxpI2cPort* I2C_OpenBridge(int group)
{
    std::unique_ptr<IHidDevice> device = hid_open_vendor_page(kNxpVendorId, nxpProductId(group));
    if (!device)
        return nullptr;
    auto* port = new NxpI2cPort;
    port->device = std::move(device);
    port->connectionId = randomConnectionId();
    port->sequence = 0;
    // The port is linked only after its fields are set, because I2C_IsOpen accepts it from then
    // on.
    std::lock_guard<std::mutex> lock(listMutex());
    port->next = portList();
    portList() = port;
    return port;
}

std::int32_t I2C_InitPort(NxpI2cPort* port, const I2cPortConfig* config)
{
    if (!I2C_IsOpen(port) || !config)
        return kNxpBadHandle;
    // Both words go out low byte first: 400000 is 0x00061A80 and is sent as 80 1A 06 00.
    std::uint8_t* p = payload(port);
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(config->busSpeed >> (8 * i));
        p[4 + i] = static_cast<std::uint8_t>(config->options >> (8 * i));
    }
    std::size_t n = 0;
    const std::int32_t result = exchange(port, kNxpInitPort, 8, &n);
    if (result != 0)
        return result;
    // The bridge may fill the whole payload without a terminator.
    port->version.fill('\0');
    // n is at most 60 and the array holds 61, so a terminating zero remains.
    std::memcpy(port->version.data(), replyPayload(port), n);
    return static_cast<std::int32_t>(strnlen(port->version.data(), kNxpPayloadMax));
}

std::int32_t I2C_Close(NxpI2cPort* port)
{
    if (!I2C_IsOpen(port))
        return kNxpBadHandle;
    const std::int32_t result = exchange(port, kNxpClosePort, 0, nullptr);
    FirmwareLog::line("  ###################### I2C_Close :   Res = %d  ######################", result);
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(listMutex());
        for (NxpI2cPort** link = &portList(); *link; link = &(*link)->next) {
            if (*link == port) {
                *link = port->next;
                break;
            }
        }
        last = portList() == nullptr;
    }
    // The handle goes with the port even when the bridge did not confirm the
    // close: a port that is no longer listed could never close it later.
    delete port;
    // Follows the delete so that the port's device is destroyed before the host's exit is called.
    if (last)
        hidHost().exit();
    return 0;
}

std::int32_t I2C_ReadData(NxpI2cPort* port, std::uint8_t slave, std::uint8_t* buffer, std::uint16_t count,
                          std::uint8_t option)
{
    if (!I2C_IsOpen(port))
        return kNxpBadHandle;
    // The slave is a 7-bit address such as 0x37, so bit 7 must be clear.
    if (count > kNxpPayloadMax || (slave & 0x80) || (count > 0 && !buffer))
        return kNxpBadParameters;
    std::uint8_t* p = payload(port);
    p[0] = static_cast<std::uint8_t>(count);
    p[1] = static_cast<std::uint8_t>(count >> 8);
    p[2] = option;
    p[3] = slave;
    std::size_t n = 0;
    const std::int32_t result = exchange(port, kNxpRead, 4, &n);
    if (result != 0)
        return result;
    // The bridge may report more than was asked for; the caller's buffer has room for count bytes
    // only.
    n = std::min<std::size_t>(n, count);
    if (n)
        std::memcpy(buffer, replyPayload(port), n);
    return static_cast<std::int32_t>(n);
}

// Returns the HID write's own result, not the number of data bytes, and does not wait for the
// bridge's status. A reply to it is skipped by a later exchange because the sequence number
// differs.
std::int32_t I2C_WriteData(NxpI2cPort* port, std::uint8_t slave, const std::uint8_t* data, std::uint16_t count,
                           std::uint8_t option)
{
    if (!I2C_IsOpen(port))
        return kNxpBadHandle;
    if (count > kNxpWriteMax || (slave & 0x80) || (count > 0 && !data))
        return kNxpBadParameters;
    std::uint8_t* r = port->request.data();
    std::uint8_t* p = payload(port);
    p[0] = static_cast<std::uint8_t>(count);
    p[1] = static_cast<std::uint8_t>(count >> 8);
    p[2] = option;
    p[3] = slave;
    if (count)
        std::memcpy(p + 4, data, count);
    r[0] = 0;
    r[1] = 8;
    r[2] = port->sequence++;
    r[3] = port->connectionId;
    r[4] = kNxpWrite;
    const int result = port->device->write(r, kNxpReportSize);
    port->lastResult = result;
    return result;
}

std::int32_t I2C_WriteRead(NxpI2cPort* port, const I2cWriteReadParameters* w)
{
    if (!I2C_IsOpen(port) || !w)
        return kNxpBadHandle;
    // With 4 parameter bytes in front, the limit of 56 data bytes just fills the 60-byte payload.
    if (w->writeCount > kNxpWriteMax || w->readCount > kNxpPayloadMax || (w->writeCount > 0 && !w->writeData) ||
        (w->readCount > 0 && !w->readBuffer) || (w->slave & 0x80))
        return kNxpBadParameters;
    std::uint8_t* p = payload(port);
    p[0] = w->writeCount;
    p[1] = w->readCount;
    p[2] = w->option;
    p[3] = w->slave;
    if (w->writeCount)
        std::memcpy(p + 4, w->writeData, w->writeCount);
    std::size_t n = 0;
    const std::int32_t result = exchange(port, kNxpWriteRead, 4u + w->writeCount, &n);
    if (result != 0)
        return result;
    // A success without payload answers the write count: 3 bytes written and none read gives 3.
    if (n == 0)
        return w->writeCount;
    n = std::min<std::size_t>(n, w->readCount);
    if (n)
        std::memcpy(w->readBuffer, replyPayload(port), n);
    return static_cast<std::int32_t>(n);
}

std::int32_t I2C_SendControl(NxpI2cPort* port, std::size_t count, const std::uint8_t* bytes)
{
    if (!I2C_IsOpen(port))
        return kNxpBadHandle;
    count = std::min(count, kNxpPayloadMax);
    if (bytes && count)
        std::memcpy(payload(port), bytes, count);
    return exchange(port, kNxpControl, count, nullptr);
}

std::int32_t I2C_SendBridgeCommand(NxpI2cPort* port, std::uint8_t value)
{
    const std::uint8_t command[] = {0x42, 0x03, 0xFF, value};
    return I2C_SendControl(port, sizeof command, command);
}

// Describes the port's last recorded result; calls refused for a bad handle or bad parameters do
// not record one. For example, status 3 is stored as -19 and reads as a bus error. Positive
// results, as left by a successful I2C_WriteData, reach the final text.
std::wstring I2C_ErrorText(NxpI2cPort* port)
{
    if (!I2C_IsOpen(port))
        return hidHost().errorText();
    const std::int32_t r = port->lastResult;
    if (r == 0 || r == -1)
        return port->device->errorText();
    if (r == -17)
        return L"Fatal error happend";
    if (r == -18)
        return L"Transfer aborted due to NAK";
    if (r == -19)
        return L"Transfer aborted due to bus error";
    if (r == -20)
        return L"No acknowdlegement received from slave address";
    if (r == -21)
        return L"I2C bus arbitration lost to other master";
    if (r <= -22 && r >= -31)
        return L"Firmware error.";
    if (r == -32)
        return L"Transaction timed out.";
    if (r == -33)
        return L"Invalid HID_I2C Request or Request not supported in this version.";
    if (r == -34)
        return L"Invalid parameters are provided for the given Request.";
    if (r == -35)
        return L" Partial transfer completed.";
    return L"No errors are recorded.";
}

const char* I2C_VersionText(NxpI2cPort* port)
{
    if (!I2C_IsOpen(port))
        return sharedVersionBuffer(nullptr);
    return sharedVersionBuffer(port->version.data());
}

}  // namespace dmr::fw
