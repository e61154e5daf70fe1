/*
 * Turns the active displays into records of the maker's monitors and works out the model ID words
 * along the way. build() drives everything: it fills a record per matching display, lets
 * resolveModelIds() update one pair of IDs shared by the whole pass, then numbers equal names and
 * empties the list if mirroring was seen. The two hardware readers are optional and have to be set
 * before build() to take part; without them only table rows supply IDs.
 */
#include "Dismora/core/MonitorListBuilder.h"

#include "Dismora/core/MonitorClassifier.h"
#include "shared/RavelAddition.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMonitorList, "dismora.monitorlist")

namespace {

constexpr const char* kMakerId = "ZRT";

}  // namespace

// The services, identity and table are held by reference, so they must outlive the builder.
MonitorListBuilder::MonitorListBuilder(const dmr::DisplayServices& services, const RavelAddition& identity,
                                       const MonitorModelTable& table)
    : m_services(services)
    , m_identity(identity)
    , m_table(table)
{
}

bool MonitorListBuilder::isQVMonitor(std::uint32_t displayId) const
{
    // A display without device info counts as not the maker's and gets no record.
    const auto info = m_identity.detailedDeviceInfo(displayId);
    return info && info->value(QStringLiteral("vendorName")).toString() == QLatin1String(kMakerId);
}

QString MonitorListBuilder::monitorName(std::uint32_t displayId) const
{
    const auto info = m_identity.detailedDeviceInfo(displayId);
    return info ? info->value(QStringLiteral("modelName")).toString() : QString();
}

// The casts make large numbers negative: name "X", model 5 and serial 4294967295 give "X_5_-1".
// Stored settings hang on this text, so a change of format would lose them.
QString MonitorListBuilder::storageID(const QString& name, std::uint32_t modelNumber, std::uint32_t serialNumber)
{
    return QStringLiteral("%1_%2_%3")
        .arg(name)
        .arg(static_cast<std::int32_t>(modelNumber))
        .arg(static_cast<std::int32_t>(serialNumber));
}

QString MonitorListBuilder::storageID(const DisplayInfo& record)
{
    return storageID(record.m_cModelName, record.m_uModelNumber, record.m_uSerialNumber);
}

MonitorListBuilder::Result MonitorListBuilder::build(MonitorIds ids) const
{
    Result result;
    result.ids = ids;
    const bool appleSilicon = m_identity.isAppleSiliconChip();
    // The IDs in the result pass from one record to the next, so the order of the displays can
    // decide which monitor sets them.
    for (const dmr::DisplayState& display : m_services.activeDisplays()) {
        const std::uint32_t d = display.id;
        if (isQVMonitor(d)) {
            auto record = std::make_shared<DisplayInfo>();
            const QVariantMap info = m_identity.detailedDeviceInfo(d).value_or(QVariantMap());
            record->m_cObjPidValue = info.value(QStringLiteral("productID")).toString();
            record->m_cObjSerialNumber = info.value(QStringLiteral("serialNumber")).toString();
            record->m_cObjDisplayNamePtr = info.value(QStringLiteral("modelName")).toString();
            // Keeps the plain model name. Only the display name gets a number later, so the
            // storage ID does not depend on how many equal monitors are connected.
            record->m_cModelName = record->m_cObjDisplayNamePtr;
            record->m_uModelNumber = display.modelNumber;
            record->m_uSerialNumber = display.serialNumber;
            if (appleSilicon) {
                const int ordinal = MonitorClassifier::findSiliconDisplayID(record->m_cObjSerialNumber, m_services);
                // When no service has the serial number the ordinal is -1, which is stored here as
                // 4294967295.
                record->m_cAppleSiliconDisplayId = static_cast<std::uint32_t>(ordinal);
                if (m_readModelId) {
                    const ModelIdReading r = m_readModelId(ordinal, std::nullopt);
                    if (r.accepted)
                        record->m_MonitorModelID = r.modelId;
                    // The extended ID is taken even when the model ID was not accepted; the two
                    // parts of a reading are judged apart.
                    if (r.extendId)
                        record->m_pMonitorExtendID = *r.extendId;
                    record->m_bFWSupported = r.accepted && r.fwSupported;
                    record->m_bFWSupportChecked = true;
                }
            }
            record->m_cDisplayId = d;
            resolveModelIds(*record, result.ids);
            result.list.append(record);
        }
        // Displays of other makers count here too, so one mirrored display of any make empties the
        // list below.
        if (display.inMirrorSet)
            result.mirror = true;
    }
    suffixDuplicateNames(result.list);
    // Mirroring drops the records but keeps the IDs already resolved.
    if (result.mirror)
        result.list.clear();
    return result;
}

