/*
 * Drives a serial flash behind an MStar scaler by wrapping each flash command in I2C writes to the
 * scaler's ISP port. The free functions handle status, write enable, erase and tag records, and
 * the class adds page, sector and block programming, read-back checks and the LED image flow. They
 * share the record from mstarState(), which supplies the unit sizes and the loaded image, so
 * entry() and the image load have to come before programming. The LED flow erases, programs and
 * verifies one sector at a time, writes the tag record last and then restores write protection.
 */
#include "Dismora/firmware/MStar_ISP.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/MStarIspBus.h"
#include "Dismora/firmware/MStarLayout.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

// Bit 0 of the flash status register stays set while an erase, a page program or a status write is
// still running.
constexpr std::uint8_t kBusyBit = 0x01;
// The time this allows depends on the pause between reads: 99 reads 10 ms apart give up after just
// under one second.
constexpr int kIdleReads = 99;
// A page is given up at its sixth failed attempt, which means five retries after the first.
constexpr int kPageTries = 6;
// The flash programs at most one 256-byte page per command, and bytes past the page end would wrap
// to its start. The program loops therefore step by exactly this amount from an aligned address.
constexpr std::size_t kPage = 256;
constexpr std::uint32_t kLedBlock = 0x60;
// Sector 0x600 times 0x1000 bytes is address 0x600000, which is also the start of block 0x60 at
// 0x10000 bytes per block.
constexpr std::uint32_t kLedTagSector = 0x600;

void sleepMs(int ms)
{
    dmr::clock().sleepMs(ms);
}

// The first byte selects the port operation and the rest is its payload: 0x10 passes bytes on to
// the flash and 0x11 prepares a read. The list must hold at least one byte, because front() is
// taken without a check.
bool command(std::initializer_list<std::uint8_t> bytes)
{
    const std::vector<std::uint8_t> v(bytes);
    return MST_IspWrite(v.front(), v.data() + 1, v.size() - 1);
}

// Operation 0x12 raises chip select and so ends the current flash command. The flash starts an
// erase, a program or a status write only at that moment, so this has to follow the last byte
// sent.
bool selectHigh()
{
    return MST_IspWrite(0x12, nullptr, 0);
}

// One status read for a poll: true with *busy set when the flash answered.
bool pollStatus(bool* busy)
{
    std::uint8_t status = 0;
    // On a failed read *busy keeps the value the caller gave it, which is why callers preset it to
    // true.
    if (MST_ISPReadStatus(&status) <= 0)
        return false;
    *busy = (status & kBusyBit) != 0;
    return true;
}

std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    std::string out;
    char two[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

}  // namespace

// The record is created on the first call and lives until the process ends. Callers get a
// reference, so sizes set by one function are what the next one multiplies by.
MStarProgrammingState& mstarState()
{
    static MStarProgrammingState state;
    return state;
}

int MST_ISPReadStatus(std::uint8_t* out)
{
    if (!out)
        return 0;
    if (!command({0x10, 0x05}))
        return -1;
    if (!command({0x11}))
        return -2;
    // Chip select is released after a failed read as well, so that the next command does not begin
    // in the middle of this one. The result stays -3 however that release goes.
    if (NXP_I2CRead(kMStarIspPort, out, 1) <= 0) {
        FirmwareLog::line("**** Read Error");
        selectHigh();
        return -3;
    }
    return selectHigh() ? 1 : -4;
}

// Sets the write enable latch, which the flash clears by itself after each erase, program or
// status write. Each such operation therefore has to call this again; once per flow would not be
// enough.
int MST_ISPWriteEnable()
{
    if (!command({0x10, 0x06}))
        return -1;
    sleepMs(5);
    if (!selectHigh())
        return -2;
    sleepMs(5);
    return 1;
}

int MST_ISPWriteDisable()
{
    if (!command({0x10, 0x04}))
        return -1;
    return selectHigh() ? 1 : -2;
}

