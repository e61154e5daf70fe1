/*
 * Checks a userInfo dictionary before it is posted and rebuilds one from what QtDBus delivers. The
 * check walks nested lists and maps and stops at the first value it cannot accept. Decoding is a
 * mutual recursion: decodeValue peels wrappers off a value, and decodeArgument reads a container
 * element by element, handing each element back to decodeValue.
 */
#include "platform/notify/DBusUserInfo.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QStringList>
#include <QVariantList>

namespace dmr {
namespace {

// Builds the path on the way down, so a bad third element of the list under "ids" is reported as
// userInfo.ids[2]. Empty lists and maps pass, since there is nothing in them to refuse.
bool canEncodeValue(const QVariant& value, const QString& path, QString* problem)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList items = value.toList();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!canEncodeValue(items[i], path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), problem))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap entries = value.toMap();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (!canEncodeValue(it.value(), path + QLatin1Char('.') + it.key(), problem))
                return false;
        }
        return true;
    }
    default:
        // The two-argument arg() fills both places in one pass, so a "%2" inside a map key stays
        // as it is.
        if (problem)
            *problem = QStringLiteral("%1 has type %2, which has no D-Bus form")
                           .arg(path, QString::fromLatin1(value.isValid() ? value.typeName() : "invalid"));
        return false;
    }
}

QVariant decodeValue(const QVariant& value);

QVariant decodeArgument(const QDBusArgument& argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap entries;
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            // Each asVariant() advances the reader, so the key must be read in a statement of its
            // own before the value.
            const QVariant key = decodeValue(argument.asVariant());
            const QVariant item = decodeValue(argument.asVariant());
            argument.endMapEntry();
            entries.insert(key.toString(), item);
        }
        argument.endMap();
        return entries;
    }
    case QDBusArgument::ArrayType: {
        QVariantList items;
        argument.beginArray();
        while (!argument.atEnd())
            items.append(decodeValue(argument.asVariant()));
        argument.endArray();
        return items;
    }
    // No type that canEncodeValue accepts travels as a structure; one from another sender becomes
    // a list of its fields.
    case QDBusArgument::StructureType: {
        QVariantList fields;
        argument.beginStructure();
        while (!argument.atEnd())
            fields.append(decodeValue(argument.asVariant()));
        argument.endStructure();
        return fields;
    }
    default:
        return decodeValue(argument.asVariant());
    }
}

QVariant decodeValue(const QVariant& value)
{
    // Values of an a{sv} or av come wrapped in a QDBusVariant; the recursion also unwraps a
    // variant inside a variant.
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return decodeValue(value.value<QDBusVariant>().variant());
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return decodeArgument(value.value<QDBusArgument>());
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QDBusSignature>())
        return value.value<QDBusSignature>().signature();
    return value;
}

}  // namespace

bool DBusUserInfo::canEncode(const QVariantMap& userInfo, QString* problem)
{
    return canEncodeValue(userInfo, QStringLiteral("userInfo"), problem);
}

QVariantMap DBusUserInfo::decode(const QVariant& argument)
{
    // toMap() gives an empty map when the argument decodes to something other than a dictionary.
    return decodeValue(argument).toMap();
}

}  // namespace dmr
