// The processes a test's process started, found through /proc.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>

namespace dmrtest {

// The children of parent whose program name (as /proc shows it) is name.
inline QList<qint64> childrenNamed(qint64 parent, const QByteArray& name)
{
    QList<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (text.contains("(" + name + ")") && fields.size() > 1 && fields[1].toLongLong() == parent)
            out.append(pid);
    }
    return out;
}

// The arguments a running process was started with, its program left out.
inline QStringList argumentsOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QStringList args = QString::fromLocal8Bit(cmdline.readAll()).split(QLatin1Char('\0'), Qt::SkipEmptyParts);
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

}  // namespace dmrtest
