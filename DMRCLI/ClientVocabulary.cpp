/*
 * Turns a message code into the sentence the tool prints, by comparing it with a fixed table of
 * code and text pairs from the top down. CommandEngine also calls it with a code of its own when
 * the re-init tracker stops a run.
 */
#include "DMRCLI/ClientVocabulary.h"

#include <utility>

QString ClientVocabulary::errorTextFor(const QString& code)
{
    static const std::pair<const char*, const char*> table[] = {
        {"JSON_KEY_CMD_NOT_SUPPORTED", "No supported command found."},
        {"MESSAGE_APP_INITIALIZING", "Dismora re-init operation is in progress."},
        {"MESSAGE_FW_UPDATE_IN_PROGRESS", "Monitor software update is in progress."},
        {"JSON_KEY_MESSAGE_ONLY_ONE_INSTANCE",
         "Only one instance of command line interface is allowed. Please wait until the current execution is "
         "completed."},
        {"MESSAGE_ALREADY_CONNECTED", "Application is already launched."},
        {"JSON_KEY_NO_SUPPORTED_MONITOR", "There is no supported monitor."},
        {"JSON_KEY_INVALID_OPTION", "Option value is invalid."},
        {"JSON_KEY_MESSAGE_APP_MIRRORMODE_ON", "Clone mode detected. Please use extended mode of display setting."},
        {"JSON_KEY_NO_USB_TO_MONITOR", "The USB cable is not connected."},
        {"JSON_KEY_CAN_NOT_SET_VALUE",
         "The monitor value cannot be changed. Current monitor setting will not allowed to change this command."},
        {"JSON_KEY_FW_STATUS_MORE_MONITOR", "More than 1 monitors are connected."},
    };
    // The comparison is exact and case-sensitive, and the first equal key wins.
    for (const auto& [key, text] : table) {
        if (code == QLatin1String(key))
            return QString::fromUtf8(text);
    }
    // A code outside the table gets the same sentence as JSON_KEY_CMD_NOT_SUPPORTED, so the caller
    // cannot tell the two apart.
    return noSupportedCommand();
}
