// The release notice beside a firmware package: a small XML text that gives,
// in up to 13 languages, the firmware's version, release date, description
// and list of changes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class FWNoticeXMLParser {
public:
    // Levels of elements a notice may nest; deeper is a parse error.
    static constexpr int kMaxDepth = 64;

    // The language element of a user-interface language index; indexes
    // outside 1..12 pick "English".
    static QString languageElementName(int index);
    static bool isLanguageElementName(const QString& name);

    // Fetches the notice at url (through the firmware service's HTTP client,
    // so off the interface thread) and parses it. A notice that cannot be
    // fetched leaves an empty result and no error.
    void parseXMLFromURL(const QString& url);
    // Parses a notice text; a malformed one sets the error flag and keeps
    // the languages completed before the error.
    void parseXMLData(const QByteArray& text);

    bool readIsParserError() const { return m_bIsParserError; }
    QVariantMap readAllLanguageNotice() const { return m_dictionaryParsedData; }
    // The notice of the current user-interface language, or an empty map.
    QVariantMap readCurrentLanguageNoticeData() const;
    static QVariantMap noticeForLanguage(const QVariantMap& allLanguages, int languageIndex);

private:
    void reset();
    void addNoticeDataForLanguage(const QString& name);
    void characters(const QString& text);

    QVariantMap m_lResponseDict;
    bool m_haveLanguage = false;
    QString m_currentElement;
    QVariantMap m_dictionaryParsedData;
    bool m_bIsParserError = false;
    bool m_bIsNewItemTagStarted = false;
};
