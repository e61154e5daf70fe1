/*
 * Turns a tracker's bytes into a map from key to typed value in one forward pass over the XML.
 * File type and size are settled before parsing starts, a key's text is held until the value
 * element after it arrives, and malformed XML discards whatever was gathered.
 */
#include "DMRCLI/TrackerFile.h"

#include "util/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cstdio>

std::optional<QVariantMap> TrackerFile::read(const QString& path)
{
    std::string text;
    std::string reason;
    if (!dmr::readRegularFile(QFile::encodeName(path).toStdString(), kMaxBytes, &text, &reason)) {
        // A missing tracker is the normal case; anything else at its path is said.
        if (QFile::exists(path) || QFileInfo(path).isSymLink())
            std::fprintf(stderr, "%s %s; it is not read\n", qPrintable(path), reason.c_str());
        return std::nullopt;
    }
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist") || !xml.readNextStartElement()
        || xml.name() != QLatin1String("dict"))
        return std::nullopt;
    QVariantMap entries;
    QString key;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (name == QLatin1String("key")) {
            key = xml.readElementText();
            continue;
        }
        // The element's name is the value here. It must be skipped to its end tag, where
        // readElementText leaves the other branches; otherwise readNextStartElement would meet
        // that tag and end the loop early.
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            entries.insert(key, name == QLatin1String("true"));
            xml.skipCurrentElement();
        } else if (name == QLatin1String("integer")) {
            entries.insert(key, xml.readElementText().trimmed().toLongLong());
        } else if (name == QLatin1String("real")) {
            entries.insert(key, xml.readElementText().trimmed().toDouble());
        } else if (name == QLatin1String("string")) {
            entries.insert(key, xml.readElementText());
        } else {
            xml.skipCurrentElement();
        }
    }
    // The loop ends alike at the dictionary's end tag and at malformed input; this check tells
    // them apart.
    if (xml.hasError())
        return std::nullopt;
    return entries;
}