// The flash accepts a status write only with the write enable latch set, so MST_ISPWriteEnable has
// to come directly before it, as in unprotect().
int MST_ISPWriteStatus(std::uint8_t value)
{
    if (!command({0x10, 0x01, value}))
        return -1;
    return selectHigh() ? 1 : -2;
}

// Parts with manufacturer 0xC2 are told apart by capacity alone, while the others must match the
// memory type too. For example C8 40 15 gives 2, but C8 60 15 matches no rule and gives 0.
int MST_FlashType(std::uint8_t manufacturer, std::uint8_t memoryType, std::uint8_t capacity)
{
    if (manufacturer == 0xC8 && memoryType == 0x40) {
        if (capacity == 0x14)
            return 1;
        if (capacity == 0x15)
            return 2;
        if (capacity == 0x18)
            return 7;
    }
    if (manufacturer == 0xC2 && capacity == 0x12)
        return 3;
    if (manufacturer == 0xC2 && capacity == 0x14)
        return 4;
    if (manufacturer == 0x01 && memoryType == 0x40 && capacity == 0x14)
        return 5;
    if (manufacturer == 0xEF && memoryType == 0x40 && capacity == 0x18)
        return 6;
    return 0;
}

int MST_ISPRead_ID()
{
    if (!command({0x10, 0x9F}))
        return 255;
    if (!command({0x11}))
        return 254;
    // The bytes start at zero, so a read that delivers nothing ends as type 0. That and the codes
    // 252, 254 and 255 all lie outside 1 to 7, so MST_ReportFlashType refuses them in one test.
    std::uint8_t id[3] = {0, 0, 0};
    NXP_I2CRead(kMStarIspPort, id, sizeof id);
    sleepMs(5);
    if (!selectHigh())
        return 252;
    return MST_FlashType(id[0], id[1], id[2]);
}

// Besides logging the part, this sets the block and sector sizes that erase, program and verify
// use to turn an index into an address. An unmatched type leaves both sizes as they were.
bool MST_ReportFlashType(int type)
{
    static const char* const kNames[] = {"GD25Q80", "GD25Q80", "MX25L2", "MX25L8", "S25FL208", "W25Q128", "GD25Q127"};
    if (type < 1 || type > 7) {
        FirmwareLog::line("MStar scaler Flash : Not matched flash / %d", type);
        return false;
    }
    FirmwareLog::line("MStar scaler Flash : %s", kNames[type - 1]);
    mstarState().blockSize = 0x10000;
    mstarState().sectorSize = 0x1000;
    return true;
}

bool MST_WaitIdle(int pauseMs)
{
    for (int read = 0; read < kIdleReads; ++read) {
        // The pause comes before the read, so even an idle flash costs one pause. Callers choose
        // it by how long the preceding step takes, down to 0 ms between the pages of a block.
        sleepMs(pauseMs);
        bool busy = true;
        if (!pollStatus(&busy))
            return false;
        if (!busy)
            return true;
    }
    return false;
}

// The sector index becomes a 24-bit address sent high byte first: sector 0x601 times 0x1000 is
// 0x601000, sent as 60 10 00. The result is true only once a status read shows the flash idle
// again.
bool ISP_OneSectorErase(std::uint32_t sector)
{
    const std::uint64_t a = sector * mstarState().sectorSize;
    MST_ISPWriteEnable();
    sleepMs(10);
    if (!command({0x10, 0x20, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                  static_cast<std::uint8_t>(a)}))
        return false;
    sleepMs(10);
    if (!selectHigh())
        return false;
    FirmwareLog::line("OneSectorErase--- Sector Erase Command complete");
    sleepMs(10);
    bool busy = true;
    // An erase is only confirmed by a status the flash actually sent.
    if (!pollStatus(&busy))
        return false;
    FirmwareLog::line("OneSectorErase---ISPReadStatus");
    // With the read made above, the status is read up to 100 times, and the 50 ms pauses add up to
    // about five seconds before the erase counts as failed.
    for (int left = kIdleReads; busy && left > 0; --left) {
        sleepMs(50);
        if (!pollStatus(&busy))
            return false;
        FirmwareLog::line("OneSectorErase---ISPReadStatus----Retry (count : %d)", left);
    }
    if (busy)
        sleepMs(50);
    return !busy;
}

