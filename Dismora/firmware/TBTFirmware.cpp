/*
 * Programs the Thunderbolt controller through two layers: register frames over I2C carry data and
 * command words, and those commands reach the configuration space where the mailbox lies.
 * TitanRidge_run drives the sequence of forced power, page loading, authentication and power
 * cycle. A mailbox exchange writes its command to mail_in, waits for bit 0 there to clear and, for
 * pages and authentication, reads the answer from mail_out, which must be zeroed before the next
 * exchange.
 */
#include "Dismora/firmware/TBTFirmware.h"

#include <algorithm>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

constexpr int kMailPort = 7;
constexpr int kMailData = 0x3F;
constexpr int kMailIn = 0x4F;
constexpr int kMailOut = 0x50;
constexpr std::uint32_t kAuthenticate = 0x10000001u;
constexpr std::uint32_t kPowerCycle = 0x40000001u;
constexpr std::uint32_t kBlockWrite = 0x0F000001u;

// The index starts at bit 0, the port at bit 13 and the space at bit 19; bit 21 marks a write and
// bit 31 marks the command as pending. Writing to mail_in, space 1, port 7, index 0x4F, gives
// 0x8028E04F. The fields are not masked, so a space of 4 or more would spill into the write bit.
std::uint32_t commandWord(int space, int port, int index, bool write)
{
    std::uint32_t w = (static_cast<std::uint32_t>(space) << 19) | (static_cast<std::uint32_t>(port) << 13) |
                      static_cast<std::uint32_t>(index) | 0x80000000u;
    if (write)
        w |= 1u << 21;
    return w;
}

const char* answerText(std::uint32_t answer)
{
    switch (answer & 0x2000000Fu) {
    case 0x20000001u:
        return "Error - autentication failed";
    case 0x20000002u:
        return "Error - access to restricted area";
    default:
        return "Error";
    }
}

bool isSuccess(std::uint32_t answer)
{
    // Bit 29 must be set and the low four bits clear. 0x20000000 passes, while 0x20000001 and a
    // plain zero do not.
    return (answer & 0x2000000Fu) == 0x20000000u;
}

}  // namespace

// Only the shared image is kept here; its bytes are read when the update starts.
void TBTFirmware::initializeI2CDevice(int, const PartImage& image, const std::string& monitorID,
                                      const std::string&, const std::string&)
{
    m_ObjTBTImageFile = image.image;
    m_intTBTFWUpdateProgressStatus = 0;
    m_monitorID = monitorID;
}

bool TBTFirmware::startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress)
{
    FirmwareLog::line("=======================================================================");
    FirmwareLog::line("========================= START TBT FW UPDATE =========================");
    FirmwareLog::line("========================= RUN TBT FW UPDATE =========================");
    progressBarValueUpdated = progress;
    const bool ok = TitanRidge_run(m_ObjTBTImageFile);
    FirmwareLog::line(ok ? "========================= END TBT FW UPDATE ========================="
                         : "========================= END TBT FW UPDATE Failed =========================");
    FirmwareLog::line("=======================================================================");
    return ok;
}

// Dropping the reference lets the package image go once no one else holds it.
void TBTFirmware::uninitializeI2CDevice()
{
    m_ObjTBTImageFile.reset();
    m_intTBTFWUpdateProgressStatus = 0;
}

// The frame is the register, the byte count 4 and the value with its lowest byte first: 0x8028E04F
// for register 0x03 goes out as 03 04 4F E0 28 80.
bool TBTFirmware::writeRegister(std::uint8_t reg, std::uint32_t value)
{
    const std::uint8_t frame[] = {reg,
                                  4,
                                  static_cast<std::uint8_t>(value),
                                  static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 24)};
    return NXP_I2CWrite(kAddress, frame, sizeof frame) > 0;
}

// The first byte carries the register number in and is skipped when the value is put together from
// the four after it. A short read counts as no value.
std::optional<std::uint32_t> TBTFirmware::readRegister(std::uint8_t reg)
{
    std::uint8_t b[5] = {reg};
    if (NXP_I2CReadRegister(kAddress, b, sizeof b) < static_cast<std::int32_t>(sizeof b))
        return std::nullopt;
    return static_cast<std::uint32_t>(b[1]) | (static_cast<std::uint32_t>(b[2]) << 8) |
           (static_cast<std::uint32_t>(b[3]) << 16) | (static_cast<std::uint32_t>(b[4]) << 24);
}

// The value has to be in the data register before the command word goes out, since the command
// starts the transfer. Completion shows as bit 31 of the command register reading zero; a failed
// read of it just uses up one of the 100 polls.
bool TBTFirmware::configWrite(int space, int port, int index, std::uint32_t value)
{
    if (!writeRegister(0x02, value) || !writeRegister(0x03, commandWord(space, port, index, true)))
        return false;
    for (int i = 0; i < 100; ++i) {
        const auto command = readRegister(0x03);
        if (command && (*command & 0x80000000u) == 0)
            return true;
        dmr::clock().sleepMs(1);
    }
    return false;
}

