#include "DMRCLI/TrackerFile.h"

#include <QFile>
#include <QXmlStreamReader>

std::optional<QVariantMap> TrackerFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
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
    if (xml.hasError())
        return std::nullopt;
    return entries;
}
