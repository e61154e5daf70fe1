/*
 * Takes the product code and serial number out of EDID bytes through the shared base-block decoder
 * and logs each with its raw bytes.
 */
#include "Dismora/core/EDID.h"

std::uint16_t EDID::parsedProductID(const std::uint8_t* bytes10)
{
    const std::uint16_t product = dmr::EdidBaseBlock::productCode(bytes10);
    logProductID(bytes10, product);
    return product;
}

std::uint32_t EDID::parsedSerialNumber(const std::uint8_t* bytes12)
{
    const std::uint32_t serial = dmr::EdidBaseBlock::serialNumber(bytes12);
    logSerialNumber(bytes12, serial);
    return serial;
}
