/*
 * Programs a scaler image into serial flash through the chip's registers over I2C.
 * SerialFlash_ISP_Flow picks the first bank from the reported area, enters ISP mode, lifts write
 * protection, erases a 64 KB bank, programs it in 256-byte pages and compares each page's CRC with
 * the one the chip computes. A mismatch erases the bank and starts it again. Only after all banks
 * match is the area byte in bank 1 erased and rewritten, so an earlier failure leaves that byte as
 * it was. Registers 0x64 to 0x66 hold the bank, the page and the low address byte for erase,
 * program and CRC commands.
 */
#include "Dismora/firmware/SF_ISP.h"

#include <algorithm>
#include <memory>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "Hubwire/src/Crc8.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

constexpr std::size_t kPage = 256;
constexpr std::size_t kBank = 0x10000;
constexpr int kConsecutiveRetries = 15;
constexpr int kRetryBudget = 80;

bool wr(std::uint8_t reg, std::uint8_t value)
{
    const std::uint8_t bytes[2] = {reg, value};
    return NXP_I2CWrite(SF_ISP::kAddress, bytes, 2) > 0;
}

// One buffer carries the register number out and the value back. On failure the caller's variable
// keeps what it held.
bool rd(std::uint8_t reg, std::uint8_t* value)
{
    std::uint8_t buffer[2] = {reg, 0};
    if (NXP_I2CReadRegister(SF_ISP::kAddress, buffer, 1) <= 0)
        return false;
    *value = buffer[0];
    return true;
}

void wrRead(std::uint8_t reg, std::uint8_t value)
{
    std::uint8_t ignored = 0;
    wr(reg, value);
    rd(reg, &ignored);
}

// Compares only the bits in mask: 0x90 satisfies mask 0x10 with expected 0x10, because the
// differing bit 0x80 is masked out. A failed read counts as no match. Each miss sleeps 2 ms, so
// 600 reads allow at least 1.2 seconds.
bool waitFor(std::uint8_t reg, std::uint8_t mask, std::uint8_t expected, int reads)
{
    for (int n = 0; n < reads; ++n) {
        std::uint8_t v = 0;
        if (rd(reg, &v) && ((v ^ expected) & mask) == 0)
            return true;
        dmr::clock().sleepMs(2);
    }
    return false;
}

// The 16-bit number goes out in two halves, 0x06 through 0xF5 and 0xA0 through 0xF4 for 0x06A0.
// Callers then read or write the selected register through 0xF5.
void selectScalerRegister(std::uint16_t reg)
{
    wr(0xF4, 0x9F);
    wr(0xF5, static_cast<std::uint8_t>(reg >> 8));
    wr(0xF4, static_cast<std::uint8_t>(reg));
}

// Bit 0x80 of 0x6F must read back as set before the set-up registers are written; otherwise the
// caller tries again from the start.
bool enterIsp()
{
    std::uint8_t v = 0;
    wr(0x6F, 0x80);
    rd(0x6F, &v);
    if (!waitFor(0x6F, 0x80, 0x80, 50))
        return false;
    static const std::uint8_t kSetup[][2] = {{0x1B, 0x02}, {0x1C, 0x30}, {0x1D, 0x1C}, {0x1E, 0x02}, {0x1F, 0x00},
                                             {0x20, 0x1C}, {0x2C, 0x02}, {0x2D, 0x00}, {0x2E, 0x1C}};
    for (const auto& w : kSetup)
        wr(w[0], w[1]);
    selectScalerRegister(0x06A0);
    wr(0xF5, 0x74);
    selectScalerRegister(0x06A0);
    rd(0xF5, &v);
    return true;
}

void defaults()
{
    static const std::uint8_t kDefaults[][2] = {{0x62, 0x06}, {0x63, 0x50}, {0x6A, 0x03}, {0x6B, 0x0B},
                                                {0x6C, 0x00}, {0xED, 0x88}, {0xEE, 0x04}};
    for (const auto& w : kDefaults)
        wrRead(w[0], w[1]);
}

