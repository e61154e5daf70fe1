// What the page tests share: the user infos posted so far, and posts that
// print as their keys and values.
#pragma once

#include <QCoreApplication>
#include <QDebug>
#include <QList>
#include <QPair>
#include <QVariantMap>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QVariantMap& map, std::ostream* os)
{
    *os << QDebug::toString(map).toStdString();
}
QT_END_NAMESPACE

namespace dmrtest {

// The user infos of the recorded posts, in order; the record is emptied.
inline QList<QVariantMap> takeUserInfos(QList<QPair<QString, QVariantMap>>& posted)
{
    QCoreApplication::processEvents();
    QList<QVariantMap> out;
    for (const auto& p : posted)
        out.append(p.second);
    posted.clear();
    return out;
}

}  // namespace dmrtest
