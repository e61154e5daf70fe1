#pragma once

#include "platform/display/EdidBaseBlock.h"
#include "shared/RavelAddition.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcEdid)

// What the applications' EDID classes share: each names itself as Variant and
// brings its own parsedProductID and parsedSerialNumber; the rest of the
// base-block decoding is common.
template <typename Variant>
class EdidParser {
public:
    // None when the data holds fewer than 128 bytes; longer data is read from
    // its first 128. All six identity entries are present in a result.
    static std::optional<QVariantMap> parsedDictionaryForEDID(const QByteArray& data)
    {
        const auto identity = dmr::EdidBaseBlock::identity(reinterpret_cast<const std::uint8_t*>(data.constData()),
                                                           static_cast<std::size_t>(data.size()),
                                                           &Variant::parsedProductID, &Variant::parsedSerialNumber);
        if (!identity)
            return std::nullopt;
        return RavelAddition::identityEntries(*identity);
    }

    static int blockType(const std::uint8_t* descriptor) { return dmr::EdidBaseBlock::blockType(descriptor); }

    static QString parsedVendorSignature(const std::uint8_t* bytes8)
    {
        return QString::fromStdString(dmr::EdidBaseBlock::vendorSignature(bytes8));
    }

    // None when the descriptor holds no printable name text.
    static std::optional<QString> parsedMonitorName(const std::uint8_t* descriptor)
    {
        const auto name = dmr::EdidBaseBlock::monitorName(descriptor);
        if (!name)
            return std::nullopt;
        return QString::fromStdString(*name);
    }

protected:
    static void logProductID(const std::uint8_t* bytes10, std::uint16_t product)
    {
        qCDebug(lcEdid, "PID HEX :%#x  %#x", bytes10[1], bytes10[0]);
        qCDebug(lcEdid, "PID:%d", product);
    }

    static void logSerialNumber(const std::uint8_t* bytes12, std::uint32_t serial)
    {
        qCDebug(lcEdid, "SID HEX :%#x  %#x %#x %#x", bytes12[0], bytes12[1], bytes12[2], bytes12[3]);
        qCDebug(lcEdid, "SID:%d", static_cast<int>(serial));
    }
};
