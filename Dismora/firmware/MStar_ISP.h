// The serial flash behind an MStar scaler, driven through the scaler's ISP
// port: status, write enable, erase, 256-byte page program, sector and block
// programming with their retries, read-back verification and the tag records
// that say what was written; and the flows built on them. One flow runs at a
// time; the programming state is the process's one record. It holds no
// bridge client: each flow opens its own and releases it, and the bridge
// with it, however the flow ends, so a worker thread that ran a flow never
// keeps the bridge from the threads that come after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class NXP_Slave_Devices;

struct MStarProgrammingState {
    static constexpr std::size_t kBlockListSize = 182;
    static constexpr std::size_t kSectorListSize = 16;

    std::uint64_t blockSize = 0;
    std::uint64_t sectorSize = 0;
    std::vector<std::uint8_t> imageBuffer;
    std::int64_t imageLength = 0;
    std::string newResourceVersion;
    std::int16_t blockList[kBlockListSize] = {};
    std::int32_t firstBlockSectorList[kSectorListSize] = {};
    int blocksToUpdate = 0;
    int blockCount = 0;
    int firstBlockSectorCount = 0;
    std::uint32_t receivedResourceArea = 0;
    std::int16_t startSector = 0;
};

// The process's programming state.
MStarProgrammingState& mstarState();

// Status byte into *out: 1, 0 without out, -1/-2 a failed command write,
// -3 no data read, -4 a failed chip-select release.
int MST_ISPReadStatus(std::uint8_t* out);
int MST_ISPWriteEnable();
int MST_ISPWriteDisable();
int MST_ISPWriteStatus(std::uint8_t value);
// Flash type 1-7 from the JEDEC bytes, 0 for an unknown part; 255, 254, 252
// for a failed command, clock-in or release.
int MST_ISPRead_ID();
// Flash type from three JEDEC bytes.
int MST_FlashType(std::uint8_t manufacturer, std::uint8_t memoryType, std::uint8_t capacity);
bool MST_ReportFlashType(int type);
// The flash idle within up to 99 status reads `pauseMs` apart. A status that
// cannot be read is not taken for idle.
bool MST_WaitIdle(int pauseMs);
bool ISP_OneSectorErase(std::uint32_t sector);
// 1, -1 (status unreadable or busy to the end), -2 (command failed).
int ISP_OneBlockErase(std::uint32_t block);
bool ISP_setTag(std::uint8_t value);
bool ISP_setResTarnhelm2Tag(std::uint8_t value);
bool ISP_setLedTag(std::uint8_t version, const std::uint8_t* imageBytes);
// The 12-byte records at 0x800000 with the check word of the image that was
// flashed (the very bytes, not the file read again).
bool ISP_setMicTag(std::uint8_t major, std::uint8_t minor, std::uint32_t size, const std::vector<std::uint8_t>& image);
bool ISP_setDscTag(std::uint8_t tag, std::uint32_t size, const std::vector<std::uint8_t>& image);
// The XOR of the image's little-endian 32-bit words into `seed`; a last
// word cut short counts with zero bytes.
std::uint32_t MST_FileCheck(const std::vector<std::uint8_t>& image, std::uint32_t seed);
bool MST_WriteTagsDirect(int resourceArea, int bank);
bool MST_WriteTagsComposed(int resourceArea, int bank);

class MStar_ISP {
public:
    static constexpr std::size_t kLedImageLimit = 0x10000;

    bool Program_256byte(const std::uint8_t* address, std::uint32_t imageOffset);
    bool ISP_OneSectorProgram(std::uint32_t sector, int imageSector);
    // 1, -1 (the flash stayed busy or its status was unreadable), -2 (a page
    // failed six times).
    int ISP_OneBlockProgram(std::uint32_t block, int imageBlock);
    bool ISP_OneSectorVerifyCheck(std::uint32_t sector, int imageSector);
    bool ISP_OneBlockVerifyCheck(std::uint32_t block, int imageBlock);
    bool ISP_OneBlockVerifyCheck_forTarnhelm(std::uint32_t block, int imageBlock);

    bool SerialFlash_ISP_Flow(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                              const std::string& resVer, const FirmwareProgressBlock& progress);
    bool SerialFlash_ISP_FlowforDSCMstar(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                                         const std::string& resVer, const FirmwareProgressBlock& progress);
    bool SerialFlash_ISP_FlowforMICMstar(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                                         const std::string& resVer, const FirmwareProgressBlock& progress);
    bool SerialFlash_ISP_FlowforLEDNovatek(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                                           const std::string& resVer, const FirmwareProgressBlock& progress);

    int progressStatus() const { return m_intScalerFWUpdateProgressStatus; }

private:
    static bool regionHolds(const char* kind, std::size_t limit, std::size_t size);
    bool beginRegionFlow(const std::vector<std::uint8_t>& fileData, const FirmwareProgressBlock& progress);
    bool scalerPhases(const std::string& model, int bank, int resourceArea);
    bool dscOrMicFlow(bool dsc, const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                      const std::string& resVer, const FirmwareProgressBlock& progress);
    bool chunkVerify(std::uint64_t base, std::uint64_t unitSize, std::uint64_t imageBase, int pauseMs);
    void report(int percent);
    bool unprotect();
    bool entry();
    bool exitAfterFailure();
    static bool screenLock(NXP_Slave_Devices& bridge, const std::string& model, const char* before, const char* retry,
                           const char* after);
    bool successEnd();

    std::vector<std::uint8_t> firmwareBinFileData;
    int m_intScalerFWUpdateProgressStatus = 0;
    FirmwareProgressBlock progressBarValueUpdated;
};

}  // namespace dmr::fw