// Follows the same steps as the sector erase with the block command 0xD8, so block 0x60 gives
// address 0x600000. It polls every 10 ms and gives up after about one second of pauses. Both error
// codes are negative, so a caller has to test for a positive result, not for nonzero.
int ISP_OneBlockErase(std::uint32_t block)
{
    const std::uint64_t a = block * mstarState().blockSize;
    MST_ISPWriteEnable();
    sleepMs(10);
    if (!command({0x10, 0xD8, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                  static_cast<std::uint8_t>(a)}))
        return -2;
    sleepMs(10);
    if (!selectHigh())
        return -2;
    sleepMs(10);
    std::printf("ISPReadStatus start - One Block Erase\n");
    bool busy = true;
    if (!pollStatus(&busy))
        return -1;
    for (int left = kIdleReads; busy && left > 0; --left) {
        sleepMs(10);
        if (!pollStatus(&busy))
            return -1;
    }
    if (busy)
        sleepMs(10);
    return busy ? -1 : 1;
}

namespace {

// One tag byte at 0x0100xx, read back to be sure.
bool writeTagByte(std::uint8_t low, std::uint8_t value, bool erase)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Sector 16 at 0x1000 bytes starts at 0x010000 and holds both tag bytes. Programming can
        // only turn 1 bits into 0, so an old value has to be erased before a new one is written.
        if (erase && !ISP_OneSectorErase(16))
            continue;
        // Starting from the complement means that a read which leaves the variable untouched
        // cannot pass the comparison below.
        std::uint8_t back = static_cast<std::uint8_t>(~value);
        if (MST_ISPWriteEnable() <= 0 || !command({0x10, 0x02, 0x01, 0x00, low, value}) || !selectHigh())
            continue;
        sleepMs(10);
        if (!command({0x10, 0x03, 0x01, 0x00, low}) || !MST_IspWriteOpen(0x11, nullptr, 0) ||
            NXP_I2CRead(kMStarIspPort, &back, 1) <= 0 || !selectHigh())
            continue;
        if (back == value)
            return true;
    }
    return false;
}

}  // namespace

// The erase also wipes the byte at 0x010001, so when both tags are wanted this one has to be
// written before ISP_setResTarnhelm2Tag.
bool ISP_setTag(std::uint8_t value)
{
    FirmwareLog::line("set Tag start");
    if (!writeTagByte(0x00, value, true))
        return false;
    FirmwareLog::line("set App Tag success");
    return true;
}

// Writes without an erase in order to keep the tag at 0x010000, which shares the sector. It relies
// on its own byte still being erased; otherwise the value may not read back and all five attempts
// fail.
bool ISP_setResTarnhelm2Tag(std::uint8_t value)
{
    if (!writeTagByte(0x01, value, false))
        return false;
    FirmwareLog::line("set Res Tag success");
    return true;
}

