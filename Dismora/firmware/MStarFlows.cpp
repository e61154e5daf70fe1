// The flows of MStar_ISP that write block layouts: the scaler's own image
// into its free code bank and resource area, and the DSC and microphone
// images into their fixed regions, with the tag records that follow.
#include <algorithm>
#include <cstring>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/MStarIspBus.h"
#include "Dismora/firmware/MStarLayout.h"
#include "Dismora/firmware/MStar_ISP.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "Dismora/firmware/NxpI2cWrappers.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

constexpr std::size_t kScalerImageStart = 0x10000;
constexpr int kRegionBlocks = 12;
// 12 blocks of 64 KiB make 0xC0000 bytes, the largest DSC or microphone image accepted.
constexpr std::size_t kRegionLimit = kRegionBlocks * 0x10000;

void sleepMs(int ms)
{
    dmr::clock().sleepMs(ms);
}

// Stores a 12-byte record at flash address 0x800000, the start of 4 KiB sector 0x800, and reads
// its first eight bytes back to compare. The erase removes whatever record was there. A failed
// step uses up one of the five attempts and starts again from the erase, because programming flash
// cannot turn cleared bits back on.
bool writeRecord(const std::uint8_t (&record)[12])
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!ISP_OneSectorErase(0x800) || MST_ISPWriteEnable() <= 0)
            continue;
        // Four bytes of command and 24-bit address, followed by the twelve record bytes, fill the
        // 16 exactly.
        std::uint8_t write[16] = {0x02, 0x80, 0x00, 0x00};
        std::memcpy(write + 4, record, sizeof record);
        if (!MST_IspWrite(0x10, write, sizeof write) || !MST_IspWrite(0x12, nullptr, 0))
            continue;
        sleepMs(10);
        const std::uint8_t read[4] = {0x03, 0x80, 0x00, 0x00};
        std::uint8_t back[8] = {};
        if (!MST_IspWrite(0x10, read, sizeof read) || !MST_IspWrite(0x11, nullptr, 0) ||
            NXP_I2CRead(kMStarIspPort, back, sizeof back) <= 0 || !MST_IspWrite(0x12, nullptr, 0))
            continue;
        if (std::memcmp(back, record, sizeof back) == 0)
            return true;
    }
    return false;
}

// Builds the record: two tag bytes, the kind, the size in three bytes with the lowest first, 0x43,
// the four check bytes lowest first, and a closing XOR byte. A size of 0x012345 is stored as 45 23
// 01. Three bytes are enough, as kRegionLimit is 0xC0000.
bool fileRecord(std::uint8_t first, std::uint8_t second, std::uint8_t kind, std::uint32_t size,
                const std::vector<std::uint8_t>& image)
{
    // The first tag byte is the seed, so the same image under another tag gives another check
    // value.
    const std::uint32_t check = MST_FileCheck(image, first);
    std::uint8_t record[12] = {first,
                               second,
                               kind,
                               static_cast<std::uint8_t>(size),
                               static_cast<std::uint8_t>(size >> 8),
                               static_cast<std::uint8_t>(size >> 16),
                               0x43,
                               static_cast<std::uint8_t>(check),
                               static_cast<std::uint8_t>(check >> 8),
                               static_cast<std::uint8_t>(check >> 16),
                               static_cast<std::uint8_t>(check >> 24),
                               0};
    // Must come after the other eleven bytes are set. It makes the XOR of all twelve bytes zero.
    for (int i = 0; i < 11; ++i)
        record[11] ^= record[i];
    return writeRecord(record);
}

}  // namespace

// XORs the image into the seed as 32-bit words, lowest byte first, with a short last word filled
// up with zeros. Bytes 01 02 03 04 05 with seed 0 give 0x04030201 ^ 0x00000005 = 0x04030204. An
// empty image returns the seed.
std::uint32_t MST_FileCheck(const std::vector<std::uint8_t>& image, std::uint32_t seed)
{
    std::uint32_t check = seed;
    for (std::size_t at = 0; at < image.size(); at += 4) {
        std::uint32_t word = 0;
        for (std::size_t i = 0; i < 4 && at + i < image.size(); ++i)
            word |= static_cast<std::uint32_t>(image[at + i]) << (8 * i);
        check ^= word;
    }
    return check;
}

