// The firmware version text of the current monitor for the command-line
// client: its parts' versions, in its model family's order, joined as
// "(a, b)", "(a, b, c)" or "(a, b, c, d)".
#pragma once

#include "Dismora/firmware/FirmwareVersionQueries.h"

#include <QString>

#include <optional>

namespace FirmwareVersionText {

// The installed versions by a model's reading (a FirmwareVersionQueries
// reader's name); empty for "legacy", "none" or an unknown reading.
dmr::fw::FirmwareVersionDictionary readVersions(const QString& reading, const QString& model);
// A reader's name, "legacy" or "none": what a model's reading may be.
bool isKnownReading(const QString& reading);
// One entry of a reader's answer, empty when it has none.
QString versionOf(const dmr::fw::FirmwareVersionDictionary& versions, const char* key);

// Empty without exactly one USB link; nothing when the model is not in the
// version-family table.
std::optional<QString> fetchFirmWareVersionString(const QString& model);

}  // namespace FirmwareVersionText
