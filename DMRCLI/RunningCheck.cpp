#include "DMRCLI/RunningCheck.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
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

namespace {

// The whole of a small /proc file, or nothing. Read with plain calls: the
// check runs before every request and looks at every process there is.
std::string readProcFile(int dirFd, const char* name)
{
    const int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

bool RunningCheck::isDismoraRunning()
{
    const Target ours = targetIn([](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::string(value) : std::string();
    });
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(proc), name, &status, 0) != 0 || status.st_uid != ::getuid())
            continue;
        const std::string folder = std::string(name) + '/';
        if (readProcFile(::dirfd(proc), (folder + "comm").c_str()) == "Dismora\n") {
            const std::string variables = readProcFile(::dirfd(proc), (folder + "environ").c_str());
            const Target theirs = targetIn([&variables](const char* variable) {
                const std::string prefix = std::string(variable) + '=';
                std::string value;
                for (size_t at = 0; at < variables.size();) {
                    const size_t end = std::min(variables.find('\0', at), variables.size());
                    if (variables.compare(at, prefix.size(), prefix) == 0 && end - at >= prefix.size())
                        value = variables.substr(at + prefix.size(), end - at - prefix.size());
                    at = end + 1;
                }
                return value;
            });
            found = theirs == ours;
        }
    }
    ::closedir(proc);
    return found;
}