// The model tables choose the registers, and type 1 wins if a model is in both. A model in neither
// table only gets a log line, and the flow goes on.
void hardwareWriteProtectOff(const std::string& model)
{
    const FirmwareModelTables t = FirmwareModelTables::current();
    if (FirmwareModelTables::has(t.realtekWriteProtectType1, model)) {
        std::uint8_t v = 0;
        selectScalerRegister(0x1036);
        wr(0xF5, 0x01);
        rd(0xF5, &v);
        selectScalerRegister(0xFE26);
        wr(0xF5, 0x01);
        rd(0xF5, &v);
        FirmwareLog::line("Realteck-DisableFlashHardwareWriteProtect Type 1");
    } else if (FirmwareModelTables::has(t.realtekWriteProtectType2, model)) {
        std::uint8_t v = 0;
        selectScalerRegister(0x1029);
        rd(0xF5, &v);
        selectScalerRegister(0x1029);
        // Replaces the low three bits with 001 and keeps the upper five: 0xA6 becomes 0xA1.
        wr(0xF5, static_cast<std::uint8_t>((v & 0xF8) | 0x01));
        selectScalerRegister(0xFE19);
        rd(0xF5, &v);
        selectScalerRegister(0xFE19);
        wr(0xF5, static_cast<std::uint8_t>(v | 0x01));
        FirmwareLog::line("Realteck-DisableFlashHardwareWriteProtect Type 2");
    } else {
        FirmwareLog::line("Fail to DisableFlashhardwareWriteProtect - due to Invalid model");
    }
}

// Writing 0x69 sets bit 0 of 0x60, and the wait ends when the chip clears it; the erases do the
// same with 0xB8 and 0xB9. Register 0x64 carries the protection value here and the bank number
// elsewhere, so the bank has to be selected again afterwards.
bool softwareWriteProtect(bool on)
{
    wrRead(0x60, 0x68);
    wrRead(0x61, 0x01);
    wrRead(0x64, on ? 0xFF : 0x00);
    wrRead(0x60, 0x69);
    return waitFor(0x60, 0x01, 0x00, 600);
}

void restart()
{
    wr(0xEE, 0x02);
}

// Reads the CRC the chip computed once its command bit clears.
int crcResult()
{
    std::uint8_t v = 0;
    // Reading first keeps the other bits of 0x6F, among them the 0x80 that enterIsp waited for,
    // while 0x04 starts the computation.
    if (rd(0x6F, &v))
        wr(0x6F, static_cast<std::uint8_t>(v | 0x04));
    waitFor(0x6F, 0x04, 0x00, 600);
    return rd(0x75, &v) ? v : 0;
}

bool writeBack(std::uint8_t reg, std::uint8_t value)
{
    std::uint8_t back = 0;
    return wr(reg, value) && rd(reg, &back) && back == value;
}

// Refuses banks 0 and 1 even when they read back correctly, which keeps block erases and page
// writes out of the bank that holds the area byte. Sector15Erase and writeAreaByte work in bank 1
// and so set 0x64 themselves.
bool selectBank(int bank)
{
    std::uint8_t back = 0;
    wr(0x64, static_cast<std::uint8_t>(bank));
    return rd(0x64, &back) && back > 1 && back == bank;
}

