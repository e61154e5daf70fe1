// Result codes of libTalvane; libVantoric passes them on unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of every engine operation; 0 is success.
constexpr std::uint32_t eMONERR_EXCEPTION = 5;
constexpr std::uint32_t eMONERR_NULL_POINTER = 30;
// Being uninitialized has a separate code here, in the MCCS group (0x1C000) and in the DDC group
// (0x21000), so a comparison with one does not match the others.
constexpr std::uint32_t eMONERR_ENGINE_NOT_INITIALIZED = 0x100;
constexpr std::uint32_t eMONERR_ENGINE_ALREADY_INITIALIZED = 0x400;
// From here on the codes are multiples of 0x1000, but they are numbers and not flags: 0x13000 &
// 0x12000 gives 0x12000, so a masked test would confuse the two. Compare for equality.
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
// Keep results in 32 bits. Cut to 16 bits, this value becomes 0 and reads as success, as does
// 0x30000 below.
constexpr std::uint32_t eMONERR_DDC_QUERY_INTERFACE_FAILED = 0x20000;
constexpr std::uint32_t eMONERR_DDC_NOT_INITIALIZED = 0x21000;
constexpr std::uint32_t eMONERR_DDC_MAX_RETRY_ERROR = 0x22000;
constexpr std::uint32_t eMONERR_DDC_IDENTIFICATION_REPLY_MISMATCH = 0x23000;
constexpr std::uint32_t eMONERR_DDC_GET_REPLY_MISMATCH = 0x24000;
constexpr std::uint32_t eMONERR_DDC_UNSUPPORTED_VCP_CODE = 0x25000;
constexpr std::uint32_t eMONERR_DDC_VCP_CODE_MISMATCH = 0x26000;
constexpr std::uint32_t eMONERR_DDC_CAPABILITY_REPLY_MISMATCH = 0x27000;
// The numbering has gaps: 0x28000 is not defined here, nor is anything between this code and
// 0x30000, so a code cannot be derived from its position in the list.
constexpr std::uint32_t eMONERR_DDC_CAPABILITY_EXTRACTION_FAILED = 0x29000;
constexpr std::uint32_t eMONERR_USB_NACK_LIMIT = 0x30000;
constexpr std::uint32_t eMONERR_USB_LUT_BUFFER_ALLOC_FAILED = 0x31000;
constexpr std::uint32_t eMONERR_DDC_LUT_ODD_SIZE = 0x32000;

// Size of the identification output of slot 2.
constexpr std::size_t kTalvaneIdentificationSize = 32;
