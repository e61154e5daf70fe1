/*
 * Turns a text key into the user's language. The UI language is matched to a table folder, that
 * folder's JSON table is taken from a cache shared by the process, and the key is looked up in it.
 * Each failure falls back a step: an unmatched language to English, a missing table or text to the
 * key itself, so a lookup always has something to return.
 */
#include "Dismora/core/LocalizedStrings.h"

#include "Dismora/core/AppResources.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>

#include <utility>

namespace {

// A table whose values are all texts; none, with "<path>: <reason>", when
// the file is no regular file of bounded size, no JSON object or holds a
// value that is no text.
std::optional<QMap<QString, QString>> parseTable(const QString& path, QString* error)
{
    QJsonObject object;
    if (!AppResources::readJsonObject(path, &object, error))
        return std::nullopt;
    QMap<QString, QString> texts;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) {
            *error = path + QStringLiteral(": \"") + it.key() + QStringLiteral("\" is not a text");
            return std::nullopt;
        }
        texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

// A table ships with the application and is parsed once per process; a
// missing or malformed one stays missing, said once. Kept by path, as a
// resource folder named in the environment gives other files.
std::optional<QMap<QString, QString>> cachedTable(const QString& languageCode, QString* error)
{
    static QMutex mutex;
    static QHash<QString, std::pair<std::optional<QMap<QString, QString>>, QString>> tables;
    const QString path = AppResources::lprojDir(languageCode) + QStringLiteral("/Localizable.json");
    // Held while the file is parsed as well, so two threads asking for the same table at once read
    // it once and warn at most once.
    QMutexLocker lock(&mutex);
    auto it = tables.constFind(path);
    if (it == tables.constEnd()) {
        QString reason;
        std::optional<QMap<QString, QString>> table = parseTable(path, &reason);
        // A file that does not exist brings no warning here; its reason is still cached and handed
        // to callers that pass error.
        if (!table && QFileInfo::exists(path))
            qWarning("strings table not read: %s", qPrintable(reason));
        // Failures are stored like tables, so a file that appears or is mended later is not picked
        // up until the process restarts.
        it = tables.insert(path, {std::move(table), reason});
    }
    if (error)
        *error = it->second;
    return it->first;
}

}  // namespace

std::optional<QMap<QString, QString>> LocalizedStrings::table(const QString& languageCode)
{
    // The code becomes part of a folder path, so an empty one, one with a slash or one such as
    // ".." is refused before it reaches the cache.
    if (languageCode.isEmpty() || languageCode.contains(QLatin1Char('/')) || languageCode.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return cachedTable(languageCode, nullptr);
}

bool LocalizedStrings::loadShipped(QString* error)
{
    // Fills the cache entry that later lookups in this language use.
    return cachedTable(tableCodeFor(uiLanguage()), error).has_value();
}

QString LocalizedStrings::uiLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    return languages.isEmpty() ? QStringLiteral("en") : languages.first();
}

QString LocalizedStrings::tableCodeFor(const QString& uiLanguage)
{
    if (QDir(AppResources::lprojDir(uiLanguage)).exists() && !uiLanguage.isEmpty())
        return uiLanguage;
    // "fr-CA" without a folder of its own becomes "fr" here, if that folder exists.
    const auto code = languageCodeFor(uiLanguage);
    if (code && QDir(AppResources::lprojDir(*code)).exists())
        return *code;
    // Returned without checking for the folder; if its table is missing too, lookups give back the
    // key.
    return QStringLiteral("en");
}

QString LocalizedStrings::localizedString(const QString& key)
{
    return localizedString(key, uiLanguage());
}

QString LocalizedStrings::localizedString(const QString& key, const QString& uiLanguage)
{
    const auto texts = table(tableCodeFor(uiLanguage));
    if (texts) {
        // A key with an empty text counts as missing, so the user sees the key and not a blank.
        const QString text = texts->value(key);
        if (!text.isEmpty())
            return text;
    }
    return key;
}

std::optional<QString> LocalizedStrings::languageCodeFor(const QString& identifier)
{
    static const struct {
        const char* code;
        const char* prefix;
    } kCodes[] = {{"en", "en-"},       {"de", "de-"},       {"es", "es-"},          {"fr", "fr-"},
                  {"it", "it-"},       {"ja", "ja-"},       {"ko", "ko-"},          {"nl", "nl-"},
                  {"pt-BR", "pt-BR"},  {"pt-PT", "pt-PT-"}, {"ru", "ru-"},          {"zh-Hans", "zh-Hans"},
                  {"zh-Hant", "zh-Hant"}, {"tr", "tr"}};
    // A whole code matches in any case, a prefix only in the case written: "PT-br" gives "pt-BR",
    // but "FR-ca" gives none. A bare "pt" matches neither Portuguese entry.
    for (const auto& c : kCodes) {
        if (identifier.compare(QLatin1String(c.code), Qt::CaseInsensitive) == 0
            || identifier.startsWith(QLatin1String(c.prefix), Qt::CaseSensitive))
            return QString::fromLatin1(c.code);
    }
    return std::nullopt;
}
