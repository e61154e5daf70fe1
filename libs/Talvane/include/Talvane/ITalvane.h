// Public interface of libTalvane, the DDC/CI engine.
//
// The library exports only the GetInstance and ReleaseInstance statics of
// CTalvane (a display on its own I2C channel) and CUSBTalvane (a display behind
// the monitor's USB adapter). Everything else is reached through ITalvane,
// whose virtual-slot order is part of the contract and must not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#define TALVANE_EXPORT __attribute__((visibility("default")))

#include <Talvane/SVCP.h>
#include <Talvane/TalvaneResult.h>

class ITalvane {
public:
    /*  0 */ virtual std::uint32_t Initialize() = 0;
    /*  1 */ virtual std::uint32_t Initialize(const std::uint32_t* opcodes, std::uint32_t count,
                                              bool readCapabilities) = 0;
    /*  2 */ virtual std::uint32_t GetIdentificationString(unsigned char* out) = 0;  // 32 bytes
    /*  3 */ virtual std::uint32_t GetSupportedControls(std::vector<SVCP>& out) = 0;
    /*  4 */ virtual std::uint32_t GetProperty(std::uint32_t opcode, std::uint16_t* current,
                                               std::uint16_t* maximum) = 0;
    /*  5 */ virtual std::uint32_t SetProperty(std::uint32_t opcode, std::uint16_t value) = 0;
    /*  6 */ virtual std::uint32_t SaveCurrentSettings() = 0;
    /*  7 */ virtual std::uint32_t GetStaticCapabilityVector(std::vector<SVCP>& out) = 0;
    /*  8 */ virtual std::uint32_t SendLUTTable(void* buffer, unsigned long size, std::uint16_t kind) = 0;
    /*  9 */ virtual std::uint32_t UnInitialize() = 0;
    // Copies the display type ("type(" of the capability string) into out,
    // truncated to size - 1 characters and always zero-terminated.
    /* 10 */ virtual std::uint32_t GetMonitorTechType(char* out, std::size_t size) = 0;

protected:
    ~ITalvane() = default;
};

// The facades, so that this one header gives a caller everything. Every
// header of the family includes this one first, which keeps the order of
// definitions the same whichever of them a file includes.
#include <Talvane/CTalvaneSlots.h>