// Builds an eight-byte record whose last byte is the XOR of the first seven. Version 5 with image
// bytes 01 02 03 gives 05 ^ 43 ^ 01 ^ 02 ^ 03 = 46 in hexadecimal. The caller must pass a pointer
// to at least three readable bytes.
bool ISP_setLedTag(std::uint8_t version, const std::uint8_t* imageBytes)
{
    std::uint8_t record[8] = {version, 0x00, 0x43, 0x00, imageBytes[0], imageBytes[1], imageBytes[2], 0};
    for (int i = 0; i < 7; ++i)
        record[7] ^= record[i];
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Each attempt starts with a fresh erase, since a record that was written only in part
        // cannot be put right by programming over it.
        if (!ISP_OneSectorErase(kLedTagSector) || MST_ISPWriteEnable() <= 0)
            continue;
        std::vector<std::uint8_t> write{0x02, 0x60, 0x00, 0x00};
        write.insert(write.end(), record, record + sizeof record);
        if (!MST_IspWrite(0x10, write.data(), write.size()) || !selectHigh())
            continue;
        sleepMs(10);
        std::uint8_t back[8] = {};
        if (!command({0x10, 0x03, 0x60, 0x00, 0x00}) || !command({0x11}) ||
            NXP_I2CRead(kMStarIspPort, back, sizeof back) <= 0 || !selectHigh())
            continue;
        if (std::memcmp(back, record, sizeof record) == 0)
            return true;
    }
    return false;
}

// The callback is optional; with none set, progress is still tracked in the member and can be read
// through progressStatus().
void MStar_ISP::report(int percent)
{
    if (progressBarValueUpdated)
        progressBarValueUpdated(percent, false);
}

// Sends one page from the image buffer and returns without waiting for the flash to finish, so the
// callers run MST_WaitIdle before each page. The address is the place in the flash, high byte
// first, while imageOffset is the place in the buffer; the two differ whenever the image does not
// start at flash address 0.
bool MStar_ISP::Program_256byte(const std::uint8_t* address, std::uint32_t imageOffset)
{
    const MStarProgrammingState& state = mstarState();
    // Refusing a page that would run past the buffer keeps the fixed 256-byte copy below within
    // the loaded image.
    if (imageOffset + kPage > state.imageBuffer.size())
        return false;
    // Progress is the offset's share of the whole update: with 4 blocks of 0x10000 bytes, offset
    // 0x20000 is 131072 / 262144, or 50 percent. A total of zero skips the step and so avoids a
    // division by zero.
    const double whole = static_cast<double>(state.blocksToUpdate) * static_cast<double>(state.blockSize);
    if (whole > 0) {
        const float share = static_cast<float>(imageOffset) / static_cast<float>(whole);
        const int percent = static_cast<int>(100.0 * share);
        // Only a rise is reported, so a repeated page or a retried sector does not move the bar
        // backwards.
        if (percent > m_intScalerFWUpdateProgressStatus) {
            m_intScalerFWUpdateProgressStatus = percent;
            FirmwareLog::line("#### Increase Current progress = [%d]/ftmp [%f] = %lu / %lu", percent,
                              static_cast<double>(share), static_cast<unsigned long>(imageOffset),
                              static_cast<unsigned long>(whole));
            report(percent);
        }
    }
    MST_ISPWriteEnable();
    const std::uint8_t* image = state.imageBuffer.data() + imageOffset;
    // The five parts carry 54, 55, 55, 55 and 41 bytes, which makes 260: the program command,
    // three address bytes and 256 data bytes. Changing one length means changing the image offsets
    // after it.
    std::vector<std::uint8_t> first{0x02, address[0], address[1], address[2]};
    first.insert(first.end(), image, image + 50);
    // 4 command bytes and 256 data bytes as one I2C write in reports of at
    // most 55 bytes.
    if (!MST_IspWriteOpen(0x10, first.data(), first.size()) || !MST_IspWriteMore(image + 50, 55) ||
        !MST_IspWriteMore(image + 105, 55) || !MST_IspWriteMore(image + 160, 55) || !MST_IspWriteLast(image + 215, 41))
        return false;
    selectHigh();
    return true;
}

