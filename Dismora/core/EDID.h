#pragma once

#include "shared/EdidParser.h"

// The main application's EDID decoder: product code and serial number are the
// little-endian numbers the EDID stores.
class EDID : public EdidParser<EDID> {
public:
    static std::uint16_t parsedProductID(const std::uint8_t* bytes10);
    static std::uint32_t parsedSerialNumber(const std::uint8_t* bytes12);
};
