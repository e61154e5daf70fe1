/*
 * Stateless helpers for the main application, built around a few shared private functions. Text
 * measuring and button fonts both take their font from fontFor, so the size measured is the size
 * set. Property-list writing runs from saveFile through createFile to writePlist, which serialises
 * with xmlPlist and hands the bytes to AtomicFile. Translation goes through the strings tables
 * twice: a displayed text is traced back to its key in the UI language's table, and that key is
 * then read in the target language's table.
 */
#include "Dismora/core/QVGenericHelper.h"

#include "Dismora/core/AppResources.h"
#include "Dismora/core/LocalizedStrings.h"
#include "platform/notify/DelayedCall.h"
#include "shared/AtomicFile.h"
#include "shared/PlistValue.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcHelper, "dismora.helper")

namespace {

constexpr double kMinimumFontSize = 5.0;
constexpr double kButtonTextMargin = 20.0;

QFont fontFor(const QString& fontName, double fontSize)
{
    QFont font(fontName);
    font.setPointSizeF(fontSize);
    return font;
}

// JSON has no form for values such as dates, data or non-finite numbers.
bool hasJsonForm(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        // An empty container passes, so an empty dictionary still encodes as an empty JSON object.
        return std::all_of(map.begin(), map.end(), hasJsonForm);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        return std::all_of(list.begin(), list.end(), hasJsonForm);
    }
    case QMetaType::Double:
    case QMetaType::Float:
        // QJsonValue turns NaN and infinity into null, so they are refused here instead of
        // reaching the reader as a null.
        return std::isfinite(value.toDouble());
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Nullptr:
        return true;
    // An invalid QVariant lands here too: one unset value anywhere in the nesting makes the whole
    // dictionary unencodable, while an explicit nullptr is accepted.
    default:
        return false;
    }
}

QByteArray xmlPlist(const QVariant& object)
{
    plist_t node = PlistValue::toNode(object);
    if (!node)
        return {};
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    // QByteArray copies the text, so both the buffer allocated by libplist and the node tree can
    // be released before returning.
    QByteArray bytes(xml, static_cast<qsizetype>(length));
    std::free(xml);
    plist_free(node);
    return bytes;
}

bool writePlist(const QString& path, const QVariant& object)
{
    const QByteArray xml = xmlPlist(object);
    // An object without XML ends here, before AtomicFile is involved, so the contents on disk stay
    // as they were.
    if (xml.isEmpty())
        return false;
    AtomicFile file(path);
    if (file.lock() && file.replace(xml))
        return true;
    qCWarning(lcHelper, "%s is not written: %s", qPrintable(path), qPrintable(file.lastError()));
    return false;
}

}  // namespace

int QVGenericHelper::appLanguageAtRuntime()
{
    return languageIndexFor(LocalizedStrings::uiLanguage());
}

int QVGenericHelper::languageIndexFor(const QString& uiLanguage)
{
    // pt-BR before pt, so that Brazilian Portuguese is told apart.
    static const struct {
        const char* code;
        int index;
    } kCodes[] = {{"de", 1}, {"es", 2}, {"fr", 3}, {"it", 4}, {"ja", 5},       {"ko", 6},       {"nl", 7},
                  {"pt-BR", 9}, {"pt", 8}, {"ru", 10}, {"zh-Hans", 11}, {"zh-Hant", 12}};
    // The first code found anywhere inside the identifier wins: "pt-PT" misses "pt-BR" and gives
    // 8, "zh-Hans-CN" gives 11, and an identifier with none of the codes falls back to 0.
    for (const auto& c : kCodes) {
        if (uiLanguage.contains(QLatin1String(c.code), Qt::CaseSensitive))
            return c.index;
    }
    return 0;
}

void QVGenericHelper::delayCallback(std::function<void()> block, double seconds)
{
    if (!block)
        return;
    // Fractions of a millisecond are dropped and negative times become zero: 0.0015 seconds is
    // 1500000 nanoseconds, which divides down to 1 ms.
    const auto nanoseconds = static_cast<qint64>(seconds * 1000000000.0);
    dmr::DelayedCall::onMainLoop(static_cast<int>(qMax<qint64>(0, nanoseconds / 1000000)), std::move(block));
}

double QVGenericHelper::findHeightForText(const QString& text, const QString& fontName, double fontSize)
{
    const QFontMetricsF metrics(fontFor(fontName, fontSize));
    // No wrap flag is given, so only line breaks in the text add lines to the height; the huge
    // rectangle merely keeps the layout from being confined.
    return metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::TextExpandTabs, text).height();
}

double QVGenericHelper::findWidthForText(const QString& text, const QString& fontName, double fontSize)
{
    const QFontMetricsF metrics(fontFor(fontName, fontSize));
    // Unlike the height, the width is taken with line breaks treated as spaces, as one line.
    return metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::TextSingleLine | Qt::TextExpandTabs, text).width();
}

double QVGenericHelper::shrunkFontSize(double defaultFontSize, double buttonWidth,
                                       const std::function<double(double)>& textWidthAt)
{
    double size = defaultFontSize;
    if (size <= kMinimumFontSize)
        return kMinimumFontSize;
    // With a default of 13 and a button 100 wide, widths of 90, 82 and 76 at sizes 13, 12 and 11
    // give 110, 102 and 96 with the margin, so 11 is returned. A default at or below the minimum
    // is answered with the minimum without measuring.
    while (textWidthAt(size) + kButtonTextMargin > buttonWidth) {
        size -= 1.0;
        if (size <= kMinimumFontSize)
            return kMinimumFontSize;
    }
    return size;
}

