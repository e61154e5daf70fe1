#include "DMRMultiMonitor/agent/EDID.h"

std::uint16_t EDID::parsedProductID(const std::uint8_t* bytes10)
{
    const QString joined = QString::number(bytes10[1]) + QString::number(bytes10[0]);
    const auto product = static_cast<std::uint16_t>(joined.toInt() & 0xFFFF);
    logProductID(bytes10, product);
    return product;
}

std::uint32_t EDID::parsedSerialNumber(const std::uint8_t* bytes12)
{
    QString joined;
    for (int i = 0; i < 4; ++i)
        joined += QString::number(bytes12[i]);
    // Twelve digits at most: a text past the 32-bit range reads as its largest number.
    const qint64 value = qMin<qint64>(joined.toLongLong(), INT32_MAX);
    const auto serial = static_cast<std::uint32_t>(value);
    logSerialNumber(bytes12, serial);
    return serial;
}
