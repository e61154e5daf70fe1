/*
 * Answers yes/no questions about one display from the model table, and finds the place of a
 * display's service in the registry. The tiled test is the only one that keeps results: it writes
 * model IDs and a cache owned by the caller, and goes from table rows to bridge reading to I2C
 * probe, stopping at the first that decides. The other tests are plain lookups without state.
 */
#include "Dismora/core/MonitorClassifier.h"

#include "shared/RavelAddition.h"

#include <QLoggingCategory>

// Shares its category name with the model table's log, so one filter rule covers both.
Q_LOGGING_CATEGORY(lcClassifier, "dismora.models")

namespace {

// Keeps the low 10 bits of the reading: 0x1405 becomes 0x005. Table matches lie between 1 and
// 0x3FF, so a reading with higher bits left in would match no row.
constexpr std::uint32_t kExtendIdMask = 0x3FF;

}  // namespace

bool MonitorClassifier::isCurrentTiledDisplayMonitor(int screenProductId, int recordProductId, bool appleSilicon,
                                                     TiledCache& cache, MonitorIds& ids, const TiledProbes& probes,
                                                     const MonitorModelTable& table)
{
    using Kind = MonitorModelTable::ProductRow::Kind;
    const auto* tiled = table.findProduct(screenProductId);
    // This row kind is looked up by the screen's product ID and holds on both chip families, so it
    // comes before the chip test. The extended ID stays as it was.
    if (tiled && tiled->kind == Kind::AllMacs) {
        ids.monitorId = tiled->monitorId;
        return true;
    }
    if (!appleSilicon) {
        cache.m_bIsTiledMonitorChecked = true;
        return false;
    }
    // Two nonzero IDs count as an earlier positive result and spare the slow readings below.
    if (ids.extendId != 0 && ids.monitorId != 0)
        return true;

    const auto* row = table.findProduct(recordProductId);
    if (row && row->kind == Kind::Model) {
        ids.monitorId = row->monitorId;
        if (row->extendId)
            ids.extendId = *row->extendId;
        return true;
    }
    if (row && row->kind == Kind::None)
        return false;
    // A missing reader, a failed reading or an unmatched value does not decide the test; control
    // falls through to the cached probe.
    if (row && row->kind == Kind::ReadExtendId && probes.readExtendIdThroughBridge) {
        if (const auto read = probes.readExtendIdThroughBridge(row->firmwareModel)) {
            if (const auto* match = row->match(static_cast<std::uint16_t>(*read & kExtendIdMask))) {
                ids.monitorId = match->monitorId;
                ids.extendId = match->extendId;
                return true;
            }
        }
    }
    if (!cache.m_bIsTiledMonitorChecked) {
        // A probe that is not set counts as false, and that answer is cached like a real one.
        cache.m_bIsTiledMonitor = probes.checkModelIDforM1 && probes.checkModelIDforM1();
        cache.m_bIsTiledMonitorChecked = true;
    }
    return cache.m_bIsTiledMonitor;
}

bool MonitorClassifier::isSlateOSSupportedMonitor(std::uint32_t displayId, const RavelAddition& identity,
                                                  const dmr::DisplayServices& services, const MonitorModelTable& table)
{
    for (const dmr::DisplayState& screen : services.activeDisplays()) {
        if (screen.id != displayId)
            continue;
        const auto info = identity.detailedDeviceInfo(screen.id);
        if (info && table.smartMonitors.contains(info->value(QStringLiteral("modelName")).toString()))
            return true;
    }
    return false;
}

bool MonitorClassifier::isMDMonitor(const QString& edidValue, const MonitorModelTable& table)
{
    return table.mdModels.contains(edidValue);
}

bool MonitorClassifier::isDSCModel(std::uint32_t modelNumber, const MonitorModelTable& table)
{
    return table.dscModelNumbers.contains(modelNumber);
}

int MonitorClassifier::findSiliconDisplayID(const QString& serialNumber, const dmr::DisplayServices& services)
{
    int position = 1;
    for (const dmr::RegistryEntry& e : services.registryEntries()) {
        // Skipped entries do not advance the position, so the result counts only display services
        // with an EDID UUID.
        if ((e.className != dmr::kFirstGenDisplayClass && e.className != dmr::kSecondGenDisplayClass)
            || !e.properties || !e.properties->contains("EDID UUID"))
            continue;
        const QVariantMap properties = RavelAddition::toVariant(*e.properties).toMap();
        const QVariantMap attributes = properties.value(QStringLiteral("DisplayAttributes")).toMap();
        if (attributes.contains(QStringLiteral("ProductAttributes"))) {
            const QVariantMap product = attributes.value(QStringLiteral("ProductAttributes")).toMap();
            qCInfo(lcClassifier, "%i - %s", position, qPrintable(product.value(QStringLiteral("ProductName")).toString()));
            const QVariant serial = product.value(QStringLiteral("SerialNumber"));
            // The serial is cut to 32 bits and printed signed, so 4294967295 is compared as "-1".
            if (serial.isValid()
                && QString::asprintf("%d", static_cast<std::int32_t>(serial.toLongLong())) == serialNumber)
                return position;
        }
        ++position;
    }
    return -1;
}
