// Fuzzes the release notice parser: any text ends in a result whose entries
// are all language notices of known languages, errors or not.
#include <cstdint>
#include <cstdlib>

#include <QLoggingCategory>

#include "Dismora/firmware_service/FWNoticeXMLParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FWNoticeXMLParser parser;
    parser.parseXMLData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QVariantMap all = parser.readAllLanguageNotice();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (!FWNoticeXMLParser::isLanguageElementName(it.key()) || it.value().typeId() != QMetaType::QVariantMap)
            std::abort();
        const QString item = it.value().toMap().value(QStringLiteral("item")).toString();
        if (!item.isEmpty() && !item.startsWith(u'-'))
            std::abort();
    }
    for (int index = -1; index < 14; ++index)
        FWNoticeXMLParser::noticeForLanguage(all, index);
    return 0;
}
