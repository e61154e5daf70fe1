// The Realtek scaler's serial flash programmed through the NXP bridge: the
// scaler's ISP registers at I2C 0x4A, page by page with a CRC check of each
// page against the host's, a bank erased again and rewritten when a page
// does not match, and the area byte that says which area boots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class SF_ISP {
public:
    static constexpr std::uint8_t kAddress = 0x4A;
    static constexpr std::size_t kImageStart = 0x20000;

    bool SerialFlash_ISP_Flow(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                              const FirmwareProgressBlock& progress);
    // The image from startOffset on. False, with no data, when the image
    // ends before it.
    bool LoadBankFile(const std::vector<std::uint8_t>& fileData, std::size_t startOffset);
    bool BlockErase(int bank);
    bool Sector15Erase(int bank);
    int ReadCRC(int bank, int page, bool wholeBank);
    int ReadCRCforSelectedSector(int bank, int page);

private:
    void report(int percent);

    std::vector<std::uint8_t> firmwareBinFileData;
    int m_intScalerFWUpdateProgressStatus = 0;
    FirmwareProgressBlock progressBarValueUpdated;
};

}  // namespace dmr::fw