bool programPage(int bank, int page, const std::uint8_t* data)
{
    wr(0x6D, 0x02);
    wr(0x71, 0xFF);
    std::uint8_t back = 0;
    if (!selectBank(bank))
        return false;
    wr(0x65, static_cast<std::uint8_t>(page));
    if (!rd(0x65, &back) || back != page)
        return false;
    wr(0x66, 0x00);
    // Bit 0x10 has to be set before data is sent, and after 0xA0 is written below, bit 0x20 clears
    // once the page is done.
    if (!waitFor(0x6F, 0x10, 0x10, 100))
        return false;
    // One page travels as a single I2C transfer in five requests: the data register 0x70 with 51
    // bytes, three times 51 bytes, and 52 bytes with the stop, 256 in all. Changing one size means
    // moving the offsets of those after it.
    std::uint8_t first[52] = {0x70};
    std::copy(data, data + 51, first + 1);
    const std::int32_t r1 = NXP_I2CWriteStart(SF_ISP::kAddress, first, sizeof first);
    const std::int32_t r2 = NXP_I2CWriteDataOnly(SF_ISP::kAddress, data + 51, 51);
    const std::int32_t r3 = NXP_I2CWriteDataOnly(SF_ISP::kAddress, data + 102, 51);
    const std::int32_t r4 = NXP_I2CWriteDataOnly(SF_ISP::kAddress, data + 153, 51);
    const std::int32_t r5 = NXP_I2CWriteDataStop(SF_ISP::kAddress, data + 204, 52);
    // The page's CRC decides; a refused request is only worth a log line.
    if (r1 <= 0 || r2 <= 0 || r3 <= 0 || r4 <= 0 || r5 <= 0)
        FirmwareLog::line("page %d/%d data requests %d %d %d %d %d", bank, page, r1, r2, r3, r4, r5);
    wr(0x6F, 0xA0);
    return waitFor(0x6F, 0x20, 0x00, 600);
}

// Follows the same steps as programPage for a single byte at bank 1, page 0xF0, the start of the
// sector that Sector15Erase clears. That erase has to come first.
bool writeAreaByte(std::uint8_t value)
{
    wr(0x6D, 0x02);
    wr(0x71, 0x00);
    wr(0x64, 0x01);
    wr(0x65, 0xF0);
    wr(0x66, 0x00);
    if (!waitFor(0x6F, 0x10, 0x10, 100))
        return false;
    wr(0x70, value);
    wr(0x6F, 0xA0);
    return waitFor(0x6F, 0x20, 0x00, 600);
}

}  // namespace

void SF_ISP::report(int percent)
{
    if (progressBarValueUpdated)
        progressBarValueUpdated(percent, false);
}

// Keeps only what follows startOffset. A file that ends exactly there is refused as well, and the
// old data is dropped so that it cannot be programmed by mistake.
bool SF_ISP::LoadBankFile(const std::vector<std::uint8_t>& fileData, std::size_t startOffset)
{
    if (fileData.size() <= startOffset) {
        FirmwareLog::line("Scaler image of %zu bytes holds nothing after 0x%zx", fileData.size(), startOffset);
        firmwareBinFileData.clear();
        return false;
    }
    firmwareBinFileData.assign(fileData.begin() + static_cast<std::ptrdiff_t>(startOffset), fileData.end());
    return true;
}

// The range runs from the address in 0x64 to 0x66 to the one in 0x72 to 0x74, both included. Bank
// 2, page 5 covers 02 05 00 to 02 05 FF; a whole bank ignores page and covers 00 00 to FF FF. The
// result is 0 when an address register does not read back as written.
int SF_ISP::ReadCRC(int bank, int page, bool wholeBank)
{
    if (!writeBack(0x64, static_cast<std::uint8_t>(bank)))
        return 0;
    if (wholeBank) {
        wr(0x65, 0x00);
        wr(0x66, 0x00);
        std::uint8_t back = 0;
        wr(0x72, static_cast<std::uint8_t>(bank));
        if (rd(0x72, &back) && back != bank)
            return 0;
        wr(0x73, 0xFF);
        wr(0x74, 0xFF);
    } else {
        if (!writeBack(0x65, static_cast<std::uint8_t>(page)))
            return 0;
        wr(0x66, 0x00);
        if (!writeBack(0x72, static_cast<std::uint8_t>(bank)) || !writeBack(0x73, static_cast<std::uint8_t>(page)))
            return 0;
        wr(0x74, 0xFF);
    }
    return crcResult();
}

