#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace dmr {

// The userInfo dictionary on the session bus. It travels as a{sv}; inside the
// variants each value keeps its D-Bus type: QString s, bool b, int i, uint u,
// qlonglong x, qulonglong t, short n, ushort q, uchar y, double d,
// QByteArray ay, QStringList as, QVariantList av, QVariantMap a{sv}. The
// receiving side turns every value back into the same Qt type, so nested
// dictionaries and lists and the difference between bool, int and double
// survive the trip. Other types (dates, null values, ...) have no wire form.
class DBusUserInfo {
public:
    // False, with the path of the first offending value, when something in
    // userInfo has no wire form.
    static bool canEncode(const QVariantMap& userInfo, QString* problem = nullptr);
    // A received a{sv} argument (as QtDBus hands it over) back to a QVariantMap.
    static QVariantMap decode(const QVariant& argument);
};

}  // namespace dmr
