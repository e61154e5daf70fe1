/*
 * Builds the bracketed version text of a monitor from its model name. The model's row names a
 * reading, and the reading picks a family: the reader function to call and the keys to print from
 * its answer. Legacy models skip that table and take their scaler and hub versions from
 * DownloadFirmwareFile. isKnownReading and readVersions use the same family table, so a new
 * reading needs one entry there to work in all three.
 */
#include "Dismora/firmware_service/FirmwareVersionText.h"

#include "Dismora/firmware/FirmwareVersionQueries.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"

#include <QLoggingCategory>
#include <QStringList>

#include <map>
#include <vector>

Q_LOGGING_CATEGORY(lcVersionText, "dismora.fwversion")

namespace FirmwareVersionText {
namespace {

using Q = dmr::fw::FirmwareVersionQueries;
using Reader = dmr::fw::FirmwareVersionDictionary (*)(const std::string&);

// The keys must be spelled as the reader spells them, since a key it doesn't return prints as
// empty text. Their order is the order of the printed text.
struct Family {
    Reader reader;
    std::vector<const char*> parts;
};

const std::map<QString, Family>& families()
{
    // Both kinds of PD reader answer under "pdversion". The two Res families list no resource key,
    // so a resource version doesn't appear in the text.
    static const std::map<QString, Family> table{
        {QStringLiteral("getNXPSlaveVersions"),
         {&Q::getNXPSlaveVersions, {"scalarversion", "pdversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithRTKPD"),
         {&Q::getNXPSlaveVersionsWithRTKPD, {"scalarversion", "pdversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithoutPD"),
         {&Q::getNXPSlaveVersionsWithoutPD, {"scalarversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsResWithoutPD"),
         {&Q::getNXPSlaveVersionsResWithoutPD, {"scalarversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsResWithRTKPD"),
         {&Q::getNXPSlaveVersionsResWithRTKPD, {"scalarversion", "pdversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithNOVATEKLED"),
         {&Q::getNXPSlaveVersionsWithNOVATEKLED, {"scalarversion", "novatekledversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithDSCMSTAR"),
         {&Q::getNXPSlaveVersionsWithDSCMSTAR, {"scalarversion", "dscmstarversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithPDDSC"),
         {&Q::getNXPSlaveVersionsWithPDDSC, {"scalarversion", "pdversion", "dscmstarversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithPDMIC"),
         {&Q::getNXPSlaveVersionsWithPDMIC, {"scalarversion", "pdversion", "micmstarversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithPDVB"),
         {&Q::getNXPSlaveVersionsWithPDVB, {"scalarversion", "pdversion", "visionboardversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithPDUS"),
         {&Q::getNXPSlaveVersionsWithPDUS, {"usbscalerversion", "pdversion", "nxpversion"}}},
        {QStringLiteral("getNXPSlaveVersionsWithUS"),
         {&Q::getNXPSlaveVersionsWithUS, {"usbscalerversion", "nxpversion"}}},
    };
    return table;
}

// An empty part keeps its place, so positions stay meaningful: "3.50", "" and "4.06" give "(3.50,
// , 4.06)".
QString joined(const QStringList& parts)
{
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

}  // namespace

// The first entry with the key wins. A missing key and an empty value look the same to the caller.
QString versionOf(const dmr::fw::FirmwareVersionDictionary& versions, const char* key)
{
    for (const auto& [k, v] : versions) {
        if (k == key)
            return QString::fromStdString(v);
    }
    return QString();
}

// "legacy" and "none" are valid readings without a family, so a true answer here doesn't mean that
// readVersions will return anything.
bool isKnownReading(const QString& reading)
{
    return reading == QLatin1String("legacy") || reading == QLatin1String("none") || families().count(reading) != 0;
}

dmr::fw::FirmwareVersionDictionary readVersions(const QString& reading, const QString& model)
{
    const auto it = families().find(reading);
    return it == families().end() ? dmr::fw::FirmwareVersionDictionary() : it->second.reader(model.toStdString());
}

// The caller must tell an empty text from no value: the first means that the USB link count is not
// one, the second that the model is empty or has no family to read by.
std::optional<QString> fetchFirmWareVersionString(const QString& model)
{
    DownloadFirmwareFile& service = DownloadFirmwareFile::sharedManager();
    // Checked before anything else, so that no version is read from a monitor unless exactly one
    // is linked.
    if (service.isUSBCableConnctedWithMonitor() != 1)
        return QString();
    const FirmwareServiceTables tables = FirmwareServiceTables::current();
    if (model.isEmpty())
        return std::nullopt;
    // Comes before the row lookup, so a legacy model gets its text whether or not it has a row.
    if (tables.isLegacy(model)) {
        // The hub is read first but printed second.
        const QString hub = service.getHubVersion();
        const QString scaler = service.getScalarVersion();
        return joined({scaler, hub});
    }
    const FirmwareModelRow* row = tables.row(model);
    if (!row)
        return std::nullopt;
    // A row whose reading is "none" or "legacy" ends here, as neither has a family.
    const auto it = families().find(row->reading);
    if (it == families().end())
        return std::nullopt;
    // The reader runs once and all parts come from that one answer. For getNXPSlaveVersionsWithUS,
    // a usbscalerversion of 1.02 and an nxpversion of 4.06 give "(1.02, 4.06)".
    const dmr::fw::FirmwareVersionDictionary d = readVersions(row->reading, model);
    QStringList parts;
    for (const char* key : it->second.parts)
        parts.append(versionOf(d, key));
    qCInfo(lcVersionText, "*************** version : %s ************", qPrintable(parts.join(QStringLiteral(", "))));
    return joined(parts);
}

}  // namespace FirmwareVersionText