// The sector index gives the flash address and imageSector the place in the buffer. In the LED
// flow image sector 0 goes to the first entry of the sector list, not to flash sector 0.
bool MStar_ISP::ISP_OneSectorProgram(std::uint32_t sector, int imageSector)
{
    const std::uint64_t size = mstarState().sectorSize;
    for (std::uint64_t o = 0; o < size; o += kPage) {
        const std::uint64_t a = sector * size + o;
        const std::uint8_t address[3] = {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                                         static_cast<std::uint8_t>(a)};
        int failures = 0;
        for (;;) {
            // This wait covers the erase or the page that came before. A flash that stays busy
            // ends the sector at once, while a failed page write is tried again.
            if (!MST_WaitIdle(5))
                return false;
            if (Program_256byte(address, static_cast<std::uint32_t>(static_cast<std::uint64_t>(imageSector) * size + o)))
                break;
            if (++failures == kPageTries)
                return false;
        }
    }
    return true;
}

// Writes 256 pages for a 0x10000-byte block, in the same way as the sector version but polling
// without a pause. The block must have been erased first, because nothing here does it.
int MStar_ISP::ISP_OneBlockProgram(std::uint32_t block, int imageBlock)
{
    const std::uint64_t size = mstarState().blockSize;
    for (std::uint64_t o = 0; o < size; o += kPage) {
        const std::uint64_t a = block * size + o;
        const std::uint8_t address[3] = {static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                                         static_cast<std::uint8_t>(a)};
        int failures = 0;
        for (;;) {
            if (!MST_WaitIdle(0))
                return -1;
            if (Program_256byte(address, static_cast<std::uint32_t>(static_cast<std::uint64_t>(imageBlock) * size + o)))
                break;
            if (++failures == kPageTries)
                return -2;
        }
    }
    return 1;
}

// At 32 bytes per read a 0x10000-byte block takes 2048 reads, so the 5 ms pauses alone add about
// ten seconds.
bool MStar_ISP::ISP_OneBlockVerifyCheck(std::uint32_t block, int imageBlock)
{
    const std::uint64_t size = mstarState().blockSize;
    return chunkVerify(block * size, size, static_cast<std::uint64_t>(imageBlock) * size, 5);
}

// Reads the block as one continuous stream after a single read command and compares it once at the
// end, whereas chunkVerify addresses every 32 bytes anew. A mismatch therefore costs a full second
// read of the block.
bool MStar_ISP::ISP_OneBlockVerifyCheck_forTarnhelm(std::uint32_t block, int imageBlock)
{
    constexpr std::size_t kSegment = 60;
    const std::size_t size = static_cast<std::size_t>(mstarState().blockSize);
    const std::vector<std::uint8_t>& image = mstarState().imageBuffer;
    const std::size_t imageBase = static_cast<std::size_t>(imageBlock) * size;
    if (size == 0 || imageBase + size > image.size())
        return false;
    const std::uint64_t a = block * static_cast<std::uint64_t>(size);
    const std::uint8_t cmd[4] = {0x03, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                                 static_cast<std::uint8_t>(a)};
    std::vector<std::uint8_t> read(size, 0xFF);
    sleepMs(5);
    int failures = 0;
    for (;;) {
        MST_IspWrite(0x10, cmd, sizeof cmd);
        MST_IspWriteOpen(0x11, nullptr, 0);
        for (std::size_t at = 0; at < size;) {
            const std::size_t n = std::min(kSegment, size - at);
            // The mode marks the first segment as 1, the middle ones as 2 and the last as 3. For
            // 0x10000 bytes the last segment starts at 65520 and is 16 bytes long, because 1092
            // segments of 60 come before it.
            const int mode = at == 0 ? 1 : (at + kSegment < size ? 2 : 3);
            if (NXP_I2CReadWithMode(kMStarIspPort, mode, read.data() + at, n) < 0) {
                FirmwareLog::line("verify_____ read NG");
                // Read errors and mismatches share one count that is not reset within the block,
                // so the sixth failure of either kind ends the check.
                if (failures == 5)
                    return false;
                ++failures;
                continue;
            }
            at += n;
        }
        selectHigh();
        if (std::equal(read.begin(), read.end(), image.begin() + static_cast<std::ptrdiff_t>(imageBase)))
            return true;
        FirmwareLog::line(">>>>>>verify address : <%s>", hex(cmd, sizeof cmd).c_str());
        if (failures == 5)
            return false;
        ++failures;
        sleepMs(10);
    }
}