// Tries the sources from cheapest to slowest: table row, USB bridge, I2C service. The early
// returns keep a settled answer from being overwritten by a later source.
void MonitorListBuilder::resolveModelIds(const DisplayInfo& record, MonitorIds& ids) const
{
    const int productId = record.m_cObjPidValue.toInt();
    const MonitorModelTable::ProductRow* row = m_table.findProduct(productId);
    if (row && row->kind == MonitorModelTable::ProductRow::Kind::AllMacs) {
        ids.monitorId = row->monitorId;
        return;
    }
    // IDs that are both nonzero stay as they are for later records too, except that an AllMacs row
    // above still replaces the monitor ID.
    if (!m_identity.isAppleSiliconChip() || (ids.extendId != 0 && ids.monitorId != 0))
        return;
    if (row && row->kind == MonitorModelTable::ProductRow::Kind::None)
        return;
    if (row && row->kind == MonitorModelTable::ProductRow::Kind::Model) {
        ids.monitorId = row->monitorId;
        // A row without an extended ID leaves the old value in place, whereas a row that gives 0
        // writes 0.
        if (row->extendId)
            ids.extendId = *row->extendId;
        return;
    }
    if (row && row->kind == MonitorModelTable::ProductRow::Kind::ReadExtendId && m_readBridgeExtendId) {
        if (const auto read = m_readBridgeExtendId(row->firmwareModel)) {
            if (const auto* match = row->match(static_cast<std::uint16_t>(*read & 0x3FF))) {
                ids.monitorId = match->monitorId;
                ids.extendId = match->extendId;
                return;
            }
        }
    }
    // Outside the table, or a bridge reading that matched neither value:
    // read the model ID over the display's I2C service.
    if (!m_readModelId)
        return;
    const ModelIdReading r = m_readModelId(1, ids.extendId);
    if (r.accepted)
        ids.monitorId = r.modelId;
    if (r.extendId)
        ids.extendId = *r.extendId;
    qCInfo(lcMonitorList, "model ID of product %d read over the display's I2C service: %s", productId,
           r.accepted ? "accepted" : "not accepted");
}

// Numbers equal names in list order: A, B, A, A becomes A(1), B, A(2), A(3). A name that occurs
// once stays bare.
void MonitorListBuilder::suffixDuplicateNames(MonitorList& list)
{
    const int n = list.size();
    // Comparisons use this copy, since the names in the records change during the loop.
    std::vector<QString> original;
    for (const auto& r : list)
        original.push_back(r->m_cObjDisplayNamePtr);
    std::vector<bool> renamed(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        if (renamed[static_cast<std::size_t>(i)])
            continue;
        int k = 0;
        for (int j = i + 1; j < n; ++j) {
            if (!renamed[static_cast<std::size_t>(j)] && original[static_cast<std::size_t>(j)] == original[static_cast<std::size_t>(i)]) {
                ++k;
                // k counts the later duplicates and the first holder takes "(1)", so the first
                // duplicate, with k = 1, gets "(2)".
                list[j]->m_cObjDisplayNamePtr = original[static_cast<std::size_t>(j)] + QString::asprintf("(%d)", k + 1);
                renamed[static_cast<std::size_t>(j)] = true;
            }
        }
        if (k > 0) {
            list[i]->m_cObjDisplayNamePtr = original[static_cast<std::size_t>(i)] + QStringLiteral("(1)");
            renamed[static_cast<std::size_t>(i)] = true;
        }
    }
}
