#include "DMRCLI/RunningCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr std::uint16_t kDefaultPort = 8111;

QString sameFolderForm(const std::string& folder)
{
    const QString path = QString::fromStdString(folder);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

RunningCheck::Target RunningCheck::targetIn(const dmr::Paths::Environment& env)
{
    Target target;
    target.dataFolder = sameFolderForm(dmr::Paths::dataHomeIn(env));
    // Read as both programs read DMR_CLI_PORT.
    bool ok = false;
    const int port = QByteArray::fromStdString(env("DMR_CLI_PORT")).toInt(&ok, 0);
    target.port = ok && port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : kDefaultPort;
    return target;
}

bool RunningCheck::isDismoraRunning()
{
    const Target ours = targetIn([](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    });
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric || QFileInfo(QStringLiteral("/proc/") + pid).ownerId() != ::getuid())
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Dismora")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        const Target theirs = targetIn([&variables](const char* name) {
            const QByteArray prefix = QByteArray(name) + '=';
            std::string value;
            for (const QByteArray& v : variables) {
                if (v.startsWith(prefix))
                    value = v.mid(prefix.size()).toStdString();
            }
            return value;
        });
        if (theirs == ours)
            return true;
    }
    return false;
}