bool ISP_setMicTag(std::uint8_t major, std::uint8_t minor, std::uint32_t size, const std::vector<std::uint8_t>& image)
{
    return fileRecord(major, minor, 0x4D, size, image);
}

bool ISP_setDscTag(std::uint8_t tag, std::uint32_t size, const std::vector<std::uint8_t>& image)
{
    return fileRecord(tag, 0x00, 0x48, size, image);
}

// Writes the bank tag and the resource tag separately, the second only if the first succeeded.
// Here resource area 3 means that there is no resource tag to write, whereas MST_WriteTagsComposed
// uses 0 for that.
bool MST_WriteTagsDirect(int resourceArea, int bank)
{
    if (resourceArea != 3)
        return ISP_setTag(bank == 2 ? 1 : 0) && ISP_setResTarnhelm2Tag(0);
    FirmwareLog::line("---> Skip update resource tag(Resource Update not supported) : resource area value = [%d]", 3);
    if (bank != 1 && bank != 2)
        return false;
    return ISP_setTag(bank == 2 ? 1 : 0);
}

// Packs both choices into one tag: the resource bit in the upper four bits, the bank bit in the
// lowest. Bank 2 with resource area 2 gives 1 * 16 + 1 = 0x11; bank 1 with area 1 gives 0.
bool MST_WriteTagsComposed(int resourceArea, int bank)
{
    if (resourceArea != 0) {
        // Area 3 does not name an area itself, so the bit comes from the area received earlier: 1
        // there sets it, anything else clears it.
        const int resourceBit = resourceArea == 3 ? (mstarState().receivedResourceArea == 1) : (resourceArea == 2);
        const int bankBit = bank == 2 ? 1 : 0;
        const int tag = resourceBit * 16 + bankBit;
        FirmwareLog::line("----> write tag for app value as [%d], resource area value = [%d] / final tag : %x", bankBit,
                          resourceBit, tag);
        return ISP_setTag(static_cast<std::uint8_t>(tag));
    }
    FirmwareLog::line("---> Skip update resource tag(Resource Update not supported) : resource area value = [%d]", 0);
    if (bank != 1 && bank != 2)
        return false;
    return ISP_setTag(bank == 2 ? 1 : 0);
}

// Locks the screen and waits until the monitor confirms it. Models not in the mstarScreenLock
// table pass at once. The first check comes after one second, then up to ten more follow 500 ms
// apart, so a refusal takes about six seconds. retry is used as a format string and must hold one
// %d for the attempt number; before and after are printed as they are.
bool MStar_ISP::screenLock(NXP_Slave_Devices& client, const std::string& model, const char* before, const char* retry,
                           const char* after)
{
    if (!FirmwareModelTables::has(FirmwareModelTables::current().mstarScreenLock, model))
        return true;
    FirmwareLog::line("%s", before);
    client.setScreenLock();
    sleepMs(1000);
    int lock = client.getScreenLock();
    for (int n = 0; lock != 1 && n < 10; ++n) {
        FirmwareLog::line(retry, n);
        sleepMs(500);
        lock = client.getScreenLock();
    }
    if (lock != 1)
        return false;
    sleepMs(1000);
    FirmwareLog::line("%s", after);
    return true;
}

