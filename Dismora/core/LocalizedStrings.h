#pragma once

#include <QMap>
#include <QString>

#include <optional>

// The application's strings tables, one per language folder, from keys to the
// texts the user sees.
class LocalizedStrings {
public:
    // None when the language has no table, or its file is no regular file of
    // bounded size, no JSON object or holds a value that is no text (said once).
    static std::optional<QMap<QString, QString>> table(const QString& languageCode);
    // Reads the table of the UI language at start-up; false with
    // "<path>: <reason>" when it cannot be used.
    static bool loadShipped(QString* error);
    // The first of the user's preferred languages, such as "fr-CA".
    static QString uiLanguage();
    // The table folder that serves a UI language: its own when there is one,
    // else the code languageCodeFor gives, else English.
    // The strings folder of a language identifier, or none.
    static std::optional<QString> languageCodeFor(const QString& identifier);
    static QString tableCodeFor(const QString& uiLanguage);
    // The text of key in the UI language; the key itself when no table has it.
    static QString localizedString(const QString& key);
    static QString localizedString(const QString& key, const QString& uiLanguage);
};
