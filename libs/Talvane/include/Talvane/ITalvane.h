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

// Capability record of one VCP code.
struct SVCP {
    std::uint32_t nOpcode = 0;
    bool bIsContinuous = true;         // false: a control with a list of allowed values
    std::uint16_t usCurrentValue = 0;  // from the last probe
    std::uint16_t usMaxValue = 0;      // from the last probe
    std::vector<std::uint16_t> vecAllowedValues;  // capability-string order
};

// Result codes of every engine operation; 0 is success.
constexpr std::uint32_t eMONERR_EXCEPTION = 5;
constexpr std::uint32_t eMONERR_NULL_POINTER = 30;
constexpr std::uint32_t eMONERR_ENGINE_NOT_INITIALIZED = 0x100;
constexpr std::uint32_t eMONERR_ENGINE_ALREADY_INITIALIZED = 0x400;
constexpr std::uint32_t eMONERR_MCCS_INVALID_OPERATION = 0x12000;
constexpr std::uint32_t eMONERR_MCCS_INVALID_CAPABILITY_STRING = 0x13000;
constexpr std::uint32_t eMONERR_MCCS_UNSUPPORTED_VALUE = 0x14000;
constexpr std::uint32_t eMONERR_MCCS_UNSUPPORTED_OPCODE = 0x15000;
constexpr std::uint32_t eMONERR_MCCS_INVALID_VCP_STRING = 0x16000;
constexpr std::uint32_t eMONERR_MCCS_INVALID_PROTOCOL_STRING = 0x17000;
constexpr std::uint32_t eMONERR_MCCS_ALREADY_INITIALIZED = 0x18000;
constexpr std::uint32_t eMONERR_MCCS_EMPTY_CAPABILITY_STRING = 0x19000;
constexpr std::uint32_t eMONERR_MCCS_INVALID_PROTOCOL_CLASS = 0x1A000;
constexpr std::uint32_t eMONERR_MCCS_UNSUPPORTED_VERSION = 0x1B000;
constexpr std::uint32_t eMONERR_MCCS_NOT_INITIALIZED = 0x1C000;
constexpr std::uint32_t eMONERR_MCCS_VERSION_NOT_FOUND = 0x1D000;
constexpr std::uint32_t eMONERR_MCCS_INVALID_VERSION_STRING = 0x1E000;
constexpr std::uint32_t eMONERR_DDC_ALREADY_INITIALIZED = 0x1F000;
constexpr std::uint32_t eMONERR_DDC_QUERY_INTERFACE_FAILED = 0x20000;
constexpr std::uint32_t eMONERR_DDC_NOT_INITIALIZED = 0x21000;
constexpr std::uint32_t eMONERR_DDC_MAX_RETRY_ERROR = 0x22000;
constexpr std::uint32_t eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH = 0x23000;
constexpr std::uint32_t eMONERR_DDC_GET_REPLY_MISMATCH = 0x24000;
constexpr std::uint32_t eMONERR_DDC_UNSUPPORTED_VCP_CODE = 0x25000;
constexpr std::uint32_t eMONERR_DDC_VCP_CODE_MISMATCH = 0x26000;
constexpr std::uint32_t eMONERR_DDC_CAPABILITY_REPLY_MISMATCH = 0x27000;
constexpr std::uint32_t eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED = 0x29000;
constexpr std::uint32_t eMONERR_USB_NACK_LIMIT = 0x30000;
constexpr std::uint32_t eMONERR_USB_LUT_BUFFER_ALLOC_FAILED = 0x31000;
constexpr std::uint32_t eMONERR_DDC_LUT_ODD_SIZE = 0x32000;

// Size of the identification output of slot 2.
constexpr std::size_t kTalvaneIdentificationSize = 32;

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

#include <Talvane/CTalvane.h>
#include <Talvane/CUSBTalvane.h>
