// The audio and hub parts of a package: part objects that flash nothing and
// answer YES. No flow entry asks for them.
#pragma once

#include "Dismora/firmware/FirmwareProtocol.h"

namespace dmr::fw {

class PlaceholderFirmware final : public FirmwareProtocol {
public:
    explicit PlaceholderFirmware(const char* initLogLine) : m_initLogLine(initLogLine) {}
    void initialize(int, const PartImage&, int, const std::string&, const std::string&,
                    const std::string&) override;
    bool startFirmwareUpdate(const FirmwareProgressBlock&) override { return true; }
    void uninitialize() override {}

private:
    const char* m_initLogLine;
};

}  // namespace dmr::fw
