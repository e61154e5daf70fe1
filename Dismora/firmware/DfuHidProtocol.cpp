/*
 * Turns each update command into one message to the open HID device and polls for the answer. The
 * DFU_ functions for single commands pack their arguments low byte first and hand them to command,
 * which sends through DFU_SendMessage, reads through DFU_ReadReply and logs failures. All of them
 * share the one device held by updateDevice, so DFU_OpenDevice must come first; with no device
 * open, a send answers -1 and the command stops there.
 */
#include "Dismora/firmware/DfuHidProtocol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/IHidHost.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

// The pauses alone let a silent device hold a command for 40 times 100 ms, about 4 seconds, before
// it fails.
constexpr int kTries = 40;
constexpr int kTryPauseMs = 100;

// Owns the open device; null means closed. Replacing or resetting the pointer destroys the old
// device object, so no caller may keep a reference to it across an open or a close.
std::unique_ptr<IHidDevice>& updateDevice()
{
    static std::unique_ptr<IHidDevice> device;
    return device;
}

// Low byte first, whatever the host's byte order: 0x08001234 becomes 34 12 00 08.
void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Sends one command and waits for its reply. `readError` and `statusError`
// are the command's own log lines (null: the reply is not examined).
int command(std::uint8_t code, const std::uint8_t* payload, std::size_t payloadLength, bool validate,
            const char* readError, const char* statusError, std::uint8_t* reply)
{
    // The rest of the message stays zero, so a short payload is padded to the full 64 bytes. Two
    // bytes go to the header, which leaves 62 for the payload; anything longer is cut.
    std::uint8_t message[kDfuMessageSize] = {0xA5, code};
    if (payload && payloadLength)
        std::memcpy(message + 2, payload, std::min(payloadLength, kDfuMessageSize - 2));
    if (DFU_SendMessage(message, sizeof message) <= 0) {
        FirmwareLog::line(" error write");
        return -1;
    }
    const int n = DFU_ReadReply(code, reply, kDfuReplySize, validate);
    if (n < 1) {
        FirmwareLog::line("%s", readError);
        return n;
    }
    // A reply that arrived but carries a nonzero status becomes 0, so callers can test for success
    // with n > 0 alone.
    if (statusError && reply[1] != 0) {
        FirmwareLog::line("%s", statusError);
        return 0;
    }
    return n;
}

}  // namespace

std::uint8_t DFU_OpenDevice(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::vector<HidDeviceInfo> found = hidHost().enumerate(vendorId, productId);
    for (const HidDeviceInfo& d : found) {
        FirmwareLog::line("Device Found\n  type: %04hx  %04hx\n  path:  %s\n  s/n:  %s", d.vendorId, d.productId,
                          d.path.c_str(), d.serial.c_str());
        FirmwareLog::line("  Manufacturer:  %s", d.manufacturer.c_str());
        FirmwareLog::line("  Release:       %hx", d.release);
        FirmwareLog::line("  Usage Page:    %02hx", d.usagePage);
        FirmwareLog::line("  Usage:         %02hx", d.usage);
        FirmwareLog::line("  Interface:     %d", d.interfaceNumber);
    }
    FirmwareLog::line("Total HID devices: %zu ", found.size());
    // The old device is released before the new one is opened, and stays released when nothing was
    // found.
    updateDevice().reset();
    if (!found.empty())
        updateDevice() = hidHost().openPath(found.back().path);
    // Capped so that the count fits the byte: 256 devices would otherwise wrap to 0 and read as
    // none. The count tells what was listed, not whether opening succeeded.
    return static_cast<std::uint8_t>(std::min<std::size_t>(found.size(), 0xFF));
}

void DFU_CloseDevice()
{
    updateDevice().reset();
}

void DFU_Exit()
{
    hidHost().exit();
}

int DFU_SendMessage(const std::uint8_t* message, std::size_t length)
{
    if (!updateDevice())
        return -1;
    // Byte 0 is the report number, zero for unnumbered reports, so the message starts at byte 1
    // and a full one is written as 65 bytes.
    std::uint8_t report[kDfuMessageSize + 1] = {0};
    length = std::min(length, kDfuMessageSize);
    std::memcpy(report + 1, message, length);
    return updateDevice()->write(report, length + 1);
}