// Covers everything from the given page to the end of the bank: page 0xF0 gives 0xF000 to 0xFFFF,
// 4 KB.
int SF_ISP::ReadCRCforSelectedSector(int bank, int page)
{
    wr(0x64, static_cast<std::uint8_t>(bank));
    wr(0x65, static_cast<std::uint8_t>(page));
    wr(0x66, 0x00);
    wr(0x72, static_cast<std::uint8_t>(bank));
    wr(0x73, 0xFF);
    wr(0x74, 0xFF);
    return crcResult();
}

bool SF_ISP::BlockErase(int bank)
{
    FirmwareLog::line("*************** Run Block Erase operation : %d ******************", bank);
    if (!selectBank(bank))
        return false;
    wr(0x65, 0x00);
    wr(0x66, 0x00);
    wr(0x60, 0xB8);
    wr(0x61, 0xD8);
    wr(0x60, 0xB9);
    if (!waitFor(0x60, 0x01, 0x00, 600))
        return false;
    // The finished command is not enough: the erase counts only if the CRC over the whole bank has
    // the value expected of an erased one.
    return ReadCRC(bank, 0, true) == 0xDE;
}

// Works for bank 1 only. Page 0xF0 starts at 0xF000, which is 15 times 4 KB.
bool SF_ISP::Sector15Erase(int bank)
{
    std::uint8_t back = 0;
    wr(0x64, static_cast<std::uint8_t>(bank));
    if (!rd(0x64, &back) || back != 1 || bank != 1)
        return false;
    wr(0x65, 0xF0);
    wr(0x66, 0x00);
    wr(0x60, 0xB8);
    wr(0x61, 0x20);
    wr(0x60, 0xB9);
    if (!waitFor(0x60, 0x01, 0x00, 600))
        return false;
    return ReadCRCforSelectedSector(1, 0xF0) == 0x09;
}