// Compares a flash range with the image in steps of 32 bytes, each with its own read command, so a
// retry repeats only the chunk that failed. The unit size has to be a multiple of 32, since a full
// chunk is always compared; 0x1000 and 0x10000 both are.
bool MStar_ISP::chunkVerify(std::uint64_t base, std::uint64_t unitSize, std::uint64_t imageBase, int pauseMs)
{
    constexpr std::size_t kChunk = 32;
    const std::vector<std::uint8_t>& image = mstarState().imageBuffer;
    if (imageBase + unitSize > image.size())
        return false;
    int failures = 0;
    for (std::uint64_t o = 0; o < unitSize;) {
        sleepMs(pauseMs);
        const std::uint64_t a = base + o;
        const std::uint8_t cmd[4] = {0x03, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
                                     static_cast<std::uint8_t>(a)};
        MST_IspWrite(0x10, cmd, sizeof cmd);
        command({0x11});
        std::uint8_t read[kChunk] = {};
        if (NXP_I2CRead(kMStarIspPort, read, kChunk) <= 0) {
            FirmwareLog::line("verify_____ read NG");
            if (failures == 5)
                return false;
            ++failures;
            sleepMs(5);
            continue;
        }
        selectHigh();
        const std::uint8_t* expected = image.data() + imageBase + o;
        if (std::memcmp(read, expected, kChunk) == 0) {
            o += kChunk;
            // Clearing the count here makes the limit apply to failures in a row at one address,
            // not to the unit as a whole.
            failures = 0;
            continue;
        }
        FirmwareLog::line(">>>>>>verify address : <%s>", hex(cmd, sizeof cmd).c_str());
        FirmwareLog::line(">>>>>> read flash data : \n<%s>", hex(read, kChunk).c_str());
        FirmwareLog::line(">>>>>> read bin data : \n<%s>\n>>>>>>>>>>>>>>>>>>>", hex(expected, kChunk).c_str());
        if (failures == 5)
            return false;
        ++failures;
        sleepMs(10);
    }
    return true;
}

// A sector takes 128 reads, and the 50 ms pause before each adds up to about 6.4 seconds.
bool MStar_ISP::ISP_OneSectorVerifyCheck(std::uint32_t sector, int imageSector)
{
    const std::uint64_t size = mstarState().sectorSize;
    return chunkVerify(sector * size, size, static_cast<std::uint64_t>(imageSector) * size, 50);
}

// The flash must be idle before its ID is read, because a busy flash answers only status reads.
// Success also means that the block and sector sizes are set.
bool MStar_ISP::entry()
{
    if (MST_EnterISP() <= 0)
        return false;
    if (!MST_WaitIdle(10))
        return false;
    sleepMs(50);
    return MST_ReportFlashType(MST_ISPRead_ID());
}

// Clears the protection bits by writing 0 to the status register, since protected sectors ignore
// erase and program commands. Each step runs only if the one before returned a positive value, so
// the logged code belongs to the first step that failed.
bool MStar_ISP::unprotect()
{
    FirmwareLog::line("************** Step 5. Erase **************");
    FirmwareLog::line("************** 5. A. **************");
    std::uint8_t status = 0;
    int r = MST_ISPReadStatus(&status);
    if (r > 0) {
        FirmwareLog::line("************** 5. B. a. **************");
        r = MST_ISPWriteEnable();
    }
    if (r > 0) {
        FirmwareLog::line("************** 5. B. b. **************");
        r = MST_ISPWriteStatus(0);
    }
    if (r > 0) {
        FirmwareLog::line("************** 5. B. c. **************");
        r = MST_ISPWriteDisable();
    }
    if (r <= 0) {
        FirmwareLog::line("fail return : %d", r);
        return false;
    }
    FirmwareLog::line("************** 5. C. **************");
    return MST_WaitIdle(10);
}

