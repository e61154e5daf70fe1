// Fuzzes whole archives through the unpacker: whatever the file holds, the
// unpacking either fails and leaves its folder empty, or succeeds having
// written only plain files and folders inside the folder, no more than the
// size cap, and nothing beside it.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "Dismora/firmware_service/FirmwarePackage.h"

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    if (!scratch().isValid())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString zip = scratch().filePath(QStringLiteral("package.zip"));
    const QString folder = scratch().filePath(QStringLiteral("package"));
    {
        QFile file(zip);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QDir(folder).removeRecursively();
    if (!QDir().mkdir(folder))
        std::abort();
    const FirmwarePackage::Result r = FirmwarePackage::extract(zip, folder, QStringLiteral("fuzz-password"));
    std::uint64_t total = 0;
    QDirIterator inside(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
    while (inside.hasNext()) {
        const QFileInfo entry(inside.next());
        if (!r.ok || entry.isSymLink() || !(entry.isFile() || entry.isDir()))
            std::abort();
        if (entry.isFile())
            total += static_cast<std::uint64_t>(entry.size());
    }
    if (total > FirmwarePackage::kMaxTotalBytes)
        std::abort();
    const QStringList beside = QDir(scratch().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (beside.size() != 2)
        std::abort();
    return 0;
}
