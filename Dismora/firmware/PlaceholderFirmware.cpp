/*
 * Logs the text given at construction; only its pointer is kept, so it must outlive the object.
 */
#include "Dismora/firmware/PlaceholderFirmware.h"

#include "Dismora/firmware/FirmwareLog.h"

namespace dmr::fw {

void PlaceholderFirmware::initialize(int, const PartImage&, int, const std::string&, const std::string&,
                                     const std::string&)
{
    FirmwareLog::line("%s", m_initLogLine);
}

}  // namespace dmr::fw