// Runs a whole scaler update: checks the file, picks the free bank and resource area, fills the
// shared programming state, prepares the monitor, lets scalerPhases write the flash, then protects
// it and leaves ISP mode. The programming state is process-wide, so two flows must not run at
// once.
bool MStar_ISP::SerialFlash_ISP_Flow(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                                     const std::string& resVer, const FirmwareProgressBlock& progress)
{
    MStarProgrammingState& state = mstarState();
    NXP_Slave_Devices bridge(monitorName);
    progressBarValueUpdated = progress;
    if (fileData.empty())
        return false;
    // The banks start one block into the image; a shorter file holds none.
    if (fileData.size() <= kScalerImageStart) {
        FirmwareLog::line("---> Scaler image of %zu bytes holds no bank blocks", fileData.size());
        return false;
    }
    firmwareBinFileData = fileData;
    m_intScalerFWUpdateProgressStatus = 0;
    // An empty resVer leaves the resource version from before in place.
    if (!resVer.empty())
        state.newResourceVersion = resVer;
    const int bank = bridge.getAvailableISPArea();
    // Nothing has been erased yet, so an unknown bank ends the run with the flash untouched.
    if (bank != 1 && bank != 2)
        return false;
    const int resourceArea = getAvailableResourceArea(monitorName, bridge);
    if (resourceArea == -1)
        return false;
    // scalerPhases works from these counts and the start sector, so they must be set before it
    // runs.
    state.firstBlockSectorCount = GetTotalNumberofSectorsOfFirstBlock(monitorName);
    state.blockCount = GetTotalNumberofBlocks(monitorName, resourceArea);
    state.startSector = static_cast<std::int16_t>(GetStartSectorIndex(monitorName));
    setBlockandSector(monitorName, bank, resourceArea);
    if (FirmwareModelTables::has(FirmwareModelTables::current().mstarDscBypass, monitorName) && !SetDSCBypassMode()) {
        FirmwareLog::line("==== SetDSCBypassMode() failed...");
        return false;
    }
    if (!screenLock(bridge, monitorName, " ======== setScreenLock() ======== ",
                    " ========================> retry getScreenLock count = [%d] ======== ",
                    " ======== setScreenLock() after... ======== "))
        return false;
    // The 54-block layout skips one image block, so its buffer holds one more.
    const int extra = mstarLayoutOf(monitorName) == MStarLayoutKind::Blocks54 ? 1 : 0;
    // The order matters: each step runs only if the one before succeeded. The image buffer is
    // emptied on failure so that it does not stay behind in the shared state.
    if (!entry() || !loadFwbinMatchedBankarray(fileData, kScalerImageStart, extra) || !unprotect()) {
        state.imageBuffer.clear();
        return false;
    }
    m_intScalerFWUpdateProgressStatus = 1;
    FirmwareLog::line("#### Increase Current progress = [%d]", 1);
    report(1);

    // The result is kept, not returned at once, so that a failed write still goes through write
    // protection and the exit from ISP mode.
    const bool result = scalerPhases(monitorName, bank, resourceArea);
    state.imageBuffer.clear();
    // Holds 100 only if scalerPhases got as far as writing the final tags.
    FirmwareLog::line("#### Increase current progress = [%d]", m_intScalerFWUpdateProgressStatus);
    report(m_intScalerFWUpdateProgressStatus);
    FirmwareLog::line("************** Step 9. Write Protect **************");
    if (MST_ISPWriteProtect() <= 0)
        return false;
    FirmwareLog::line("************** Step 10. Exit ISP mode **************");
    if (Exit_SingleStepMode() <= 0)
        return false;
    const std::uint8_t leave = 0x45;
    if (NXP_I2CWrite(kMStarDebugPort, &leave, 1) <= 0)
        return false;
    // MST_ExitIspMode stands first so that it is called even when result is false.
    return MST_ExitIspMode() && result;
}

