// EDID bytes come from whatever monitor is plugged in: the identity decoding
// must take any bytes, of any length, without reading past them.
#include "platform/display/DisplayIdentity.h"
#include "platform/display/EdidBaseBlock.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto product = [](const std::uint8_t* b) { return dmr::EdidBaseBlock::productCode(b); };
    const auto serial = [](const std::uint8_t* b) { return dmr::EdidBaseBlock::serialNumber(b); };
    if (const auto id = dmr::EdidBaseBlock::identity(data, size, product, serial)) {
        if (id->vendorName.size() != 3)
            __builtin_trap();
    }
    dmr::DisplayState display;
    display.edid.assign(data, data + size);
    dmr::DisplayIdentity::fillNumbersFromEdid(display);
    dmr::DisplayIdentity::displayInformation(display).dump();
    dmr::DisplayIdentity::serviceProperties(display).dump();
    return 0;
}
