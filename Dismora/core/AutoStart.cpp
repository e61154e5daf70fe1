/*
 * Keeps the application's login entry, a .desktop file in the autostart folder: finds it, writes
 * it and removes it. The calls that take no folder fill in the real one and the running binary's
 * path, then hand over to those that do. An entry is matched by the program its Exec line starts,
 * not by its file name, so a lookup runs through readEntry(), execProgram() and isEntryOf(). No
 * state is kept between calls; the folder is read afresh.
 */
#include "Dismora/core/AutoStart.h"

#include "platform/core/Paths.h"
#include "util/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cstdint>

Q_LOGGING_CATEGORY(lcAutoStart, "dismora.autostart")

namespace {

const QString kAppName = QStringLiteral("Dismora");

// One file's identifying values; name and exec stay empty when the file cannot be read or lacks
// the key.
struct DesktopEntry {
    QString path;
    QString name;
    QString exec;
};

// The keys of the [Desktop Entry] group that identify an entry.
DesktopEntry readEntry(const QString& path)
{
    // The user's folder: a FIFO or device put there reads as an empty entry.
    const std::uint64_t kMaxBytes = 1 << 20;
    DesktopEntry entry{path, QString(), QString()};
    std::string text;
    std::string reason;
    if (!dmr::readRegularFile(QFile::encodeName(path).toStdString(), kMaxBytes, &text, &reason))
        return entry;
    // Keys count only under the main header, so the Exec of a [Desktop Action ...] group cannot
    // replace the entry's own. If a key is repeated there, the last value wins.
    bool inMainGroup = false;
    const QByteArray bytes = QByteArray::fromStdString(text);
    QTextStream in(bytes);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // Splitting at the first '=' keeps later ones in the value: "Exec=app --mode=1" gives "app
        // --mode=1".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Exec"))
            entry.exec = value;
    }
    return entry;
}

QList<DesktopEntry> entries(const QString& autostartDir)
{
    QList<DesktopEntry> list;
    const QDir dir(autostartDir);
    for (const QString& file : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name))
        list.append(readEntry(dir.filePath(file)));
    return list;
}

bool isEntryOf(const DesktopEntry& entry, const QString& binaryPath)
{
    // An entry without a program matches no binary. The comparison is on cleaned text, so
    // /opt/a/../b equals /opt/b, but symbolic links are not resolved.
    const QString program = AutoStart::execProgram(entry.exec);
    return !program.isEmpty() && QDir::cleanPath(program) == QDir::cleanPath(binaryPath);
}

// Inside double quotes the desktop-entry format escapes ", `, $ and \.
QString quotedExec(const QString& binaryPath)
{
    QString quoted;
    for (const QChar c : binaryPath) {
        // A path /opt/a$b is written as "/opt/a\$b"; execProgram() drops the backslash again,
        // which lets isEntryOf() recognise the entry later.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A file name of our own: Dismora.desktop unless another program's entry has it.
QString entryFileFor(const QString& autostartDir, const QString& binaryPath)
{
    const QDir dir(autostartDir);
    // Tries Dismora.desktop, Dismora-1.desktop and so on, up to the first name that is free or
    // already starts this binary. Enabling twice in an unchanged folder therefore rewrites the
    // same file. An existing file that cannot be read has no program and is stepped over.
    for (int n = 0;; ++n) {
        const QString name = n == 0 ? kAppName + QStringLiteral(".desktop")
                                    : QStringLiteral("%1-%2.desktop").arg(kAppName).arg(n);
        const QString path = dir.filePath(name);
        if (!QFileInfo::exists(path) || isEntryOf(readEntry(path), binaryPath))
            return path;
    }
}

}  // namespace

// Returns the first word of an Exec line without its arguments, or an empty string for a blank
// line. A quoted word may contain spaces; if its closing quote is missing, the rest of the line is
// taken.
QString AutoStart::execProgram(const QString& execLine)
{
    QString program;
    int i = 0;
    while (i < execLine.size() && execLine[i].isSpace())
        ++i;
    if (i < execLine.size() && execLine[i] == QLatin1Char('"')) {
        for (++i; i < execLine.size() && execLine[i] != QLatin1Char('"'); ++i) {
            // Skipping the backslash takes the next character literally, so an escaped quote does
            // not end the word.
            if (execLine[i] == QLatin1Char('\\') && i + 1 < execLine.size())
                ++i;
            program += execLine[i];
        }
        return program;
    }
    while (i < execLine.size() && !execLine[i].isSpace())
        program += execLine[i++];
    return program;
}

QString AutoStart::applicationPath()
{
    return QCoreApplication::applicationFilePath();
}

QString AutoStart::autostartDir()
{
    return QString::fromStdString(dmr::Paths::autostartDir());
}

bool AutoStart::isLoginItemExists()
{
    return loginItemExists(autostartDir(), applicationPath());
}

void AutoStart::onAutoStartToggleButtonPressed(bool on)
{
    if (on)
        enableLoginItem(autostartDir(), applicationPath());
    else
        disableLoginItem(autostartDir(), applicationPath());
}

void AutoStart::enableLoginItem(const QString& autostartDir, const QString& binaryPath)
{
    if (!QDir().mkpath(autostartDir)) {
        qCWarning(lcAutoStart) << "cannot create the autostart folder" << autostartDir;
        return;
    }
    // The two-argument arg() fills both places in one pass, so a "%1" inside the binary's path is
    // left as it is.
    const QString contents = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(kAppName, quotedExec(binaryPath));
    // QSaveFile replaces the target only in commit(), so a failed write leaves an earlier entry
    // intact.
    QSaveFile file(entryFileFor(autostartDir, binaryPath));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents.toUtf8()) < 0 || !file.commit())
        qCWarning(lcAutoStart) << "cannot write the autostart entry in" << autostartDir;
}

void AutoStart::disableLoginItem(const QString& autostartDir, const QString& binaryPath)
{
    // The first pass removes entries that start this binary, whatever their Name;
    // removeLoginItem() then takes those that carry the application's name. entries() returns a
    // finished list, so deleting files does not disturb the loop.
    for (const DesktopEntry& entry : entries(autostartDir)) {
        if (isEntryOf(entry, binaryPath) && !QFile::remove(entry.path))
            qCWarning(lcAutoStart) << "cannot remove" << entry.path;
    }
    removeLoginItem(autostartDir);
}

bool AutoStart::loginItemExists(const QString& autostartDir, const QString& binaryPath)
{
    const QList<DesktopEntry> list = entries(autostartDir);
    return std::any_of(list.begin(), list.end(), [&](const DesktopEntry& e) { return isEntryOf(e, binaryPath); });
}

// Goes by the exact Name and ignores Exec, so an entry pointing to a copy in another folder is
// removed too. A file that cannot be removed is logged and the loop goes on.
void AutoStart::removeLoginItem(const QString& autostartDir)
{
    for (const DesktopEntry& entry : entries(autostartDir)) {
        if (entry.name == kAppName && !QFile::remove(entry.path))
            qCWarning(lcAutoStart) << "cannot remove" << entry.path;
    }
}