// Writes the bank in two phases: the first block sector by sector, then the remaining blocks
// whole. Each unit is erased, programmed and verified, and the index moves on only after a good
// verify, so a failed unit is tried again. The tags come last, once every block to update is
// marked done.
bool MStar_ISP::scalerPhases(const std::string& model, int bank, int resourceArea)
{
    MStarProgrammingState& state = mstarState();
    int total = 0;
    int consecutive = 0;
    int i = 0;
    while (i < state.firstBlockSectorCount) {
        const auto sector = static_cast<std::uint32_t>(state.firstBlockSectorList[i]);
        FirmwareLog::line("********* sector number : %x (%d) **********", sector, i);
        // Gives up after 11 failures in all, or 6 in a row on one sector; a good sector resets the
        // second count only.
        if (total > 10 || consecutive > 5)
            break;
        FirmwareLog::line("==== Sector Erase Start::");
        bool ok = ISP_OneSectorErase(sector);
        if (ok) {
            FirmwareLog::line("==== Sector Program Start::");
            // The sector number from the list is the place in flash, while startSector + i is the
            // index into the image.
            ok = ISP_OneSectorProgram(sector, state.startSector + i);
        }
        if (ok) {
            FirmwareLog::line("==== Sector Verify Start::");
            ok = ISP_OneSectorVerifyCheck(sector, state.startSector + i);
        }
        if (ok) {
            ++i;
            consecutive = 0;
        } else {
            ++total;
            ++consecutive;
        }
    }
    // Every listed sector of the first block must have verified.
    if (i < state.firstBlockSectorCount)
        return false;

    const bool wholeBlock = mstarIsTableModel(model);
    const bool layout54 = mstarLayoutOf(model) == MStarLayoutKind::Blocks54;
    std::vector<bool> done(MStarProgrammingState::kBlockListSize, false);
    // The first phase has already written and verified block 0.
    done[0] = true;
    bool lastStep = true;
    if (state.blockCount >= 2) {
        // j indexes blockList and done, k the blocks of the image. They run together until the
        // 54-block layout moves k one ahead.
        int j = 1;
        int k = 1;
        consecutive = 0;
        while (true) {
            // total carries on from the first phase. With 8 failures there, the 13th further one
            // makes 21 and ends the loop.
            if (total > 20 || consecutive > 5) {
                lastStep = false;
                break;
            }
            if (j >= state.blocksToUpdate) {
                lastStep = true;
                break;
            }
            // Reached once blocks 0 to 53 have verified. The bank is tagged, and the resource tag
            // is set to 0xF0 before the resource blocks are written; MST_WriteTagsDirect sets it
            // to 0 at the end unless resourceArea is 3. Moving k to 55 skips image block 54 and
            // keeps this step from running again when block 54 of the list is retried.
            if (layout54 && state.blockCount == 182 && j == 54 && k == 54) {
                bool tagged = false;
                for (int attempt = 0; attempt < 5 && !tagged; ++attempt)
                    tagged = ISP_setTag(bank == 2 ? 1 : 0) && ISP_setResTarnhelm2Tag(0xF0);
                if (!tagged) {
                    FirmwareLog::line("----> Set app&res tag failed. ");
                    return false;
                }
                FirmwareLog::line("-----> ISP_setTag & ISP_setResTarnhelm2Tag blockImgIndex = %d ", 55);
                k = 55;
                // Checks that the list really continues with the resource block expected here,
                // before anything is erased there.
                if (state.blockList[54] != 0x38) {
                    FirmwareLog::line("----> res block number is wrong. ");
                    return false;
                }
            }
            const auto block = static_cast<std::uint32_t>(state.blockList[j]);
            FirmwareLog::line("----> block number : %x (%d) blockImgIndex = %d ", block, j, k);
            FirmwareLog::line("************** 5. D. **************");
            const int erased = ISP_OneBlockErase(block);
            // The two error codes differ: -1 means the flash status could not be read and ends the
            // update, while -2 counts as a failure and the same block is erased again.
            if (erased == -1) {
                FirmwareLog::line("ISP ReadStatus Fail =========");
                return false;
            }
            if (erased == -2) {
                ++total;
                ++consecutive;
                lastStep = false;
                continue;
            }
            sleepMs(10);
            FirmwareLog::line("************** Step 7. Program **************");
            const int programmed = ISP_OneBlockProgram(block, k);
            if (programmed == -1) {
                FirmwareLog::line("ISP ReadStatus Fail =========");
                return false;
            }
            // Goes on to the verify, which has the final say. If that fails as well, this round
            // counts as two failures; if it passes, the block is done and only total keeps the
            // mark.
            if (programmed == -2) {
                ++total;
                ++consecutive;
            }
            FirmwareLog::line("************** Step 8. Verify **************");
            if (wholeBlock ? ISP_OneBlockVerifyCheck_forTarnhelm(block, k) : ISP_OneBlockVerifyCheck(block, k)) {
                done[static_cast<std::size_t>(j)] = true;
                ++j;
                ++k;
                consecutive = 0;
                lastStep = true;
            } else {
                ++total;
                ++consecutive;
                lastStep = false;
            }
            if (j >= state.blockCount)
                break;
        }
    }
    // Also catches a loop that ended at blockCount while blocksToUpdate was larger.
    for (int p = 0; p < state.blocksToUpdate; ++p) {
        if (!done[static_cast<std::size_t>(p)])
            return false;
    }
    if (!lastStep)
        return false;
    // The tags say which bank boots: a bank written without them is not an
    // update that took.
    if (!(layout54 ? MST_WriteTagsDirect(resourceArea, bank) : MST_WriteTagsComposed(resourceArea, bank))) {
        FirmwareLog::line("----> final tag write failed");
        return false;
    }
    m_intScalerFWUpdateProgressStatus = 100;
    return true;
}

