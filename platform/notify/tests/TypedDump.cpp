#include "platform/notify/tests/TypedDump.h"

#include <QStringList>

QString typedDump(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QLatin1Char('=') + typedDump(it.value());
        return QLatin1String("map{") + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& item : value.toList())
            parts << typedDump(item);
        return QLatin1String("list[") + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QStringList:
        return QLatin1String("strings[") + value.toStringList().join(QLatin1Char(',')) + QLatin1Char(']');
    case QMetaType::QByteArray:
        return QLatin1String("bytes:") + QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::QString:
        // One line per dump, so that a peer can print it.
        return QLatin1String("QString:") + value.toString().replace(QLatin1Char('\n'), QLatin1String("\\n"));
    case QMetaType::Double:
        return QLatin1String("double:") + QString::number(value.toDouble(), 'g', 17);
    default:
        return QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
    }
}

QVariantMap sampleUserInfo()
{
    return {
        {"MonitorID", QStringLiteral("724042646")},
        {"Command", 16},
        {"Value", QStringLiteral("Line one\n\"two\" é")},
        {"IsDDCCIFailed", true},
        {"off", false},
        {"ratio", 0.25},
        {"whole", 2.0},
        {"big", qlonglong(1) << 40},
        {"negative", -1},
        {"unsigned", 7u},
        {"bytes", QByteArray("\x00\xff\x10", 3)},
        {"strings", QStringList{"Quad", "off"}},
        {"list", QVariantList{1, QStringLiteral("two"), false, QVariantMap{{"k", 2.5}}}},
        {"dict", QVariantMap{{"nested", QVariantMap{{"deeper", QVariantList{true, 3}}}},
                             {"emptyList", QVariantList{}},
                             {"emptyMap", QVariantMap{}}}},
    };
}
