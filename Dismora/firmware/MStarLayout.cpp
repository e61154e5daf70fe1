/*
 * Works out which flash blocks and sectors an MStar update targets and cuts the image to fit them.
 * The model name selects a layout, the monitor's resource version and its answer to opcode 0x50
 * select a resource area, and both feed the block total and the block list. Results pass between
 * the steps through the shared mstarState(). Its blockCount, blockSize, startSector and
 * firstBlockSectorCount must be filled in before setBlockandSector and loadFwbinMatchedBankarray
 * read them.
 */
#include "Dismora/firmware/MStarLayout.h"

#include <algorithm>
#include <string>

#include "Dismora/firmware/FirmwareLog.h"
#include "Dismora/firmware/FirmwareModelTables.h"
#include "Dismora/firmware/MStar_ISP.h"
#include "Dismora/firmware/NXP_Slave_Devices.h"
#include "util/Clock.h"

namespace dmr::fw {
namespace {

// Index 0 of each array belongs to bank or area 1, index 1 to bank or area 2. In the 25 and 26
// block layouts the resources start right behind their bank: 1 + 25 = 0x1A and 0xC0 + 25 = 0xD9.
// The 54 block layout has one resource range for both banks, 0x38 to 0xB7, which ends just below
// the second bank at 0xB8.
struct Layout {
    int bankBlocks;
    int firstBank[2];
    int resourceBlocks;
    int firstResource[2];
};

Layout layoutOf(const std::string& model)
{
    const FirmwareModelTables t = FirmwareModelTables::current();
    switch (mstarLayoutOf(model)) {
    case MStarLayoutKind::Blocks25:
        return {25, {1, 0xC0}, FirmwareModelTables::has(t.mstarExtraResource, model) ? 23 : 22, {0x1A, 0xD9}};
    case MStarLayoutKind::Blocks26:
        return {26, {1, 0x80}, 100, {0x1B, 0x9A}};
    case MStarLayoutKind::Blocks54:
        return {54, {1, 0xB8}, 128, {0x38, 0x38}};
    case MStarLayoutKind::Blocks13:
        break;
    }
    return {13, {1, 0x12}, 0, {0, 0}};
}

void logTarget(int index, int value)
{
    FirmwareLog::line("Target Block[%d] = 0x%2x\n", index, value);
}

// Up to four reads of VCP 0x50, kept as the received area; the last answer.
int readResourceArea(NXP_Slave_Devices& bridge, bool storeEvery, const char* foundLine, const char* retryLine)
{
    MStarProgrammingState& state = mstarState();
    dmr::clock().sleepMs(3);
    int area = 0;
    for (int read = 0; read < 4; ++read) {
        // With storeEvery a zero answer also overwrites the stored area, so a caller that reads
        // the state afterwards cannot pick up a value from an earlier run.
        area = bridge.getAvaliableISPResourceArea();
        if (storeEvery || area != 0)
            state.receivedResourceArea = static_cast<std::uint32_t>(area);
        if (area != 0) {
            // foundLine is itself the format string and must hold exactly one %d, while retryLine
            // is printed as plain text.
            FirmwareLog::line(foundLine, area);
            break;
        }
        FirmwareLog::line("%s", retryLine);
        dmr::clock().sleepMs(1);
    }
    return area;
}

}  // namespace

// The tables are tried in order, so a model listed in two of them gets the earlier layout, and an
// unlisted one gets Blocks13.
MStarLayoutKind mstarLayoutOf(const std::string& model)
{
    const FirmwareModelTables t = FirmwareModelTables::current();
    if (FirmwareModelTables::has(t.mstarLayout25, model))
        return MStarLayoutKind::Blocks25;
    if (FirmwareModelTables::has(t.mstarLayout26, model))
        return MStarLayoutKind::Blocks26;
    if (FirmwareModelTables::has(t.mstarLayout54, model))
        return MStarLayoutKind::Blocks54;
    return MStarLayoutKind::Blocks13;
}

bool mstarIsTableModel(const std::string& model)
{
    return mstarLayoutOf(model) != MStarLayoutKind::Blocks13;
}

// Resource blocks count only for area 1 or 2. A 26 block model gives 26 + 100 = 126 with area 1,
// but 26 with area 3, the answer for resources that are already current.
int GetTotalNumberofBlocks(const std::string& model, int resourceArea)
{
    const Layout l = layoutOf(model);
    return l.bankBlocks + (resourceArea == 1 || resourceArea == 2 ? l.resourceBlocks : 0);
}

// Together with GetStartSectorIndex this always reaches sector 15, the last of the 16 in a block:
// 1 + 15 or 2 + 14. The sectors before the start index stay out of the list.
int GetTotalNumberofSectorsOfFirstBlock(const std::string& model)
{
    return mstarIsTableModel(model) ? 15 : 14;
}

int GetStartSectorIndex(const std::string& model)
{
    return mstarIsTableModel(model) ? 1 : 2;
}

// Both lists are cleared first, so bank 0 returns false and leaves them all zero.
bool setBlockandSector(const std::string& model, int bank, int resourceArea)
{
    MStarProgrammingState& state = mstarState();
    std::fill(std::begin(state.blockList), std::end(state.blockList), 0);
    std::fill(std::begin(state.firstBlockSectorList), std::end(state.firstBlockSectorList), 0);
    if (bank == 0)
        return false;
    const int count = std::min<int>(state.blockCount, MStarProgrammingState::kBlockListSize);
    if (!model.empty() && mstarIsTableModel(model)) {
        const Layout l = layoutOf(model);
        const int firstBank = bank == 1 || bank == 2 ? l.firstBank[bank - 1] : 0;
        for (int i = 0; i < l.bankBlocks; ++i)
            state.blockList[i] = static_cast<std::int16_t>(firstBank + i);
        const bool fixedResources = mstarLayoutOf(model) == MStarLayoutKind::Blocks54;
        // Blocks54 ignores the area because its banks share one range. For other layouts an area
        // besides 1 and 2 makes these entries count from 0, and GetTotalNumberofBlocks leaves them
        // out of its total.
        const int firstResource = fixedResources ? l.firstResource[0]
                                  : resourceArea == 1 || resourceArea == 2 ? l.firstResource[resourceArea - 1]
                                                                           : 0;
        for (int i = 0; i < l.resourceBlocks && l.bankBlocks + i < static_cast<int>(MStarProgrammingState::kBlockListSize); ++i)
            state.blockList[l.bankBlocks + i] = static_cast<std::int16_t>(firstResource + i);
    } else {
        // An unknown bank number keeps first at -1, which skips the fill loop.
        int first = -1;
        if (bank == 1)
            first = 1;
        else if (bank == 2)
            first = 0x12;
        else if (bank == 999)
            first = 0x60;
        else if (bank == 888 || bank == 777)
            first = resourceArea == 1 ? 0x1B : 0x9A;
        for (int i = 0; first >= 0 && i < count; ++i) {
            state.blockList[i] = static_cast<std::int16_t>(first + i);
            if (bank >= 777)
                logTarget(i, first + i);
        }
    }
    if (bank != 777 && bank != 888) {
        const int sectors = std::min<int>(state.firstBlockSectorCount, MStarProgrammingState::kSectorListSize);
        for (int i = 0; i < sectors; ++i) {
            // Sector numbers run across the whole flash, 16 to a block: block 0x12 with start
            // sector 2 gives 0x12 * 16 + 2 = 0x122.
            const auto entry = static_cast<std::int16_t>(state.blockList[0] * 16 + state.startSector + i);
            state.firstBlockSectorList[i] = entry;
            logTarget(i, entry);
        }
    }
    return true;
}

// Answers 0 for a model without resource tags, 1 when the resources should be written, 2 when the
// versions already match and -1 when no decision is possible. newResourceVersion has to be set in
// the state beforehand.
int WriteTagIsSupported(const std::string& model, NXP_Slave_Devices& bridge)
{
    if (!mstarIsTableModel(model))
        return 0;
    MStarProgrammingState& state = mstarState();
    const std::string current = bridge.getScalerFirmwareCurrentResourceVersion().value_or("");
    const std::string& wanted = state.newResourceVersion;
    const bool second = FirmwareModelTables::has(FirmwareModelTables::current().mstarSecondTagScheme, model);
    if (wanted.empty())
        return -1;
    if (current == "0.00")
        return second ? 1 : -1;
    // Tested before the equality check, so these two versions lead to an update even when the
    // wanted version is the same.
    if (second && (current == "80.00" || current == "80.01")) {
        FirmwareLog::line(" New resource version :%s  Tarnhelm2 resource update enable ", current.c_str());
        return 1;
    }
    if (current == wanted) {
        FirmwareLog::line(" New resource version :%s is same with current resource version : %s", wanted.c_str(),
                          current.c_str());
        return 2;
    }
    FirmwareLog::line(" New resource version :%s is different with current resource version : %s", wanted.c_str(),
                      current.c_str());
    return 1;
}

int getAvailableResourceArea(const std::string& model, NXP_Slave_Devices& bridge)
{
    switch (WriteTagIsSupported(model, bridge)) {
    case 0:
        FirmwareLog::line("**************** Resource tag is not supported (Vespera Scaler. Default) **************");
        return 0;
    case 1: {
        FirmwareLog::line("***************** Get Available ISP Resource Area with 0x50 opcode ***************");
        const int area = readResourceArea(bridge, false, "---> g_ReceivedUpdateResourceArea = [%d]",
                                          "--> Retry get Available ISP Resource area...");
        // The area is still queried and logged for this layout, but the answer does not matter, as
        // it has a single resource range.
        if (mstarLayoutOf(model) == MStarLayoutKind::Blocks54)
            return 1;
        if (area == 1 || area == 2)
            return area;
        FirmwareLog::line("****************** Unkown FW Update supported monitor ******************");
        return -1;
    }
    case 2: {
        FirmwareLog::line("**************** Resource tag is supported, but don't need to be updated (Tarnhelm Scaler. "
                          "Default) **************");
        FirmwareLog::line("**************** Get Available ISP Resource Area with 0x50 opcode ****************");
        readResourceArea(bridge, true, "----> g_ReceivedUpdateResourceArea = [%d]",
                         "----> Retry Get Available ISP Resource area....");
        const std::uint32_t area = mstarState().receivedResourceArea;
        // The reported area only confirms that the monitor answers properly; 3 then tells the
        // caller that no resource blocks need writing.
        if (area == 1 || area == 2)
            return 3;
        FirmwareLog::line("***************** Unknown FW Update supported monitor *****************");
        return -1;
    }
    default:
        FirmwareLog::line("**************** failed to get resource version. cannot run FW update with Tarnhelm Scaler "
                          "**************");
        return -1;
    }
}

// extraBlocks enlarges only the 0xFF-filled buffer, not blocksToUpdate. Image data beyond the
// capacity is dropped, yet imageLength keeps the full length after the offset.
bool loadFwbinMatchedBankarray(const std::vector<std::uint8_t>& data, std::size_t startOffset, int extraBlocks)
{
    MStarProgrammingState& state = mstarState();
    state.imageBuffer.clear();
    // An image shorter than its start offset has no blocks to give.
    if (data.size() < startOffset || state.blockSize == 0) {
        FirmwareLog::line("image of %zu bytes ends before its start offset %zu", data.size(), startOffset);
        return false;
    }
    const std::size_t capacity = static_cast<std::size_t>(state.blockCount + extraBlocks) * state.blockSize;
    state.imageBuffer.assign(capacity, 0xFF);
    const std::size_t length = data.size() - startOffset;
    state.imageLength = static_cast<std::int64_t>(length);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(startOffset), std::min(capacity, length),
                state.imageBuffer.begin());
    // Rounds up, so a partly filled block counts: with 65536-byte blocks, 65537 bytes need 2. The
    // zero check on blockSize above protects this division.
    const std::size_t blocks = (length + state.blockSize - 1) / state.blockSize;
    state.blocksToUpdate = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(state.blockCount), blocks));
    std::string list;
    char entry[8];
    for (int i = 0; i < state.blockCount && i < static_cast<int>(MStarProgrammingState::kBlockListSize); ++i) {
        // The mask keeps a negative entry to four hex digits instead of eight, so the text always
        // fits the 8-byte buffer.
        std::snprintf(entry, sizeof entry, " %02x", static_cast<unsigned>(state.blockList[i]) & 0xFFFF);
        list += entry;
    }
    FirmwareLog::line("*** block array : %s", list.c_str());
    FirmwareLog::line("total block : %d, update block number : %d", state.blockCount, state.blocksToUpdate);
    return true;
}

}  // namespace dmr::fw
