// The installed firmware versions of the connected monitor's parts, outside
// an update run: one query per combination of parts a model has, each reading
// its parts once over the bridge in a fixed order, retrying the texts that
// mean "not read yet", and answering its keys in that order. A value that
// could not be read at all ends the answer there. Also the monitor ID byte.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dmr::fw {

// Key and version text, in the query's key order.
using FirmwareVersionDictionary = std::vector<std::pair<std::string, std::string>>;

class FirmwareVersionQueries {
public:
    static FirmwareVersionDictionary getNXPSlaveVersions(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithRTKPD(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsResWithRTKPD(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithoutPD(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsResWithoutPD(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithTBT(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithNOVATEKLED(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithDSCMSTAR(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithPDDSC(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithPDMIC(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithPDVB(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithPDUS(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithUS(const std::string& model);
    static FirmwareVersionDictionary getNXPSlaveVersionsWithPDLED(const std::string& model);

    // The monitor ID byte: VCP 0xA1 when the monitor has an extended ID
    // (as the main window knows it), else VCP 0xEF; 0 when none was read.
    static int getMonitorID(const std::string& model, std::uint16_t currentExtendedId);
};

}  // namespace dmr::fw
