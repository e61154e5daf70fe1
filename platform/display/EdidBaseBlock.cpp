#include "platform/display/EdidBaseBlock.h"

#include <cstdio>
#include <string>

namespace dmr {

std::string EdidBaseBlock::vendorSignature(const std::uint8_t* bytes8)
{
    const unsigned b0 = bytes8[0];
    const unsigned b1 = bytes8[1];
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
    return static_cast<std::uint16_t>(bytes10[0] | bytes10[1] << 8);
}

std::uint32_t EdidBaseBlock::serialNumber(const std::uint8_t* bytes12)
{
    return static_cast<std::uint32_t>(bytes12[0]) | static_cast<std::uint32_t>(bytes12[1]) << 8
        | static_cast<std::uint32_t>(bytes12[2]) << 16 | static_cast<std::uint32_t>(bytes12[3]) << 24;
}

int EdidBaseBlock::blockType(const std::uint8_t* descriptor)
{
    if (descriptor[0] != 0)
        return -2;
    if (descriptor[2] != 0)
        return -1;
    return descriptor[3];
}

std::optional<std::string> EdidBaseBlock::monitorName(const std::uint8_t* descriptor)
{
    std::string name;
    for (std::size_t i = 5; i < kDescriptorSize && descriptor[i] != 0x0A; ++i) {
        if (descriptor[i] == 0)
            break;
        name.push_back(static_cast<char>(descriptor[i]));
    }
    if (!isValidUtf8(name))
        return std::nullopt;
    return name;
}

std::optional<std::string> EdidBaseBlock::findMonitorName(const std::uint8_t* block)
{
    for (std::size_t offset : kDescriptorOffsets) {
        if (blockType(block + offset) == kMonitorNameTag)
            return monitorName(block + offset);
    }
    return std::nullopt;
}

std::string EdidBaseBlock::fallbackModelName(const std::uint8_t* block)
{
    char codes[8];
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
    id.productID = std::to_string(product(data + 10));
    id.serialNumber = std::to_string(serial(data + 12));
    id.vendorName = vendorSignature(data + 8);
    id.modelName = modelName(data);
    return id;
}

bool EdidBaseBlock::isValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = code << 6 | (c & 0x3F);
        }
        static const std::uint32_t minimum[4] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace dmr
