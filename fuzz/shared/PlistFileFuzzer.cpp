// Feeds arbitrary bytes to the property-list store as a settings file: read a
// key, then store one, which parses the file and writes it back whole. No file
// may crash the reader or the writer, however deep it nests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "shared/PlistFile.h"

namespace {

QString settingsPath()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    return dir.filePath(QStringLiteral("Dismora2.plist"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refusals are expected by the thousand; their warnings would drown the
    // fuzzer's own output.
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString path = settingsPath();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();

    PlistFile::getDataFromPath(path, QStringLiteral("a"));
    PlistFile::getDataFromPath(path, QStringLiteral("a.b"));
    PlistFile::updateDataToPath(path, QStringLiteral("value"), QStringLiteral("a.c"));
    PlistFile::getDataFromPath(path, QStringLiteral("a.c"));
    return 0;
}