void QVGenericHelper::updateButtonFont(QAbstractButton* button, const QString& text, const QString& fontName,
                                       double defaultFontSize)
{
    // Without a button the width counts as 0, the margin alone is too wide, and the search runs
    // down to the minimum; the result is then not applied.
    const double buttonWidth = button ? button->width() : 0.0;
    const double size = shrunkFontSize(defaultFontSize, buttonWidth, [&](double fontSize) {
        return findWidthForText(text, fontName, fontSize);
    });
    if (button)
        button->setFont(fontFor(fontName, size));
}

QString QVGenericHelper::generateDateFromMilliSecond(qint64 seconds)
{
    return generateDateFromMilliSecond(seconds, QLocale::system(), QTimeZone::systemTimeZone());
}

QString QVGenericHelper::generateDateFromMilliSecond(qint64 seconds, const QLocale& locale, const QTimeZone& zone)
{
    // The zone fixes the wall-clock time and the locale only the wording: 0 seconds in UTC with US
    // English reads "1970.01.01 12:00 AM".
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(seconds, zone);
    // A 12-hour clock beside the day period ("03:09 PM", never "15:09 PM").
    // "Ap" keeps the locale's own day-period text ("pm" in British English);
    // "AP" would force it to capitals.
    return locale.toString(instant, QStringLiteral("yyyy.MM.dd hh:mm Ap"));
}

std::optional<QString> QVGenericHelper::encodeDictionaryToJSON(const QVariantMap& dictionary)
{
    // Checked before converting, because the Qt conversion reports no error for a value it has to
    // replace.
    if (!hasJsonForm(dictionary))
        return std::nullopt;
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(dictionary)).toJson(QJsonDocument::Compact));
}

bool QVGenericHelper::isKeyExistsInDictionary(const QVariantMap& dictionary, const QString& key)
{
    return dictionary.contains(key);
}

QString QVGenericHelper::expandTilde(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // The slash is kept by mid(1), so with the home folder /home/u the path "~/a" becomes
    // "/home/u/a". Forms such as "~name/a" are returned unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool QVGenericHelper::isFileExists(const QString& path)
{
    return QFileInfo::exists(expandTilde(path));
}

void QVGenericHelper::createFile(const QString& pathToFolder, const QString& filePath)
{
    const QString folder = expandTilde(pathToFolder);
    const QString file = expandTilde(filePath);
    // Taken before mkpath, since afterwards the folder would exist in either case; the result line
    // at the end is logged only when the folder was new.
    const bool folderExisted = QDir(folder).exists();
    if (!folderExisted && !QDir().mkpath(folder)) {
        qCWarning(lcHelper, "Error: Create folder failed %s", qPrintable(folder));
        return;
    }
    // An existing file is left alone, which lets saveFile call this each time without first
    // emptying the old contents.
    if (QFileInfo::exists(file))
        return;
    const bool written = writePlist(file, QVariantMap());
    if (!folderExisted)
        qCInfo(lcHelper, "isWritten = %d", written ? 1 : 0);
}

void QVGenericHelper::saveFile(const QVariant& object, const QString& pathToFolder, const QString& filePath)
{
    // The old contents are replaced in one rename instead of being removed
    // first, so that a reader (the command-line client reads the trackers)
    // never finds the file missing or half-written.
    createFile(pathToFolder, filePath);
    const bool written = writePlist(expandTilde(filePath), object);
    qCInfo(lcHelper, "isWritten = %d", written ? 1 : 0);
}

std::optional<QString> QVGenericHelper::findLanguageCodeFor(const QString& identifier)
{
    return LocalizedStrings::languageCodeFor(identifier);
}

std::optional<QString> QVGenericHelper::findLocalizationKeyByValue(const QString& value, const QString& language)
{
    return findLocalizationKeyByValue(value, language, LocalizedStrings::uiLanguage());
}

std::optional<QString> QVGenericHelper::findLocalizationKeyByValue(const QString& value, const QString&,
                                                                   const QString& uiLanguage)
{
    // The table the displayed texts came from: the UI language's own, its
    // code's, or English when the application has no table for it.
    const auto texts = LocalizedStrings::table(LocalizedStrings::tableCodeFor(uiLanguage));
    if (!texts)
        return std::nullopt;
    // The table is indexed by key, so finding a text means scanning its values. The match is
    // exact, and if several keys share a text, the first in iteration order is returned.
    for (auto it = texts->begin(); it != texts->end(); ++it) {
        if (it.value() == value)
            return it.key();
    }
    return std::nullopt;
}

QString QVGenericHelper::readLocalizedStringInLaunguage(const QString& languageCode, const QString& value,
                                                        const QString& comment)
{
    return readLocalizedStringInLaunguage(languageCode, value, comment, LocalizedStrings::uiLanguage());
}

QString QVGenericHelper::readLocalizedStringInLaunguage(const QString& languageCode, const QString& value,
                                                        const QString& comment, const QString& uiLanguage)
{
    const auto key = findLocalizationKeyByValue(value, languageCode, uiLanguage);
    const auto texts = LocalizedStrings::table(languageCode);
    // A target language without a table gives the empty text even when a default was passed; the
    // default only covers a missing key. For example, if "Aus" is the German text of "Off", a
    // German UI asking for French gets the French table's entry for "Off".
    if (!texts)
        return QString();
    if (!key)
        return comment;
    const auto it = texts->constFind(*key);
    if (it != texts->constEnd())
        return it.value();
    return comment.isEmpty() ? *key : comment;
}
