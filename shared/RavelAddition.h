#pragma once

#include "platform/display/DisplayServices.h"
#include "platform/display/EdidBaseBlock.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Display identity of a screen, named by its display ID: who made the display
// and what it is ("vendorName", "modelName", "productID", "serialNumber"),
// what it is called, and which registry entry belongs to it. Every call reads
// the display services afresh and keeps nothing, so the answers follow
// displays being plugged and unplugged.
//
// On the first road the identity comes from the EDID of the framebuffer's
// display information, decoded by the running application's own EDID parser;
// on the second road from the display service's "ProductAttributes".
class RavelAddition {
public:
    using EdidParser = std::optional<QVariantMap> (*)(const QByteArray& edid);

    explicit RavelAddition(EdidParser parser, const dmr::DisplayServices& services = dmr::DisplayServices::instance());

    // None when the second road cannot read the service's properties or finds
    // no product attributes; an empty dictionary when the service has no
    // "DisplayAttributes" at all.
    std::optional<QVariantMap> detailedDeviceInfo(std::uint32_t displayId) const;
    std::optional<QVariantMap> detailedDeviceInfoFromEDID(std::uint32_t displayId) const;
    std::optional<QVariantMap> detailedDeviceInfoFromAppleSilicon(std::uint32_t displayId) const;

    std::optional<QString> displayName(std::uint32_t displayId) const;
    QString displayNameFromEDID(std::uint32_t displayId) const;
    std::optional<QString> displayNameFromAppleSilicon(std::uint32_t displayId) const;

    // Registry entry handles; 0 when no entry belongs to the display.
    std::uint32_t findDisplayIOService(std::uint32_t displayId) const;
    std::uint32_t findIOServiceForIntel(std::uint32_t displayId) const;
    std::uint32_t findIOServiceForFirstGenAppleSilicon(std::uint32_t displayId) const;
    std::uint32_t findIOServiceForSecondGenAppleSilicon(std::uint32_t displayId) const;

    // YES on the second road, where identity and DDC/CI go through the display service.
    bool isAppleSiliconChip() const;

    static QString stringFromDisplayID(std::uint32_t displayId);

    // The entries of an EDID identity, for the applications' EDID parsers.
    static QVariantMap identityEntries(const dmr::EdidIdentity& identity);
    // A registry property as Qt values: data as QByteArray, dictionaries as QVariantMap.
    static QVariant toVariant(const dmr::PropertyDict& value);

private:
    struct MatchNumbers {
        std::uint32_t vendor = 0;
        std::uint32_t model = 0;
        std::uint32_t serial = 0;
    };
    std::optional<MatchNumbers> matchNumbers(std::uint32_t displayId) const;
    std::uint32_t searchDisplayServices(const char* className, const MatchNumbers& wanted,
                                        bool* hadProductAttributes) const;
    std::optional<dmr::RegistryEntry> entry(std::uint32_t handle) const;
    void logRoad() const;

    EdidParser m_parser;
    const dmr::DisplayServices& m_services;
};