bool MStar_ISP::SerialFlash_ISP_FlowforDSCMstar(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                                                const std::string& resVer,
                                                const FirmwareProgressBlock& progress)
{
    return dscOrMicFlow(true, monitorName, fileData, resVer, progress);
}

bool MStar_ISP::SerialFlash_ISP_FlowforMICMstar(const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                                                const std::string& resVer,
                                                const FirmwareProgressBlock& progress)
{
    return dscOrMicFlow(false, monitorName, fileData, resVer, progress);
}

// Writes a DSC or microphone image from the start of its fixed region, whole blocks only, then its
// tag record. It differs from the scaler flow in having no sector phase and in requiring only the
// blocks that hold file data to verify.
bool MStar_ISP::dscOrMicFlow(bool dsc, const std::string& monitorName, const std::vector<std::uint8_t>& fileData,
                             const std::string& resVer, const FirmwareProgressBlock& progress)
{
    MStarProgrammingState& state = mstarState();
    const char* kind = dsc ? "DSC" : "MIC";
    if (!regionHolds(dsc ? "DSC(Mstar)" : "MIC(Mstar)", kRegionLimit, fileData.size()))
        return false;
    NXP_Slave_Devices bridge(monitorName);
    if (!beginRegionFlow(fileData, progress))
        return false;
    const std::size_t size = fileData.size();
    FirmwareLog::line("---> %s(Mstar) FW Update: neepromsize = [%zu]", kind, size);
    FirmwareLog::line("---> %s(Mstar) FW Update: TOTAL_NUMBER_OF_BLOCKS_FOR_%s_MSTAR = [%d]", kind, kind, kRegionBlocks);
    state.sectorSize = 0x1000;

    int area = 0;
    // Four reads at most, with 100 seconds after each zero, the last included, so a monitor that
    // keeps answering 0 holds the caller for 400 seconds. A negative value ends the loop at once
    // and is refused below.
    for (int read = 0; read < 4; ++read) {
        area = bridge.getAvaliableISPResourceArea();
        if (area != 0)
            break;
        FirmwareLog::line("---> Retry Get Available ISP area");
        sleepMs(100 * 1000);
    }
    if (area < 1 || area >= 3)
        return false;
    // Rounds up to whole 4 KiB sectors: 0x1801 bytes need 2.
    state.firstBlockSectorCount = static_cast<int>((size + 0xFFF) / 0x1000);
    state.blockCount = kRegionBlocks;
    state.startSector = 0;
    // 888 and 777 take the place of the bank number to select the DSC or microphone region.
    setBlockandSector("", dsc ? 888 : 777, area);
    const FirmwareModelTables tables = FirmwareModelTables::current();
    if (dsc) {
        if (FirmwareModelTables::has(tables.mstarDscBypass, monitorName) && !SetDSCBypassMode()) {
            FirmwareLog::line("==== SetDSCBypassMode() failed...");
            return false;
        }
        if (!screenLock(bridge, monitorName, "==== setScreenLock() before...",
                        " ========================> retry getScreenLock count = [%d] ",
                        "==== setScreenLock() after..."))
            return false;
        // Every DSC run waits these 15 seconds, even for a model that needs neither bypass nor
        // lock.
        sleepMs(15000);
    }
    // The image is loaded from offset 0, unlike the scaler's, which starts one block in.
    if (!entry() || !loadFwbinMatchedBankarray(fileData, 0) || !unprotect()) {
        state.imageBuffer.clear();
        return false;
    }
    // Both counts round up. A file of 0x30001 bytes has 769 pages, the last holding one byte, and
    // 4 blocks.
    const std::size_t pages = (size + 255) / 256;
    const std::size_t blocksInFile = (size + 0xFFFF) / 0x10000;
    FirmwareLog::line("----->Total page count = [%zu]", pages);
    FirmwareLog::line("-----> Final page size = [%zu] bytes (The others: 256 bytes)", size % 256 ? size % 256 : 256);
    FirmwareLog::line("----->Total number of Blocks in Bin file = %zu", blocksInFile);
    m_intScalerFWUpdateProgressStatus = 1;

    const bool wholeBlock = dsc ? mstarIsTableModel(monitorName)
                                : FirmwareModelTables::has(tables.micWholeBlockVerify, monitorName);
    std::vector<bool> done(kRegionBlocks, false);
    bool flag = false;
    int j = 0;
    // The page count limits the attempts over all blocks together, retries included. A 10-page
    // file allows ten attempts, so the loop can end before j reaches blocksToUpdate; flag then
    // holds the result of the last attempt.
    for (std::size_t attempt = 0; attempt < pages; ++attempt) {
        if (j >= state.blocksToUpdate) {
            flag = true;
            break;
        }
        const auto block = static_cast<std::uint32_t>(state.blockList[j]);
        FirmwareLog::line("\n\n************** block number : %x (%d)****************", block, j);
        FirmwareLog::line("************** 5. D. **************");
        const int erased = ISP_OneBlockErase(block);
        if (erased == -1) {
            FirmwareLog::line("ISP ReadStatus Fail =========");
            return false;
        }
        if (erased == -2) {
            flag = false;
            continue;
        }
        sleepMs(10);
        FirmwareLog::line("************** Step 7. Program **************");
        // A result of -2 is not handled here; the verify decides whether the block is repeated.
        if (ISP_OneBlockProgram(block, j) == -1) {
            FirmwareLog::line("ISP ReadStatus Fail =========");
            return false;
        }
        FirmwareLog::line("************** Step 8. Verify **************");
        flag = wholeBlock ? ISP_OneBlockVerifyCheck_forTarnhelm(block, j) : ISP_OneBlockVerifyCheck(block, j);
        // j moves on only after a good verify, so the next attempt otherwise repeats the same
        // block.
        if (flag)
            done[static_cast<std::size_t>(j++)] = true;
    }
    // Region blocks beyond the end of the file need not have verified. The limit of kRegionBlocks
    // keeps k inside done.
    for (std::size_t k = 0; k < std::min<std::size_t>(kRegionBlocks, blocksInFile); ++k) {
        if (!done[k]) {
            FirmwareLog::line("---> Block [0x%2x] is failed", static_cast<unsigned>(state.blockList[k]));
            return exitAfterFailure();
        }
        FirmwareLog::line("---> Bloc [0x%2x] is OK", static_cast<unsigned>(state.blockList[k]));
    }
    if (!flag)
        return exitAfterFailure();
    bool tagged = false;
    if (dsc) {
        // resVer is read as hexadecimal and cut to one byte: "1A" gives 0x1A, and text without
        // leading hex digits gives 0.
        const auto tag = static_cast<std::uint8_t>(std::strtoul(resVer.c_str(), nullptr, 16));
        tagged = ISP_setDscTag(tag, static_cast<std::uint32_t>(size), fileData);
    } else {
        // The version needs two digits after the point. "1.05" becomes 105 and splits into major 1
        // and minor 5, while "1.5" becomes 15 and would give major 0 and minor 15.
        std::string digits = resVer;
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        const long v = std::strtol(digits.c_str(), nullptr, 10);
        tagged = ISP_setMicTag(static_cast<std::uint8_t>(v / 100), static_cast<std::uint8_t>(v % 100),
                               static_cast<std::uint32_t>(size), fileData);
    }
    // Without its record the update counts as failed, even though all the blocks verified.
    if (!tagged)
        return exitAfterFailure();
    return successEnd();
}

}  // namespace dmr::fw
