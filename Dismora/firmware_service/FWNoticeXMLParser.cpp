/*
 * Turns a release notice's XML into a map from language element name to that language's texts,
 * themselves keyed by element name. parseXMLFromURL() fetches the bytes and hands them to
 * parseXMLData(), whose loop gathers one language at a time in m_lResponseDict. The language's end
 * tag moves the gathered texts into m_dictionaryParsedData, from which the readers pick a language
 * by interface index.
 */
#include "Dismora/firmware_service/FWNoticeXMLParser.h"

#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/firmware_service/FirmwareHttp.h"

#include <QLoggingCategory>
#include <QStringList>
#include <QXmlStreamReader>

Q_LOGGING_CATEGORY(lcNotice, "dismora.fwnotice")

namespace {

// The position is the interface language index and the string is both the XML element name and the
// map key: index 3 gives "France". Reordering changes which language is shown, and renaming one
// loses it in history records already stored under the old key.
const QStringList& languageNames()
{
    static const QStringList names{QStringLiteral("English"),    QStringLiteral("German"),
                                   QStringLiteral("Spanish"),    QStringLiteral("France"),
                                   QStringLiteral("Italian"),    QStringLiteral("Japanese"),
                                   QStringLiteral("Korean"),     QStringLiteral("Dutch"),
                                   QStringLiteral("Portuguese"), QStringLiteral("Portuguese_Br"),
                                   QStringLiteral("Russian"),    QStringLiteral("Chinese_s"),
                                   QStringLiteral("Chinese_t")};
    return names;
}

bool isSkippedRun(const QString& text)
{
    // The comparison is with the whole run, so a line break inside a longer text is kept.
    static const QStringList breaks{QStringLiteral("\n"),   QStringLiteral("\r"),   QStringLiteral("\n\n"),
                                    QStringLiteral("\r\n"), QStringLiteral("\n\r"), QStringLiteral("\r\r")};
    return breaks.contains(text) || QString(text).remove(u' ').isEmpty();
}

}  // namespace

QString FWNoticeXMLParser::languageElementName(int index)
{
    // 12 is the last index of languageNames(), so this bound has to grow with the list.
    return languageNames().at(index >= 1 && index <= 12 ? index : 0);
}

bool FWNoticeXMLParser::isLanguageElementName(const QString& name)
{
    return languageNames().contains(name);
}

void FWNoticeXMLParser::reset()
{
    m_bIsParserError = false;
    m_bIsNewItemTagStarted = true;
    m_dictionaryParsedData.clear();
}

void FWNoticeXMLParser::parseXMLFromURL(const QString& url)
{
    // Cleared before the fetch, or a failed one would leave the previous notice readable as if it
    // belonged to this URL.
    reset();
    const FirmwareHttp::Result fetched = FirmwareHttp::get(QUrl(url), FirmwareHttp::kSmallFileTimeoutMs,
                                                           FirmwareHttp::kSmallFileLimit);
    if (!fetched.ok) {
        qCInfo(lcNotice, "release notice not read: %s", qPrintable(fetched.error));
        return;
    }
    parseXMLData(fetched.body);
}

void FWNoticeXMLParser::parseXMLData(const QByteArray& text)
{
    reset();
    QXmlStreamReader reader(text);
    qCInfo(lcNotice, "%s _> XML Parsing Started", "FWNoticeXMLParser");
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // A notice is a root, languages and their texts: one nested far
            // deeper is no notice, and reading on would cost memory per level.
            if (++depth > kMaxDepth) {
                // The break leaves only the switch; the raised error makes atEnd() true, which
                // ends the loop, and hasError() then reports it. The 65th nested start tag gets
                // here.
                reader.raiseError(QStringLiteral("the notice nests deeper than %1 levels").arg(kMaxDepth));
                break;
            }
            const QString name = reader.name().toString();
            m_currentElement = name;
            if (isLanguageElementName(name)) {
                m_lResponseDict.clear();
                m_haveLanguage = true;
            } else if (name == QLatin1String("item")) {
                // Tells characters() that the next text begins a new list entry and is not a
                // continuation.
                m_bIsNewItemTagStarted = true;
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            --depth;
            const QString name = reader.name().toString();
            if (isLanguageElementName(name))
                addNoticeDataForLanguage(name);
            else if (name == QLatin1String("item"))
                m_bIsNewItemTagStarted = false;
            break;
        }
        case QXmlStreamReader::Characters: characters(reader.text().toString()); break;
        default: break;
        }
    }
    // A language cut off by the error is not in the result, because only its end tag inserts it.
    if (reader.hasError()) {
        qCInfo(lcNotice, "%s _> File Parsing Error Encountered", "FWNoticeXMLParser");
        m_bIsParserError = true;
        return;
    }
    qCInfo(lcNotice, "%s _> File Parsing Completed", "FWNoticeXMLParser");
}

// A language that occurs twice keeps its last occurrence, as insert() replaces the earlier value.
void FWNoticeXMLParser::addNoticeDataForLanguage(const QString& name)
{
    m_dictionaryParsedData.insert(name, m_lResponseDict);
    m_lResponseDict.clear();
}

// Builds the change list as one string: items "Fix A" and "Fix B" give "-Fix A" and then "-Fix
// A\n-Fix B". The reader may deliver one element's text in several runs, so a further run within
// an item is appended without a new dash.
void FWNoticeXMLParser::characters(const QString& text)
{
    if (isSkippedRun(text)) {
        qCDebug(lcNotice, "%s _> Skip since [Newline/Carriage return] string encountered", "FWNoticeXMLParser");
        return;
    }
    // Text ahead of the first language element belongs to no language and is dropped.
    if (!m_haveLanguage)
        return;
    const bool item = m_currentElement == QLatin1String("item");
    const auto old = m_lResponseDict.constFind(m_currentElement);
    QString value;
    if (old != m_lResponseDict.constEnd()) {
        if (item && m_bIsNewItemTagStarted) {
            m_bIsNewItemTagStarted = false;
            value = old->toString() + QStringLiteral("\n-") + text;
        } else {
            value = old->toString() + text;
        }
    } else {
        if (item)
            m_bIsNewItemTagStarted = false;
        value = item ? QStringLiteral("-") + text : text;
    }
    m_lResponseDict.insert(m_currentElement, value);
}

// Takes the map as an argument because FWHistoryModel also uses it on stored notices. A language
// missing from the map gives an empty map, with no fallback to English.
QVariantMap FWNoticeXMLParser::noticeForLanguage(const QVariantMap& allLanguages, int languageIndex)
{
    return allLanguages.value(languageElementName(languageIndex)).toMap();
}

QVariantMap FWNoticeXMLParser::readCurrentLanguageNoticeData() const
{
    return noticeForLanguage(m_dictionaryParsedData, QVGenericHelper::appLanguageAtRuntime());
}
