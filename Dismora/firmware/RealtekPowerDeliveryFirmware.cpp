/*
 * Flashes a power-delivery controller over I2C with short vendor messages.
 * startI2CDeviceFirmwareUpdate hands the image kept by initializeI2CDevice to RTS545X_runPD, which
 * enables vendor commands, reads the status block, derives the start address from it, enables
 * flash access, writes the image unit by unit, validates it and resets the chip. Messages go out
 * through blockOut, which waits for the chip to signal completion, or through blockIn, which also
 * fetches a reply.
 */
#include "Dismora/firmware/RealtekPowerDeliveryFirmware.h"

#include <algorithm>
#include <cstring>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

const std::uint8_t kEnableVendor[] = {0x01, 0x03, 0xDA, 0x0B, 0x01};
const std::uint8_t kEnableFlash[] = {0x01, 0x03, 0xDA, 0x0B, 0x03};
const std::uint8_t kResetToFlash[] = {0x05, 0x03, 0xDA, 0x0B, 0x01};
const std::uint8_t kValidate[] = {0x16, 0x01, 0x01};
const std::uint8_t kIcStatus[] = {0x3A, 0x03, 0x00, 0x00, 0x14};
constexpr std::size_t kIcStatusLength = 21;

}  // namespace

void RealtekPowerDeliveryFirmware::initializeI2CDevice(int, const PartImage& image, const std::string& monitorID,
                                                       const std::string&, const std::string&)
{
    // Of an image and signature pair only the image is used.
    m_strPDFirmwareBinFilePath = image.image;
    m_strMonitorModelName = monitorID;
    m_intRealtekPDFWUpdateProgressStatus = 0;
}

bool RealtekPowerDeliveryFirmware::startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress)
{
    FirmwareLog::line("=======================================================================");
    FirmwareLog::line("========================= START RTKPD FW UPDATE =========================");
    FirmwareLog::line("========================= RUN RTKPD FW UPDATE =========================");
    progressBarValueUpdated = progress;
    return RTS545X_runPD(m_strPDFirmwareBinFilePath);
}

std::uint8_t RealtekPowerDeliveryFirmware::flashWriteCommand(std::uint32_t address)
{
    if (address < 0x10000)
        return 0x04;
    if (address < 0x20000)
        return 0x06;
    if (address < 0x30000)
        return 0x13;
    if (address < 0x40000)
        return 0x14;
    // Past the last bank there is no command. MP_SM_FlashWriteUnit refuses the unit on this value
    // before anything is sent.
    return 0;
}

bool RealtekPowerDeliveryFirmware::WriteCommand(const std::uint8_t* data, std::size_t n)
{
    // Only a positive count is an accepted report; negative codes are failures.
    return NXP_I2CWrite(kAddress, data, n) > 0;
}

// Sends a message, then polls the status byte until it reads 1, up to 100 times with 5 ms before
// each read, so a silent chip costs about half a second. A failed read or another value only leads
// to the next poll; false means the message was refused or completion was not seen.
bool RealtekPowerDeliveryFirmware::blockOut(const std::uint8_t* data, std::size_t n)
{
    if (!WriteCommand(data, n))
        return false;
    dmr::clock().sleepMs(1);
    for (int i = 0; i < 100; ++i) {
        dmr::clock().sleepMs(5);
        std::uint8_t status = 0;
        if (NXP_I2CRead(kAddress, &status, 1) > 0 && status == 1)
            return true;
    }
    return false;
}

// The result rests on the last transfer, which sends 0x80 and reads the reply. The buffer must
// have room for length bytes.
bool RealtekPowerDeliveryFirmware::blockIn(const std::uint8_t* data, std::size_t n, std::uint8_t* buffer,
                                           std::size_t length)
{
    WriteCommand(data, n);
    for (int i = 0; i < 100; ++i) {
        dmr::clock().sleepUs(5);
        std::uint8_t status = 0;
        if (NXP_I2CRead(kAddress, &status, 1) > 0 && status == 1)
            break;
    }
    const std::uint8_t tx = 0x80;
    return NXP_I2CWriteThenRead(kAddress, &tx, 1, buffer, length) > 0;
}

bool RealtekPowerDeliveryFirmware::MP_SM_Enable_VDCMD()
{
    return blockOut(kEnableVendor, sizeof kEnableVendor);
}

bool RealtekPowerDeliveryFirmware::MP_SM_Enable_VDCMD_FlashAccess()
{
    return blockOut(kEnableFlash, sizeof kEnableFlash);
}

bool RealtekPowerDeliveryFirmware::MP_SM_Reset2Flash()
{
    return blockOut(kResetToFlash, sizeof kResetToFlash);
}

bool RealtekPowerDeliveryFirmware::MP_ISP_Validation()
{
    return blockOut(kValidate, sizeof kValidate);
}

// The buffer must hold kIcStatusLength bytes, 21. Both callers enable vendor commands first.
bool RealtekPowerDeliveryFirmware::MP_GetICStatus(std::uint8_t* buffer)
{
    return blockIn(kIcStatus, sizeof kIcStatus, buffer, kIcStatusLength);
}