// Makes a best effort to take the scaler out of ISP mode, ignoring the results of the calls. It
// returns false in every case so that a flow can end with it directly.
bool MStar_ISP::exitAfterFailure()
{
    FirmwareLog::line("************** Step 10. Exit ISP mode **************");
    Exit_SingleStepMode();
    const std::uint8_t leave = 0x45;
    NXP_I2CWrite(kMStarDebugPort, &leave, 1);
    MST_ExitIspMode();
    FirmwareLog::line("---> MStar Scaler FW Update completed: [%d]\n", 0);
    return false;
}

bool MStar_ISP::successEnd()
{
    m_intScalerFWUpdateProgressStatus = 100;
    report(100);
    FirmwareLog::line("---> Enable Write Protect...\n");
    FirmwareLog::line("************** Step 9. Write Protect **************");
    if (MST_ISPWriteProtect() <= 0)
        return false;
    FirmwareLog::line("---> Exit ISP mode...\n");
    FirmwareLog::line("************** Step 10. Exit ISP mode **************");
    // The three results are stored first and combined afterwards, so a failure in one exit step
    // does not keep the later ones from running.
    const bool stepped = Exit_SingleStepMode() > 0;
    const std::uint8_t leave = 0x45;
    const bool left = NXP_I2CWrite(kMStarDebugPort, &leave, 1) > 0;
    const bool exited = MST_ExitIspMode();
    return stepped && left && exited;
}

bool MStar_ISP::regionHolds(const char* kind, std::size_t limit, std::size_t size)
{
    // An image the region cannot hold would be cut short or overrun the
    // lists, so it never reaches the chip.
    if (size <= limit)
        return true;
    FirmwareLog::line("---> %s FW Update: image of %zu bytes is over the %zu bytes the region holds", kind, size,
                      limit);
    return false;
}

// The callback is stored and the status reset before any chip access, so a second flow on the same
// object starts again from 0 percent. An empty file is refused here.
bool MStar_ISP::beginRegionFlow(const std::vector<std::uint8_t>& fileData, const FirmwareProgressBlock& progress)
{
    progressBarValueUpdated = progress;
    if (fileData.empty())
        return false;
    firmwareBinFileData = fileData;
    m_intScalerFWUpdateProgressStatus = 0;
    return true;
}

