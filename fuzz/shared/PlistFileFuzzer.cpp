// Feeds arbitrary bytes to the property-list store as a settings file: read a
// key, which converts what is under it, then store one under it, which parses
// the file and writes it back whole. No file may crash the reader or the
// writer, however deep it nests or whatever its texts hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QFile>
#include <QString>

#include "fuzz/ScratchFolder.h"
#include "shared/PlistFile.h"

namespace {

QString g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refusals are expected by the thousand; their warnings would drown the
    // fuzzer's own output.
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    g_path = QString::fromStdString(dmr::fuzz::makeScratchFolder("dmr-plist-fuzz") + "/Dismora2.plist");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QFile file(g_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();

    PlistFile::getDataFromPath(g_path, QStringLiteral("a"));
    PlistFile::updateDataToPath(g_path, QStringLiteral("value"), QStringLiteral("a.c"));
    return 0;
}