int DFU_ReadReply(std::uint8_t command, std::uint8_t* buffer, std::size_t length, bool validate)
{
    int result = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        // Cleared before each read, so that a short reply cannot pass the checks with bytes left
        // from the previous one.
        std::memset(buffer, 0, length);
        result = updateDevice() ? updateDevice()->read(buffer, length, 0) : -1;
        if (result == 0)
            FirmwareLog::line("  waiting...");
        else if (result < 0)
            FirmwareLog::line("  Unable to read() timeout count : %d / res : %d", attempt, result);
        // With validate, a reply to another command is dropped and polling goes on; without it,
        // the first nonempty read is taken.
        const bool accepted = result > 0 && (!validate || (buffer[0] == 0x5A && buffer[2] == command));
        dmr::clock().sleepMs(kTryPauseMs);
        if (accepted)
            return result;
        // A rejected reply must not leave its length behind: on the last try it would be returned
        // as success.
        if (result > 0)
            result = 0;
    }
    return result;
}

// Byte 1, the status in other replies, carries the version here, so no status text is passed and a
// nonzero value is not taken for an error. The output is written only on success.
int DFU_GetVersion(std::uint8_t* version)
{
    if (!version)
        return 0;
    std::uint8_t reply[kDfuReplySize];
    const int n = command(0x14, nullptr, 0, true, " ERROR : Get Version - Read()", nullptr, reply);
    if (n > 0)
        *version = reply[1];
    return n;
}

int DFU_SetTarget(std::uint8_t target)
{
    const std::uint8_t payload[] = {0x04, target};
    std::uint8_t reply[kDfuReplySize];
    const int n = command(0x15, payload, sizeof payload, true, " ERROR : Set Target - Read()", " ERROR : Set Target!!!",
                          reply);
    if (n > 0)
        FirmwareLog::line(" Set Target : timeout command %d seconds", target);
    return n;
}

int DFU_Erase(std::uint32_t address)
{
    std::uint8_t payload[4];
    put32(payload, address);
    std::uint8_t reply[kDfuReplySize];
    const int n = command(0x01, payload, sizeof payload, true, " ERROR : Set erase - Read()", " ERROR : Set erase!!!",
                          reply);
    if (n > 0)
        FirmwareLog::line(" Erase : Address 0x%08X", address);
    return n;
}

// At most 56 data bytes fit: with 4 for the offset, 2 for the length and 2 for the message header
// they fill the 64-byte message. Other lengths are refused with 0 before anything is sent. The
// reply is taken without checking its marker or command code.
int DFU_FillBlock(std::uint32_t offset, std::uint16_t length, const std::uint8_t* data)
{
    if (length == 0 || length > 56 || !data)
        return 0;
    std::uint8_t payload[6 + 56];
    put32(payload, offset);
    put16(payload + 4, length);
    std::memcpy(payload + 6, data, length);
    std::uint8_t reply[kDfuReplySize];
    return command(0x13, payload, 6u + length, false, " ERROR : Fill Block - Read()", nullptr, reply);
}

int DFU_ProgramBlock(std::uint32_t address, std::uint16_t length)
{
    std::uint8_t payload[6];
    put32(payload, address);
    put16(payload + 4, length);
    std::uint8_t reply[kDfuReplySize];
    return command(0x12, payload, sizeof payload, true, " ERROR : Program Block - Read()", " ERROR : Program Block!!!",
                   reply);
}

int DFU_CheckImage(std::uint32_t address)
{
    std::uint8_t payload[4];
    put32(payload, address);
    std::uint8_t reply[kDfuReplySize];
    const int n = command(0x16, payload, sizeof payload, true, " ERROR : Check Image - Read()",
                          " ERROR : Check Image!!!", reply);
    if (n > 0)
        FirmwareLog::line(" Check Image : Address 0x%08X", address);
    return n;
}

int DFU_SetUpdate(std::uint8_t flag, std::uint8_t timeoutSeconds)
{
    const std::uint8_t payload[] = {flag, timeoutSeconds};
    std::uint8_t reply[kDfuReplySize];
    const int n = command(0x17, payload, sizeof payload, true, " ERROR : Set Update - Read()",
                          " ERROR : Set Update!!!", reply);
    if (n > 0)
        FirmwareLog::line(" Set Update : Flag %d   Timeout %d Seconds", flag, timeoutSeconds);
    return n;
}

}  // namespace dmr::fw
