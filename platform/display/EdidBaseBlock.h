#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/EdidText.h"

namespace dmr {

// The identity entries of a base block, as texts ready for a dictionary.
struct EdidIdentity {
    unsigned version = 0;   // byte 18
    unsigned revision = 0;  // byte 19
    std::string vendorName;
    std::string modelName;
    std::string productID;
    std::string serialNumber;
};

// Decoding of the fields of an EDID base block (VESA E-EDID 1.x) that identify
// a monitor. The callers decide how to present product code and serial number;
// everything here is a pure function of the bytes.
class EdidBaseBlock {
public:
    static constexpr std::size_t kSize = edid::kBlockSize;
    static constexpr int kMonitorNameTag = edid::kMonitorNameTag;

    // Three letters of the big-endian manufacturer word at bytes 8-9.
    static std::string vendorSignature(const std::uint8_t* bytes8);
    // The manufacturer word itself, as display vendor numbers carry it.
    static std::uint16_t vendorWord(const std::uint8_t* bytes8);
    // Little-endian product code at bytes 10-11.
    static std::uint16_t productCode(const std::uint8_t* bytes10);
    // Little-endian serial number at bytes 12-15.
    static std::uint32_t serialNumber(const std::uint8_t* bytes12);

    // -2 when byte 0 is not zero, -1 when byte 2 is not zero, else the tag (byte 3).
    static int blockType(const std::uint8_t* descriptor);
    // The name text of the descriptor (util/EdidText.h); none when it is empty.
    static std::optional<std::string> monitorName(const std::uint8_t* descriptor);
    // The name of the first monitor-name descriptor; later ones are not tried.
    static std::optional<std::string> findMonitorName(const std::uint8_t* block);
    // "ABC:7f:5b": the model text of a monitor without a usable name descriptor.
    static std::string fallbackModelName(const std::uint8_t* block);
    // The model name that identity records show: the descriptor's, else the fallback.
    static std::string modelName(const std::uint8_t* block);

    // Each application reads product code and serial number its own way.
    using ProductDecoder = std::uint16_t (*)(const std::uint8_t* bytes10);
    using SerialDecoder = std::uint32_t (*)(const std::uint8_t* bytes12);
    // None for fewer than 128 bytes; longer data is read from its first 128.
    static std::optional<EdidIdentity> identity(const std::uint8_t* data, std::size_t size, ProductDecoder product,
                                                SerialDecoder serial);
};

}  // namespace dmr
