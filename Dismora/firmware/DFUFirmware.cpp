/*
 * Writes a firmware image to the bridge through its update mode, repeating the whole sequence on
 * failure. Each attempt checks the image before touching the device, switches the bridge over,
 * opens the update device, erases, writes block by block, then has the result checked and
 * activated. The initialize call must come first, since it supplies the image and the bridge
 * object without which a start is refused.
 */
#include "Dismora/firmware/DFUFirmware.h"

#include <algorithm>
#include <vector>

#include "Dismora/firmware/DfuHidProtocol.h"
#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"

namespace dmr::fw {

DFUFirmware::DFUFirmware() = default;
DFUFirmware::~DFUFirmware() = default;

void DFUFirmware::initializeI2CDevice(int, const PartImage& image, const std::string& monitorID,
                                      const std::string&, const std::string&)
{
    m_ObjNxpSlaveDevice = std::make_unique<NXP_Slave_Devices>(monitorID);
    m_ObjDFUBinPath = image.image;
    m_intNXPFWUpdateProgressStatus = 0;
}

void DFUFirmware::uninitializeI2CDevice()
{
    m_ObjNxpSlaveDevice.reset();
    m_ObjDFUBinPath.reset();
    m_intNXPFWUpdateProgressStatus = 0;
}

bool DFUFirmware::startI2CDeviceFirmwareUpdate(const FirmwareProgressBlock& progress)
{
    if (!m_ObjNxpSlaveDevice) {
        FirmwareLog::line("=========================  DFU FW UPDATE Failed =========================");
        return false;
    }
    if (!m_ObjDFUBinPath) {
        FirmwareLog::line("========================= DFU File Not Found =========================");
        return false;
    }
    progressBarValueUpdated = progress;
    // The progress value is not reset between attempts, so a retry reports the highest percentage
    // reached so far until it passes it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (runHIDFirmwareUpdate(*m_ObjDFUBinPath)) {
            FirmwareLog::line("========================= END DFU FW UPDATE =========================");
            dmr::clock().sleepMs(10000);
            return true;
        }
    }
    FirmwareLog::line("=========================  DFU FW UPDATE Failed =========================");
    return false;
}

// The buffer must be padded to whole blocks, because the last block is sent in full. With size
// 1500 the second block carries 476 image bytes and 548 bytes of padding.
bool DFUFirmware::writeBlocks(const std::uint8_t* image, std::size_t size)
{
    for (std::size_t e = 0; e < size && e < kWindowSize; e += kBlock) {
        // One point is taken off, so the first block gives -1 and leaves the status at 0, and the
        // last stays below 99. With size 2048 the second block gives 50 - 1 = 49.
        const float x = static_cast<float>(e) / static_cast<float>(size) * 100.0f - 1.0f;
        const int percent = static_cast<int>(x);
        if (percent > m_intNXPFWUpdateProgressStatus)
            m_intNXPFWUpdateProgressStatus = percent;
        if (progressBarValueUpdated)
            progressBarValueUpdated(m_intNXPFWUpdateProgressStatus, false);
        // A block goes over in pieces of at most 56 bytes: 18 full ones make 1008, and the last
        // carries the remaining 16. Only then is the filled block programmed at its flash address.
        for (std::uint32_t offset = 0; offset < kBlock; offset += 56) {
            const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(56, kBlock - offset));
            if (DFU_FillBlock(offset, n, image + e + offset) < 1)
                return false;
        }
        if (DFU_ProgramBlock(kWindow + static_cast<std::uint32_t>(e), kBlock) < 1)
            return false;
        FirmwareLog::line(" %zu %% \r", e * 100 / size);
    }
    return true;
}

bool DFUFirmware::runHIDFirmwareUpdate(const PackageImage& file)
{
    const std::vector<std::uint8_t>* bytes = file.bytes();
    if (!bytes) {
        FirmwareLog::line(" ERROR : file read");
        return false;
    }
    const std::size_t size = bytes->size();
    FirmwareLog::line(" File size : %zu Bytes (0x%08zX)", size, size);
    if (size > kWindowSize) {
        FirmwareLog::line(" ERROR : over file size");
        return false;
    }
    if (size == 0) {
        FirmwareLog::line(" ERROR : file size 0");
        return false;
    }
    // Filled with 0xFF up to the full window, which gives writeBlocks its padding.
    std::vector<std::uint8_t> image(kWindowSize, 0xFF);
    std::copy(bytes->begin(), bytes->end(), image.begin());

    NXP_BridgeEnterDFU();
    // Time for the bridge to restart as the update device before it is looked for.
    dmr::clock().sleepMs(5000);

    const std::uint8_t count = DFU_OpenDevice(kDfuVendorId, kDfuProductId);
    bool done = false;
    std::uint8_t version = 0;
    // Exactly one update device is accepted; with none or several, nothing is erased or written.
    if (count != 1) {
        FirmwareLog::line("Error: Not found device. (%d)", count);
    } else if (DFU_GetVersion(&version) < 1) {
        // The comma expression logs the version before the target is set, high four bits first:
        // 0x12 prints as 1.2.
        FirmwareLog::line("NXP HID Update : Get Version Error");
    } else if ((FirmwareLog::line("Version %d.%d \r\n", version >> 4, version & 0x0F), DFU_SetTarget(2) < 1)) {
        FirmwareLog::line("NXP HID Update : Set Target Error");
    } else if (DFU_Erase(kWindow) < 1) {
        FirmwareLog::line("NXP HID Update : Set Erase Error");
    } else if (writeBlocks(image.data(), size)) {
        FirmwareLog::line("Update complete");
        // The update is activated only if the image check passes, and the attempt counts as done
        // only if both succeed.
        done = DFU_CheckImage(kWindow) > 0 && DFU_SetUpdate(0, 2) > 0;
    }
    // Reached on failure too, so that a retry starts with the device closed.
    DFU_CloseDevice();
    DFU_Exit();
    return done;
}

}  // namespace dmr::fw
