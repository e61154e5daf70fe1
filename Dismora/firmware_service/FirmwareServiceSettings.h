// The firmware service's settings, read from the application's settings file
// each time they are needed: the update server's base URL and the two key
// tails from which the package passwords are made. The tails are secrets:
// they are never logged, shown or put on a command line.
#pragma once

#include <QString>
#include <QUrl>

namespace FirmwareServiceSettings {

// "FirmwareUpdateServer" in the settings, else $DISMORA_UPDATE_SERVER (set by
// scripts/run for the virtual world's server), else the maker's server.
QUrl updateServer();

// The password of a model's packages, empty when the model has no key row or
// the settings hold no tail for it.
QString packagePassword(const QString& model);

}  // namespace FirmwareServiceSettings
