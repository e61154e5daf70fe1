// The text of an EDID display descriptor (monitor name, serial text), read one
// way by every EDID reader of the suite so that the main application, the
// agents, the SDK, the device-access library and the virtual world all show a
// monitor under the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dmr::edid {

constexpr std::size_t kBlockSize = 128;
constexpr std::size_t kDescriptorSize = 18;
constexpr std::size_t kDescriptorOffsets[4] = {54, 72, 90, 108};
// A descriptor's text: 13 bytes from byte 5.
constexpr std::size_t kTextOffset = 5;
constexpr std::size_t kTextBytes = kDescriptorSize - kTextOffset;
constexpr std::uint8_t kMonitorNameTag = 0xFC;
constexpr std::uint8_t kSerialTextTag = 0xFF;

// Descriptor texts are printable ASCII; a line feed ends them, and what follows
// is padding.
constexpr bool isTextByte(std::uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

// The text of the descriptor at `descriptor` (18 bytes): up to 13 bytes from
// byte 5, ending at the first byte that is not printable, so that neither the
// line feed, a carriage return before it, the padding after it nor stray
// control or non-ASCII bytes become part of a name.
inline std::string descriptorText(const std::uint8_t* descriptor)
{
    std::string text;
    for (std::size_t i = kTextOffset; i < kDescriptorSize && isTextByte(descriptor[i]); ++i)
        text.push_back(static_cast<char>(descriptor[i]));
    return text;
}

}  // namespace dmr::edid
