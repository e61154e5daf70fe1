// The rules that decide from version texts whether the update server holds
// newer firmware: the package name of a model's version file taken apart
// into part versions, the part comparisons, and the serial notation of the
// server's serial lists. Plain functions of their inputs, no I/O.
#pragma once

#include <QList>
#include <QString>

#include <optional>

// The part versions a package name carries, by its tags.
struct ServerVersions {
    QString scaler, resource, tiPd, nxp, hub, tbt, led, dsc, mic, visionBoard, realtekPd, usbScaler;
};

// The installed versions read from the monitor, one per part; a part that
// was not read is empty.
using CurrentVersions = ServerVersions;

namespace FirmwareVersionRules {

// A package name as the server names it: one plain file name made of
// letters, digits, '.', '_' and '-', ending in ".zip", at most 200
// characters. Anything else (a path, a URL, a query) is refused, because the
// name becomes both a local file name and a part of the download URL.
bool isPlainPackageName(const QString& name);

// Takes a package name apart by the tag rules; nothing when it has fewer than
// five "_" fields or is not a plain package name.
std::optional<ServerVersions> parsePackageName(const QString& name, bool resourceTag, bool realtekPd);

// Newer by the decimal rule: the dot-separated fields compared in turn as
// leading integers, a missing field counting as 0.
bool decimalNewer(const QString& current, const QString& server);
// Newer by the hexadecimal rule (MStar DSC).
bool hexNewer(const QString& current, const QString& server);
// The resource part: 8000 and 8001 are placeholder versions that any package
// replaces; otherwise the decimal rule.
bool resourceNewer(const QString& current, const QString& server);
// The legacy scaler rule: "major.minor", both hexadecimal; any other form
// is 0.0.
bool legacyNewer(const QString& current, const QString& server);
bool legacyDiffers(const QString& installed, const QString& package);

// One model's comparison by its name in the model table; false for an
// unknown name. A part with an empty current version is skipped.
bool compare(const QString& comparison, const CurrentVersions& current, const ServerVersions& server);
bool isKnownComparison(const QString& comparison);

// The value of a 5-character serial notation; 0 for any other length.
long serialNotationValue(const QString& notation);
// The serials of a serial list text (CR LF pairs removed, entries split at
// backslashes): the notation value of each 12-character entry, in order.
QList<qint64> serialListValues(QString text);

}  // namespace FirmwareVersionRules
