#pragma once

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

class QAbstractButton;

// Small class-level helpers of the main application: the UI-language index,
// delayed work on the main loop, text measuring and button-font shrinking,
// date texts, JSON replies, small property-list files, and translation of a
// displayed text into another language through the strings tables.
class QVGenericHelper {
public:
    // 0 English, 1 German, 2 Spanish, 3 French, 4 Italian, 5 Japanese,
    // 6 Korean, 7 Dutch, 8 Portuguese, 9 Brazilian Portuguese, 10 Russian,
    // 11 simplified Chinese, 12 traditional Chinese.
    static int appLanguageAtRuntime();
    static int languageIndexFor(const QString& uiLanguage);

    // Runs the block once on the main loop after the given time; no block: nothing runs.
    static void delayCallback(std::function<void()> block, double seconds);

    static double findHeightForText(const QString& text, const QString& fontName, double fontSize);
    static double findWidthForText(const QString& text, const QString& fontName, double fontSize);
    // Sets the button's font to the named font, shrunk point by point (not
    // below 5) until the text plus a margin fits the button.
    static void updateButtonFont(QAbstractButton* button, const QString& text, const QString& fontName,
                                 double defaultFontSize);
    // The size updateButtonFont chooses, for a width measure at a given size.
    static double shrunkFontSize(double defaultFontSize, double buttonWidth,
                                 const std::function<double(double fontSize)>& textWidthAt);

    // "yyyy.MM.dd HH:mm" and the day period of an instant given in whole
    // seconds since 1970 (the name keeps the firmware history's key).
    static QString generateDateFromMilliSecond(qint64 seconds);
    static QString generateDateFromMilliSecond(qint64 seconds, const QLocale& locale, const QTimeZone& zone);

    // Compact JSON text; none when something in the dictionary has no JSON form.
    static std::optional<QString> encodeDictionaryToJSON(const QVariantMap& dictionary);
    static bool isKeyExistsInDictionary(const QVariantMap& dictionary, const QString& key);
    static bool isFileExists(const QString& path);
    static QString expandTilde(const QString& path);

    // Replaces the file with the property-list object as XML. The new contents
    // replace the old in one rename, so a reader never sees a part of either.
    static void saveFile(const QVariant& object, const QString& pathToFolder, const QString& filePath);
    // Makes sure the folder and a property-list file (an empty dictionary) exist.
    static void createFile(const QString& pathToFolder, const QString& filePath);

    // The displayed text (in the UI language) translated into the language:
    // its key's text there; the default text (or else the key) when that table
    // lacks the key; the default text (or else the empty text) when no key
    // has the displayed text.
    static QString readLocalizedStringInLaunguage(const QString& languageCode, const QString& value,
                                                  const QString& comment);
    static QString readLocalizedStringInLaunguage(const QString& languageCode, const QString& value,
                                                  const QString& comment, const QString& uiLanguage);
    // The key whose text in the UI language's table is the displayed text.
    static std::optional<QString> findLocalizationKeyByValue(const QString& value, const QString& language);
    static std::optional<QString> findLocalizationKeyByValue(const QString& value, const QString& language,
                                                             const QString& uiLanguage);
    // The strings folder of a language identifier, or none.
    static std::optional<QString> findLanguageCodeFor(const QString& identifier);
};
