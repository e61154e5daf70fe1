/*
 * Turns QVariant trees into libplist nodes and back, recursing once per nesting level in each
 * direction. toNode checks the depth and hands over to nodeOf, which builds scalars itself and
 * passes containers to arrayNode and dictNode; these call nodeOf again for their members. A null
 * node means refusal and travels all the way up, so one member without a property-list form
 * discards the whole tree. fromNode only reads its node and does not free it.
 */
#include "shared/PlistValue.h"

#include "shared/PlistGuard.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime& referenceDate()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

plist_t dateNode(const QDateTime& when)
{
    if (!when.isValid())
        return nullptr;
    // Splits the distance into seconds rounded down and a remainder of 0 to 999 ms, because C++
    // division rounds towards zero. For 1.5 s before the reference date, ms is -1500; the division
    // gives -1 and -500, and the correction makes that -2 s and 500000 microseconds.
    const qint64 ms = referenceDate().msecsTo(when);
    qint64 sec = ms / 1000;
    qint64 msRest = ms % 1000;
    if (msRest < 0) {
        --sec;
        msRest += 1000;
    }
    // The node takes 32-bit seconds, so dates more than about 68 years from 2001 are refused; the
    // cast below would otherwise wrap to another date.
    if (sec < std::numeric_limits<std::int32_t>::min() || sec > std::numeric_limits<std::int32_t>::max())
        return nullptr;
    return plist_new_date(static_cast<std::int32_t>(sec), static_cast<std::int32_t>(msRest * 1000));
}

plist_t nodeOf(const QVariant& value);

plist_t arrayNode(const QVariantList& items)
{
    plist_t array = plist_new_array();
    for (const QVariant& item : items) {
        plist_t node = nodeOf(item);
        if (!node) {
            // The array owns the nodes appended so far, so freeing it releases them too.
            plist_free(array);
            return nullptr;
        }
        plist_array_append_item(array, node);
    }
    return array;
}

// One body serves QVariantMap and QVariantHash, whose iterators both offer key() and value().
// Ownership and refusal work as in arrayNode.
template <typename Map>
plist_t dictNode(const Map& entries)
{
    plist_t dict = plist_new_dict();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        plist_t node = nodeOf(it.value());
        if (!node) {
            plist_free(dict);
            return nullptr;
        }
        plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
    }
    return dict;
}

plist_t nodeOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UShort:
    case QMetaType::UInt:
        // A -1 goes in as 18446744073709551615; fromNode finds it equal to a node built by the
        // same call and gives -1 back.
        return plist_new_uint(static_cast<std::uint64_t>(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The file format's integers are signed 64-bit.
        if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return nullptr;
        return plist_new_uint(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime:
        return dateNode(value.toDateTime());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<std::uint64_t>(bytes.size()));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return arrayNode(value.toList());
    case QMetaType::QVariantMap:
        return dictNode(value.toMap());
    case QMetaType::QVariantHash:
        return dictNode(value.toHash());
    default:
        return nullptr;
    }
}

}  // namespace

plist_t PlistValue::toNode(const QVariant& value)
{
    // Measured before the recursive conversion, and once at the top only.
    if (PlistGuard::valueDepth(value) > PlistGuard::kMaxDepth)
        return nullptr;
    return nodeOf(value);
}

QVariant PlistValue::fromNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        const QString result = QString::fromUtf8(text ? text : "");
        std::free(text);
        return result;
    }
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b != 0);
    }
    case PLIST_UINT: {
        std::uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // 18446744073709551615 and -1 come back as the same 64 bits; only the
        // node knows which the file wrote. A value above the signed range
        // stays unsigned, which toNode refuses, rather than turn into -1.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            // Built by the call that nodeOf uses for signed values. plist_compare_node_value
            // answers nonzero for equal nodes, so 0 marks a node that holds a true unsigned value.
            plist_t asSigned = plist_new_uint(v);
            const bool above = plist_compare_node_value(node, asSigned) == 0;
            plist_free(asSigned);
            if (above)
                return static_cast<qulonglong>(v);
        }
        return static_cast<qlonglong>(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_DATE: {
        std::int32_t sec = 0;
        std::int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The seconds are widened before the multiplication because 2147483647 * 1000 does not fit
        // 32 bits. Microseconds are cut to milliseconds: 500999 becomes 500.
        return referenceDate().addMSecs(static_cast<qint64>(sec) * 1000 + usec / 1000);
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray result(bytes, static_cast<qsizetype>(length));
        std::free(bytes);
        return result;
    }
    case PLIST_ARRAY: {
        QVariantList items;
        const std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i)
            items.append(fromNode(plist_array_get_item(node, i)));
        return items;
    }
    case PLIST_DICT: {
        QVariantMap entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        char* key = nullptr;
        plist_t item = nullptr;
        // Each step hands out a key copy to free and an item that still belongs to the dictionary;
        // a null item ends the loop. Resetting key keeps the free after the loop from releasing
        // the last key twice.
        for (plist_dict_next_item(node, it, &key, &item); item; plist_dict_next_item(node, it, &key, &item)) {
            entries.insert(QString::fromUtf8(key ? key : ""), fromNode(item));
            std::free(key);
            key = nullptr;
        }
        std::free(key);
        std::free(it);
        return entries;
    }
    default:
        return {};
    }
}
