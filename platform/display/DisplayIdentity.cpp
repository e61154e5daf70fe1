/*
 * Decodes a display's stored EDID into identity numbers and shapes them into two property
 * dictionaries. The numbers go into the display's own fields first, and both dictionary builders
 * read them from there, so fillNumbersFromEdid has to run before either. With fewer than 128 EDID
 * bytes the numbers are 0 and the entries that need the block are left out.
 */
#include "platform/display/DisplayIdentity.h"

#include "platform/display/EdidBaseBlock.h"

#include <cstdio>

namespace dmr {
namespace {

bool hasBaseBlock(const DisplayState& display)
{
    return display.edid.size() >= EdidBaseBlock::kSize;
}

// The UUID-shaped text the registry shows for an EDID: manufacturer, product,
// serial, week/year and version bytes.
std::string edidUuid(const std::vector<std::uint8_t>& e)
{
    char text[40];
    // Bytes 8 to 23 make 32 hex digits; with four hyphens and the terminator that is 37
    // characters, within the 40 of the buffer. The caller must have checked that the EDID reaches
    // byte 23.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  e[8], e[9], e[10], e[11], e[12], e[13], e[14], e[15], e[16], e[17], e[18], e[19], e[20], e[21],
                  e[22], e[23]);
    return text;
}

}  // namespace

void DisplayIdentity::fillNumbersFromEdid(DisplayState& display)
{
    // Cleared before the size check, so numbers from an earlier EDID do not outlive it.
    display.vendorNumber = display.modelNumber = display.serialNumber = 0;
    if (!hasBaseBlock(display))
        return;
    const std::uint8_t* block = display.edid.data();
    display.vendorNumber = EdidBaseBlock::vendorWord(block + 8);
    display.modelNumber = EdidBaseBlock::productCode(block + 10);
    display.serialNumber = EdidBaseBlock::serialNumber(block + 12);
}

PropertyDict DisplayIdentity::displayInformation(const DisplayState& display)
{
    PropertyDict info = PropertyDict::object();
    info["DisplayVendorID"] = display.vendorNumber;
    info["DisplayProductID"] = display.modelNumber;
    info["DisplaySerialNumber"] = display.serialNumber;
    if (hasBaseBlock(display)) {
        // The nested braces hold one key and value pair, which the JSON library turns into an
        // object keyed by locale. Without a name the entry is absent.
        if (auto name = EdidBaseBlock::findMonitorName(display.edid.data()))
            info["DisplayProductName"] = PropertyDict{{"en_US", *name}};
        info["IODisplayEDID"] = PropertyDict::binary(display.edid);
    }
    return info;
}

PropertyDict DisplayIdentity::serviceProperties(const DisplayState& display)
{
    PropertyDict properties = PropertyDict::object();
    if (!hasBaseBlock(display))
        return properties;
    const std::uint8_t* block = display.edid.data();
    properties["EDID UUID"] = edidUuid(display.edid);
    PropertyDict product = PropertyDict::object();
    product["ManufacturerID"] = EdidBaseBlock::vendorSignature(block + 8);
    product["ProductName"] = EdidBaseBlock::modelName(block);
    product["ProductID"] = display.modelNumber;
    product["LegacyManufacturerID"] = display.vendorNumber;
    product["SerialNumber"] = display.serialNumber;
    properties["DisplayAttributes"] = PropertyDict{{"ProductAttributes", product}};
    return properties;
}

}  // namespace dmr
