// Where an MStar scaler's image goes in its serial flash: the code bank and
// resource blocks of the model's layout, the sectors of the first bank block,
// whether and where resources are written, and the image loaded into whole
// blocks. Everything works on the process's MStar programming state; what
// is read from the monitor goes through the bridge client of the running flow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dmr::fw {

class NXP_Slave_Devices;

enum class MStarLayoutKind { Blocks13, Blocks25, Blocks26, Blocks54 };

MStarLayoutKind mstarLayoutOf(const std::string& model);
bool mstarIsTableModel(const std::string& model);

int GetTotalNumberofBlocks(const std::string& model, int resourceArea);
int GetTotalNumberofSectorsOfFirstBlock(const std::string& model);
int GetStartSectorIndex(const std::string& model);
// Bank 1 or 2 for a model's scaler image; 999, 888, 777 (with an empty model)
// for the LED, DSC and microphone images. False for bank 0.
bool setBlockandSector(const std::string& model, int bank, int resourceArea);
// -1 refuse, 0 no resource tag, 1 resources differ, 2 resources equal.
int WriteTagIsSupported(const std::string& model, NXP_Slave_Devices& bridge);
// -1 refuse, 0 no resource tag, 1 or 2 the area to write, 3 keep resources.
int getAvailableResourceArea(const std::string& model, NXP_Slave_Devices& bridge);
// The image from startOffset on into whole blocks (0xFF past its end), with
// `extraBlocks` more than the block count. False, with nothing loaded, for
// an image shorter than its start offset.
bool loadFwbinMatchedBankarray(const std::vector<std::uint8_t>& data, std::size_t startOffset, int extraBlocks = 0);

}  // namespace dmr::fw