// The size is checked before the bridge is opened, and the bridge object stays in scope until
// every return. Once erasing has begun, a sector or tag failure leaves through exitAfterFailure().
bool MStar_ISP::SerialFlash_ISP_FlowforLEDNovatek(const std::string& monitorName,
                                                  const std::vector<std::uint8_t>& fileData, const std::string& resVer,
                                                  const FirmwareProgressBlock& progress)
{
    MStarProgrammingState& state = mstarState();
    // The sector list and the image buffer hold one block.
    if (!regionHolds("LED(Novatek)", kLedImageLimit, fileData.size()))
        return false;
    // Opens the bridge port for the flow and holds the bridge until it ends.
    const NXP_Slave_Devices bridge(monitorName);
    if (!beginRegionFlow(fileData, progress))
        return false;
    const std::size_t size = fileData.size();
    FirmwareLog::line("---> LED(Novatek) FW Update: neepromsize = [%zu]", size);
    FirmwareLog::line("---> LED(Novatek) FW Update: TOTAL_NUMBER_OF_BLOCKS_FOR_LED_NOVATEK = [%d]", 1);

    // Rounds up to whole sectors: 0x6001 bytes give 7. The size limit of 0x10000 bytes gives 16 at
    // most, which is exactly the length of firstBlockSectorList.
    const int sectors = static_cast<int>((size + 0xFFF) / 0x1000);
    state.sectorSize = 0x1000;
    state.firstBlockSectorCount = sectors;
    state.blockCount = 1;
    state.blocksToUpdate = 1;
    state.startSector = 1;
    setBlockandSector("", 999, 0);

    if (!entry()) {
        state.imageBuffer.clear();
        return false;
    }
    if (!loadFwbinMatchedBankarray(fileData, 0) || !unprotect()) {
        state.imageBuffer.clear();
        return false;
    }
    const std::size_t pages = (size + kPage - 1) / kPage;
    FirmwareLog::line("----->Total page count = [%zu]", pages);
    FirmwareLog::line("-----> Final page size = [%zu] bytes (The others: 256 bytes)", size % kPage ? size % kPage : kPage);
    FirmwareLog::line("----->Total number of Blocks in Bin file = %zu", (size + 0xFFFF) / 0x10000);
    m_intScalerFWUpdateProgressStatus = 1;

    int failures = 0;
    for (int i = 0; i < sectors;) {
        // With 7 sectors, index 3 gives 3 / 7 * 100 - 1, cut to 41. Program_256byte raises the
        // same member by its share of a whole block, so the larger of the two values is kept.
        const int q = static_cast<int>(static_cast<float>(i) / static_cast<float>(sectors) * 100.0f - 1.0f);
        if (q > m_intScalerFWUpdateProgressStatus)
            m_intScalerFWUpdateProgressStatus = q;
        FirmwareLog::line("#### Increase Current progress = [%d]", m_intScalerFWUpdateProgressStatus);
        report(m_intScalerFWUpdateProgressStatus);
        const std::uint32_t sector = static_cast<std::uint32_t>(state.firstBlockSectorList[i]);
        FirmwareLog::line("LED(Novatek) FW Update: Current Sector index value = %d", i);
        FirmwareLog::line("---> Current Sector Index = [%d], firstBlockSector = [%u], startIndexinBuffer = [%ld]", i,
                          sector, static_cast<long>(i) * 0x1000);
        // Counts failures in a row on the same sector, whichever step they came from; a verified
        // sector sets the count back to 0.
        if (failures == 6) {
            FirmwareLog::line("---> Write Sector failed: Reached to max retries\n");
            return exitAfterFailure();
        }
        FirmwareLog::line("==== Sector Erase Start::");
        // A failure in programming or verifying also comes back to this erase, because wrong bits
        // cannot be set to 1 again without it.
        if (!ISP_OneSectorErase(sector)) {
            FirmwareLog::line("---> Erase Sector failed... \n");
            ++failures;
            continue;
        }
        FirmwareLog::line("==== Sector Program Start::");
        if (!ISP_OneSectorProgram(sector, i)) {
            FirmwareLog::line("---> Program Setor failed... \n");
            ++failures;
            continue;
        }
        FirmwareLog::line("==== Sector Verify Start::");
        if (!ISP_OneSectorVerifyCheck(sector, i)) {
            ++failures;
            continue;
        }
        failures = 0;
        FirmwareLog::line("---> Sector verification OK ...\n");
        ++i;
    }
    FirmwareLog::line("---> Block verification OK...\n");
    FirmwareLog::line("---> Bloc [0x%2x] is OK", kLedBlock);

    FirmwareLog::line("---> Version number [%d]", 0);
    // Reads the leading digits only, so "5" gives 5 and text without a leading number gives 0. The
    // cast keeps the low byte, which turns 300 into 44.
    const std::uint8_t version = static_cast<std::uint8_t>(std::atoi(resVer.c_str()));
    // The record is written only after every sector has verified, so an interrupted update does
    // not get a new record. The buffer is padded to a whole block, so offset 0x6000 is readable
    // even for a shorter file.
    if (!ISP_setLedTag(version, state.imageBuffer.data() + 0x6000))
        return exitAfterFailure();
    return successEnd();
}

}  // namespace dmr::fw
