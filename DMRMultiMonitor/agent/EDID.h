#pragma once

#include "shared/EdidParser.h"

// The agent's EDID decoder. It reads product code and serial number as the
// decimal texts of their bytes joined together, so its "productID" and
// "serialNumber" differ from the main application's; the agent's stored
// layouts are keyed by them.
class EDID : public EdidParser<EDID> {
public:
    // Texts of byte 11 and byte 10 joined, read as a number, low 16 bits.
    static std::uint16_t parsedProductID(const std::uint8_t* bytes10);
    // Texts of bytes 12 to 15 joined, read as a signed 32-bit number that
    // stops at 2147483647.
    static std::uint32_t parsedSerialNumber(const std::uint8_t* bytes12);
};
