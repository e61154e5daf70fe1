/*
 * Decodes identity fields from the raw bytes of an EDID base block. The small decoders take a
 * pointer already moved to their field, while the name lookups and identity() start from the block
 * itself. Only identity() checks for null and length; callers of the others must supply enough
 * bytes.
 */
#include "platform/display/EdidBaseBlock.h"

#include <cstdio>
#include <string>

namespace dmr {

std::string EdidBaseBlock::vendorSignature(const std::uint8_t* bytes8)
{
    const unsigned b0 = bytes8[0];
    const unsigned b1 = bytes8[1];
    // Each letter takes five bits, with 1 for A. Bytes 04 43 form 0x0443, which splits into 1, 2
    // and 3 and gives "ABC".
    const unsigned letters[3] = {(b0 >> 2) & 0x1F, ((b0 << 8 | b1) >> 5) & 0x1F, b1 & 0x1F};
    std::string text;
    for (unsigned v : letters)
        text.push_back(static_cast<char>(0x40 + v));
    return text;
}

std::uint16_t EdidBaseBlock::vendorWord(const std::uint8_t* bytes8)
{
    return static_cast<std::uint16_t>(bytes8[0] << 8 | bytes8[1]);
}

std::uint16_t EdidBaseBlock::productCode(const std::uint8_t* bytes10)
{
    // The low byte comes first: 7F 5B gives 0x5B7F, or 23423.
    return static_cast<std::uint16_t>(bytes10[0] | bytes10[1] << 8);
}

std::uint32_t EdidBaseBlock::serialNumber(const std::uint8_t* bytes12)
{
    // Each byte is widened before its shift, because a byte of 0x80 or more moved up by 24 would
    // not fit a signed int.
    return static_cast<std::uint32_t>(bytes12[0]) | static_cast<std::uint32_t>(bytes12[1]) << 8
        | static_cast<std::uint32_t>(bytes12[2]) << 16 | static_cast<std::uint32_t>(bytes12[3]) << 24;
}

int EdidBaseBlock::blockType(const std::uint8_t* descriptor)
{
    if (descriptor[0] != 0)
        return -2;
    if (descriptor[2] != 0)
        return -1;
    // A tag lies between 0 and 255, so it cannot be mistaken for the negative results above.
    return descriptor[3];
}

std::optional<std::string> EdidBaseBlock::monitorName(const std::uint8_t* descriptor)
{
    std::string name = edid::descriptorText(descriptor);
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> EdidBaseBlock::findMonitorName(const std::uint8_t* block)
{
    for (std::size_t offset : edid::kDescriptorOffsets) {
        if (blockType(block + offset) == kMonitorNameTag)
            return monitorName(block + offset);
    }
    return std::nullopt;
}

std::string EdidBaseBlock::fallbackModelName(const std::uint8_t* block)
{
    char codes[8];
    // The two bytes are printed in stored order, not as the decoded number. Six characters and the
    // terminator fit in the eight.
    std::snprintf(codes, sizeof codes, ":%02x:%02x", block[10], block[11]);
    return vendorSignature(block + 8) + codes;
}

std::string EdidBaseBlock::modelName(const std::uint8_t* block)
{
    if (auto name = findMonitorName(block))
        return *name;
    return fallbackModelName(block);
}

std::optional<EdidIdentity> EdidBaseBlock::identity(const std::uint8_t* data, std::size_t size,
                                                   ProductDecoder product, SerialDecoder serial)
{
    if (!data || size < kSize)
        return std::nullopt;
    EdidIdentity id;
    id.version = data[18];
    id.revision = data[19];
    // The decoded numbers become decimal text, so 0x5B7F appears as "23423".
    id.productID = std::to_string(product(data + 10));
    id.serialNumber = std::to_string(serial(data + 12));
    id.vendorName = vendorSignature(data + 8);
    id.modelName = modelName(data);
    return id;
}

}  // namespace dmr