bool RealtekPowerDeliveryFirmware::MP_SM_FlashWriteUnit(std::uint32_t address, const std::uint8_t* data, std::size_t n)
{
    const std::uint8_t command = flashWriteCommand(address);
    // The message below has room for kUnit data bytes, so a longer unit has to be turned away
    // before the memcpy.
    if (command == 0 || n > kUnit)
        return false;
    // The second byte counts what follows it: two address bytes, the length byte and n data bytes.
    // A full unit for 0x18000 goes out as 06 20 00 80 1D and then its 29 bytes, 34 in all. Only
    // the low 16 address bits are sent, because the command already selects the 64 KB bank.
    std::uint8_t message[5 + kUnit] = {command,
                                       static_cast<std::uint8_t>(n + 3),
                                       static_cast<std::uint8_t>(address & 0xFF),
                                       static_cast<std::uint8_t>((address >> 8) & 0xFF),
                                       static_cast<std::uint8_t>(n)};
    std::memcpy(message + 5, data, n);
    dmr::clock().sleepUs(50);
    const bool ok = blockOut(message, 5 + n);
    dmr::clock().sleepUs(50);
    return ok;
}

std::uint32_t RealtekPowerDeliveryFirmware::GetCurrentVersion()
{
    MP_SM_Enable_VDCMD();
    std::uint8_t status[kIcStatusLength] = {};
    MP_GetICStatus(status);
    // Bytes 4 to 6 form a 24-bit number, highest byte first: 1, 2, 3 gives 0x010203, logged as
    // 66051.
    const std::uint32_t v = (static_cast<std::uint32_t>(status[4]) << 16) | (status[5] << 8) | status[6];
    FirmwareLog::line("RTK_PD_Version = [%u]", v);
    return v;
}

// A lower percent leaves the stored value alone, so the bar does not move back during the write.
void RealtekPowerDeliveryFirmware::report(int percent)
{
    if (percent > m_intRealtekPDFWUpdateProgressStatus)
        m_intRealtekPDFWUpdateProgressStatus = percent;
    if (progressBarValueUpdated)
        progressBarValueUpdated(m_intRealtekPDFWUpdateProgressStatus, false);
}

bool RealtekPowerDeliveryFirmware::writeDataInFlashMemory(const std::vector<std::uint8_t>& image, std::uint32_t address)
{
    // Rounds up, so the tail gets a unit of its own: 100 bytes make (100 + 28) / 29 = 4 units, the
    // last of 13 bytes. Those four compute 24, 49, 74 and 99 percent.
    const std::size_t units = (image.size() + kUnit - 1) / kUnit;
    for (std::size_t i = 1; i <= units; ++i) {
        const float share = static_cast<float>(i) / static_cast<float>(units) * 100.0f - 1.0f;
        report(static_cast<int>(share));
        const std::size_t offset = (i - 1) * kUnit;
        const std::size_t n = std::min(kUnit, image.size() - offset);
        std::uint8_t unit[kUnit] = {};
        std::memcpy(unit, image.data() + offset, n);
        FirmwareLog::line("*************** Index index: [%zu], offset: [%zu], data length: [%zu] ***************", i,
                          offset + n, n);
        bool written = false;
        // Each unit gets up to 20 tries at the same address, since the address moves on only after
        // a success. The first unit to use them all up ends the write.
        for (int attempt = 0; attempt < 20 && !written; ++attempt) {
            dmr::clock().sleepUs(500);
            written = MP_SM_FlashWriteUnit(address, unit, n);
            if (!written)
                FirmwareLog::line("*************** MP_SM_FlashWriteUnit() Failed ***************");
        }
        if (!written)
            return false;
        FirmwareLog::line("*************** MP_SM_FlashWriteUnit() succeed ***************");
        address += static_cast<std::uint32_t>(n);
        dmr::clock().sleepUs(15);
    }
    return true;
}

bool RealtekPowerDeliveryFirmware::RTS545X_runPD(const std::shared_ptr<const PackageImage>& file)
{
    const auto image = FirmwareUtility::readImage(file);
    if (!image)
        return false;
    GetCurrentVersion();
    m_intRealtekPDFWUpdateProgressStatus = 1;
    if (progressBarValueUpdated)
        progressBarValueUpdated(1, false);

    MP_SM_Enable_VDCMD();
    std::uint8_t status[kIcStatusLength] = {};
    MP_GetICStatus(status);
    // Unless this byte is 1, nothing is written, but the reset is still sent.
    if (status[1] != 1) {
        MP_SM_Reset2Flash();
        return false;
    }
    // The status byte counts 0x2000-byte steps down from 0x20000: 4 gives 0x18000, which lies in
    // the bank written with command 0x06.
    const std::uint32_t start = 0x20000u - 0x2000u * status[15];
    MP_SM_Enable_VDCMD_FlashAccess();
    if (!writeDataInFlashMemory(*image, start)) {
        MP_SM_Reset2Flash();
        return false;
    }
    MP_SM_Enable_VDCMD();
    // The result is kept aside so that the reset goes out whether or not the image passed; it
    // alone decides what the run returns.
    const bool valid = MP_ISP_Validation();
    MP_SM_Reset2Flash();
    return valid;
}

}  // namespace dmr::fw
