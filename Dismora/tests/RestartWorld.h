// What the runs of the application around a restart share: the world's
// installed applications and the application positions the user chose
// before the restart.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QVariantList>

namespace dmrtest {

// The applications of the world, as their desktop entries name them.
inline const char* const kEditor = "org.gnome.TextEditor";
inline const char* const kBrowser = "firefox-esr";
inline const char* const kTerminal = "org.gnome.Terminal";

inline nlohmann::json installedApplications()
{
    return {{{"bundleIdentifier", kEditor}, {"displayName", "Text Editor"}},
            {{"bundleIdentifier", kBrowser}, {"displayName", "Firefox ESR"}},
            {{"bundleIdentifier", kTerminal}, {"displayName", "Terminal"}}};
}

// The first monitor's list of applications for its regions, as the list
// editor stores it.
inline QVariantList positionEditList()
{
    return {QVariantList{"Text Editor", kEditor, 11}, QVariantList{"Firefox ESR", kBrowser, 11},
            QVariantList{"Terminal", kTerminal, 11}};
}

// The first monitor's four regions as the user filled them: the browser,
// the editor, nothing, the terminal.
inline const QString kKeptPositions = QStringLiteral("firefox-esr#$#org.gnome.TextEditor#$#None#$#org.gnome.Terminal");

}  // namespace dmrtest