std::optional<std::uint32_t> TBTFirmware::configRead(int space, int port, int index)
{
    if (!writeRegister(0x03, commandWord(space, port, index, false)))
        return std::nullopt;
    return readRegister(0x02);
}

// Takes back the forced power by writing zero to the same location that TitanRidge_run sets to
// 0xFFFF. The result is ignored, as the callers use this on paths that have already failed.
void TBTFirmware::terminateUpdate()
{
    FirmwareLog::line("terminateUpdate....");
    configWrite(2, 0, 0x740, 0);
}

// Each mail command used here has bit 0 set, so that bit reading zero means the controller has
// taken the command. An unreadable register counts as not yet.
bool TBTFirmware::waitMailIn()
{
    for (int i = 0; i < 15; ++i) {
        const auto v = configRead(1, kMailPort, kMailIn);
        if (v && (*v & 1u) == 0)
            return true;
        dmr::clock().sleepMs(1);
    }
    return false;
}

// Any value other than zero is taken as the answer, so an answer left over from an earlier
// exchange would be mistaken for a new one.
std::optional<std::uint32_t> TBTFirmware::waitMailOut()
{
    for (int i = 0; i < 100; ++i) {
        FirmwareLog::trace("\n----> waitForMailOutSructure(), Iteration = %d\n", i);
        const auto v = configRead(1, kMailPort, kMailOut);
        if (v && *v != 0)
            return v;
        dmr::clock().sleepMs(1);
    }
    return std::nullopt;
}

// Sends the image from start on, one 32-bit word at a time, into the sixteen mailbox data slots,
// and commits them with a block-write command after each sixteenth word. Every failure takes back
// the forced power and returns false, leaving the caller to begin again.
bool TBTFirmware::imageUpdate(const std::vector<std::uint8_t>& image, std::uint32_t start)
{
    const std::size_t length = image.size();
    if (length < kMinimumImage) {
        FirmwareLog::line("Image update refused: %zu bytes is less than two pages after 0x%x", length, start);
        return false;
    }
    const std::size_t total = length - start;
    // This is the index of the last full page and the divisor of the percentage below. The length
    // check keeps it at 1 or more for kImageStart: 128 bytes make two pages and an index of 1.
    const int maxPage = static_cast<int>(total / 64) - 1;
    FirmwareLog::line("Image update start, image file size, %zu", length);
    FirmwareLog::line("Total number of Iteration, %zu", total);
    FirmwareLog::line("max_page_index, %d", maxPage);
    for (std::size_t e = 0; e < total; e += 4) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b) {
            const std::size_t at = start + e + b;
            // The lowest address goes into the lowest byte. Bytes past the end of the image are
            // filled with 0xFF, so a length that is not a multiple of four still gives whole
            // words.
            word |= static_cast<std::uint32_t>(at < length ? image[at] : 0xFF) << (8 * b);
        }
        // The words of a trailing partial page would count past the end.
        const int status = std::min(static_cast<int>(e / 64) * 100 / maxPage, 100);
        // The slots run from 0x3F to 0x4E, directly below mail_in at 0x4F; the modulo keeps a data
        // word from landing on the command.
        if (!configWrite(1, kMailPort, kMailData + static_cast<int>((e / 4) % 16), word)) {
            // A page with a missing word would be committed wrong: stop here.
            FirmwareLog::line("write mail data failed");
            terminateUpdate();
            return false;
        }
        if ((e / 4) % 16 == 15) {
            // The offset counts from start, not from the beginning of the file: the page that ends
            // with the word at e = 124 has offset 64.
            const std::uint32_t offset = static_cast<std::uint32_t>(e / 64 * 64);
            FirmwareLog::line("Updating page: page number = [%zu], max_page_index = [%d], byte_offset = [%zx], "
                              "current status =[%d]",
                              e / 64, maxPage, start + e + 3, status);
            // The mask keeps the offset out of bit 0 and bits 24 to 27, which belong to the
            // command itself. The second page is sent as 0x0F000041.
            if (!configWrite(1, kMailPort, kMailIn, kBlockWrite | (offset & 0x70FFFFC0u))) {
                FirmwareLog::line("write mail_in failed");
                terminateUpdate();
                return false;
            }
            if (!waitMailIn()) {
                FirmwareLog::line("mail_in timeout");
                terminateUpdate();
                return false;
            }
            bool ok = false;
            // An answer other than success is logged and the mailbox is read again, up to twenty
            // times; no answer at all ends the loop immediately.
            for (int left = 20; left > 0 && !ok; --left) {
                FirmwareLog::trace("\n ----> Verify mail_out_val, Iteration = %d\n", left);
                const auto answer = waitMailOut();
                if (!answer)
                    break;
                FirmwareLog::trace("\n ----> mail_out_val : %u [%x]\n", *answer, *answer);
                ok = isSuccess(*answer);
                if (!ok)
                    FirmwareLog::line("%s", answerText(*answer));
            }
            if (!ok) {
                FirmwareLog::line("mail_out timeout");
                terminateUpdate();
                return false;
            }
            FirmwareLog::trace("\n ----> mail_out_val : OK");
            // Without this zero the next page's waitMailOut would return at once with this page's
            // answer.
            if (!configWrite(1, kMailPort, kMailOut, 0)) {
                terminateUpdate();
                return false;
            }
        }
        m_intTBTFWUpdateProgressStatus = status;
        // The callback may be empty. It runs after every word, so a page reports the same
        // percentage sixteen times.
        if (progressBarValueUpdated)
            progressBarValueUpdated(status, false);
    }
    return true;
}

