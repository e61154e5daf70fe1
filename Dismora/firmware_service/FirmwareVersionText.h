// The firmware version text of the current monitor for the command-line
// client: its parts' versions, in its model family's order, joined as
// "(a, b)", "(a, b, c)" or "(a, b, c, d)".
#pragma once

#include <QString>

#include <optional>

namespace FirmwareVersionText {

// Empty without exactly one USB link; nothing when the model is not in the
// version-family table.
std::optional<QString> fetchFirmWareVersionString(const QString& model);

}  // namespace FirmwareVersionText
