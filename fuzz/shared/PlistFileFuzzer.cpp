// Feeds arbitrary bytes to the property-list store as a settings file: read a
// key, which converts what is under it, then store one under it, which parses
// the file and writes it back whole. No file may crash the reader or the
// writer, however deep it nests or whatever its texts hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include "shared/PlistFile.h"

namespace {

QString settingsPath()
{
    // Every store syncs the file and its folder: in memory that costs nothing.
    const QString memory = QStringLiteral("/dev/shm");
    static QTemporaryDir dir(QFileInfo(memory).isWritable() ? memory + QStringLiteral("/dmr-plist-fuzz-XXXXXX")
                                                            : QString());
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
    PlistFile::updateDataToPath(path, QStringLiteral("value"), QStringLiteral("a.c"));
    return 0;
}