bool SF_ISP::SerialFlash_ISP_Flow(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                                  const FirmwareProgressBlock& progress)
{
    NXP_Slave_Devices client(monitorName);
    client.changeNXPSpeed();
    progressBarValueUpdated = progress;
    m_intScalerFWUpdateProgressStatus = 0;
    // What is programmed is the image read once at set-up, the same bytes
    // every attempt.
    if (!LoadBankFile(fileData, kImageStart))
        return false;
    client.getScalerFirmwareVersion();
    const int area = client.getAvailableISPArea();
    if (area == 0)
        return false;
    bool entered = false;
    for (int attempt = 0; attempt < 9 && !entered; ++attempt)
        entered = enterIsp();
    if (!entered) {
        FirmwareLog::line("***************  Into ISP mode failed ******************");
        return false;
    }
    defaults();
    hardwareWriteProtectOff(monitorName);
    if (!softwareWriteProtect(false)) {
        restart();
        return false;
    }
    const std::size_t length = firmwareBinFileData.size();
    // Both counts round up: 0x18100 bytes take 2 banks and 385 pages.
    const int banks = static_cast<int>((length + kBank - 1) / kBank);
    const int pages = static_cast<int>((length + kPage - 1) / kPage);
    // An area other than 1 or 2 gives bank 0, which the check below turns into a restart before
    // anything is erased.
    const int firstBank = area == 1 ? 2 : area == 2 ? 31 : 0;
    if (length == 0 || firstBank <= 1) {
        FirmwareLog::line("*************** 1st bank is zero, the FW update will be stopped (1st bank value: %d) "
                          "******************",
                          firstBank);
        restart();
        return false;
    }
    std::vector<int> status(static_cast<std::size_t>(banks), 0);
    if (!BlockErase(firstBank)) {
        restart();
        return false;
    }
    m_intScalerFWUpdateProgressStatus = 1;
    report(1);

    int position = 0;
    int consecutive = 0;
    int budget = kRetryBudget;
    int bankFirstPage = 0;
    // The counter runs over the pages of the whole image, while position is the bank within it.
    // With a first bank of 2, page 300 is page 44 of bank 3. A bank is erased just before its
    // first page is written, so later banks stay untouched until the earlier ones match.
    for (int counter = 0; counter < pages;) {
        const int x = static_cast<int>(static_cast<double>(counter) / pages * 100.0 - 1.0);
        // A retry moves the counter back, but the shown value only rises. It stays below 100 here,
        // which is kept for a written area byte.
        if (x > m_intScalerFWUpdateProgressStatus)
            m_intScalerFWUpdateProgressStatus = x;
        report(m_intScalerFWUpdateProgressStatus);
        const int index = counter % 256;
        if (index == 0)
            bankFirstPage = counter;
        // A short last page is padded with zeros, and the CRC is taken over all 256 bytes, as the
        // chip does.
        std::uint8_t data[kPage] = {};
        const std::size_t offset = static_cast<std::size_t>(counter) * kPage;
        std::copy_n(firmwareBinFileData.begin() + static_cast<std::ptrdiff_t>(offset), std::min(kPage, length - offset),
                    data);
        const int bank = firstBank + position;
        programPage(bank, index, data);
        const bool match = hubwire::Crc8::compute(data, kPage) == ReadCRC(bank, index, false);
        const bool lastPage = counter + 1 == pages;
        // A bank is done at its last page, or at the data's last page when
        // the data ends inside it.
        if (match && (index == 255 || lastPage)) {
            status[static_cast<std::size_t>(position)] = 1;
            // No bank is erased after the last page, so data that ends exactly on a bank boundary
            // does not touch the next one.
            if (!lastPage) {
                if (!BlockErase(bank + 1)) {
                    restart();
                    return false;
                }
                ++position;
            }
        }
        if (match) {
            consecutive = 0;
            ++counter;
            continue;
        }
        // A matching page resets consecutive but not budget. If page 10 of a bank keeps failing,
        // pages 0 to 9 match on every pass and clear consecutive, so only the budget of 80 retries
        // for the whole run ends the loop.
        if (consecutive >= kConsecutiveRetries || budget <= 0) {
            restart();
            FirmwareLog::line("CRC ERROR: CRC ISSUE WHILE WRITING");
            return false;
        }
        bool erased = false;
        for (int attempt = 0; attempt < 20 && !erased; ++attempt) {
            if (attempt > 0)
                dmr::clock().sleepMs(40);
            erased = BlockErase(bank);
        }
        if (!erased) {
            restart();
            return false;
        }
        ++consecutive;
        --budget;
        // The erase also cleared the pages of this bank that had matched, so all of them have to
        // be written again.
        counter = bankFirstPage;
    }
    if (!std::all_of(status.begin(), status.end(), [](int s) { return s == 1; })) {
        dmr::clock().sleepMs(100);
        softwareWriteProtect(true);
        restart();
        return false;
    }
    FirmwareLog::line("********All banks are TRUE ***********");
    dmr::clock().sleepMs(100);
    FirmwareLog::line("****** Start ease sector");
    // The old area byte is erased only now, when the complete image has matched.
    if (!Sector15Erase(1)) {
        softwareWriteProtect(true);
        restart();
        FirmwareLog::line("****** Reset MCU");
        return false;
    }
    FirmwareLog::line("********* Write bankValue = [%d] ********", area);
    bool written = false;
    for (int attempt = 0; attempt < 4 && !written; ++attempt) {
        dmr::clock().sleepMs(50);
        written = writeAreaByte(static_cast<std::uint8_t>(area));
    }
    if (written) {
        m_intScalerFWUpdateProgressStatus = 100;
        report(100);
    }
    softwareWriteProtect(true);
    // The chip runs again whatever happened to the area byte; without it the
    // update did not take.
    restart();
    return written;
}

}  // namespace dmr::fw