bool TBTFirmware::authenticate()
{
    FirmwareLog::line("Flash Update Authentication...");
    FirmwareLog::trace("\n ----> flashUpdateAuthenticate(), command = %u \n", kAuthenticate);
    if (!configWrite(1, kMailPort, kMailIn, kAuthenticate)) {
        FirmwareLog::line("write mail_in failed");
        terminateUpdate();
    }
    // The polls that follow are short, fifteen tries with a millisecond between them, so these
    // fixed pauses give the controller nearly all of its time.
    dmr::clock().sleepMs(5000);
    if (!waitMailIn()) {
        FirmwareLog::line("mail_in timeout");
        terminateUpdate();
    }
    dmr::clock().sleepMs(5000);
    const auto answer = waitMailOut();
    if (!answer) {
        FirmwareLog::line("mail_out error");
        terminateUpdate();
        FirmwareLog::trace("\n ----> mail_out_val for Authentication : %d [%x]\n", -1, -1);
        FirmwareLog::line("Error");
        FirmwareLog::line("unexpected error");
        terminateUpdate();
        return false;
    }
    FirmwareLog::trace("\n ----> mail_out_val for Authentication : %u [%x]\n", *answer, *answer);
    if (!isSuccess(*answer)) {
        FirmwareLog::line("%s", answerText(*answer));
        FirmwareLog::line("unexpected error");
        terminateUpdate();
        return false;
    }
    FirmwareLog::line("******* Start WriteZeroToMailOut *******");
    // The return value is that of this write: a good answer that cannot be cleared from the
    // mailbox still counts as a failed authentication.
    const bool cleared = configWrite(1, kMailPort, kMailOut, 0);
    FirmwareLog::line("Image authentication successful");
    return cleared;
}

// The only sign of success is that mail_in is taken; no answer is read from mail_out for this
// command.
bool TBTFirmware::powerCycle()
{
    FirmwareLog::line("Sending power cycle request");
    if (!configWrite(1, kMailPort, kMailIn, kPowerCycle)) {
        FirmwareLog::line("write mail_in failed");
        terminateUpdate();
    }
    if (waitMailIn()) {
        FirmwareLog::line("Power cycle executed - device powered on");
        return true;
    }
    FirmwareLog::line("mail_in timeout - power cycle not executed");
    terminateUpdate();
    return false;
}

// Runs the port initialization again through a temporary object, using the monitor ID kept from
// initialization.
bool TBTFirmware::reopen()
{
    return NXP_Slave_Devices(m_monitorID).doesInitI2CPort();
}

bool TBTFirmware::TitanRidge_run(const std::shared_ptr<const PackageImage>& file)
{
    const auto image = FirmwareUtility::readImage(file);
    if (!image)
        return false;
    // imageUpdate makes the same check, but here it comes before power is forced on, so a short
    // image causes no traffic to the controller.
    if (image->size() < kMinimumImage) {
        FirmwareLog::line("TBT image of %zu bytes is too short to hold an image after 0x%x", image->size(),
                          kImageStart);
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        FirmwareLog::line("\n******** Step1: Force power ********\n");
        const bool powered = configWrite(2, 0, 0x740, 0xFFFF);
        FirmwareLog::line("\n******** Step2: Update image from file ********\n");
        // If the power write failed, the image is not sent and the attempt takes the same path as
        // a failed load.
        const bool loaded = powered && imageUpdate(*image, kImageStart);
        FirmwareLog::line("\n******** step3. Authenticate the updated image ********\n");
        if (loaded) {
            const bool authenticated = authenticate();
            FirmwareLog::line("\n******** step4. Power Cycle ********\n");
            if (authenticated && powerCycle())
                return true;
            // A failed authentication or power cycle goes into the next attempt, image load
            // included, without reopening the port.
            continue;
        }
        FirmwareLog::line("\n\n******** Titan Ridge FW Update failed. [Retry Index: %d] ********\n\n", attempt);
        // After a failed load the port must open again; if it does not, the remaining attempts are
        // given up.
        if (!reopen())
            return false;
        FirmwareLog::line("\n******** step4. Power Cycle ********\n");
    }
    return false;
}

}  // namespace dmr::fw
