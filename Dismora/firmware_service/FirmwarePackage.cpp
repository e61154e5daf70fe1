/*
 * Unpacks a firmware package and derives the part mask from its descriptor. unzipFile() clears and
 * recreates the folder that targetFolderFor() names, gets the model's password and calls
 * extract(). That opens the archive through openArchive() and passes it to extractInto(), where
 * plan() judges the whole directory before writeEntry() inflates one file after another. The
 * reason for a failure travels back in a Result, and extract() empties the folder when
 * extractInto() fails. After a success partMask() turns images.txt into bits, which
 * processPartMask() keeps for the process.
 */
#include "Dismora/firmware_service/FirmwarePackage.h"

#include "Dismora/firmware/PackageDescriptor.h"
#include "Dismora/firmware_service/FirmwareServiceSettings.h"
#include "Dismora/firmware_service/FirmwareServiceTables.h"
#include "util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcPackage, "dismora.fwpackage")

namespace FirmwarePackage {
namespace {

// zip_discard closes the archive without writing anything back; the package is only ever read
// here.
struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString zipError(zip_t* za)
{
    return QString::fromUtf8(zip_strerror(za));
}

// Tells from the file mode an entry carries whether it is something other than a plain file or
// folder. Attributes that cannot be read count as special, so such an entry is refused.
bool isLinkOrSpecial(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0)
        return true;
    // Only an entry made on Unix carries a file mode in the upper 16 bits of its attributes; for
    // other systems those bits mean nothing here.
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    const mode_t type = mode & S_IFMT;
    // Attributes 0xA1FF0000 give mode 0xA1FF and type 0xA000, a symbolic link, so the entry is
    // refused. Type 0 means the archiver recorded no type, and the entry passes as an ordinary
    // one.
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Makes each missing folder of relative under root, 0700, never following
// a link (the folders are all ones this extraction made).
bool makeFolders(const QString& root, const QString& relative)
{
    QString path = root;
    for (const QString& part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        // EEXIST is no failure, since several entries share parent folders. The lstat below then
        // makes sure that what exists is a real folder and not a link to one.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

void emptyFolder(const QString& folder)
{
    QDir dir(folder);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // isDir() follows links, so a link to a folder must be told apart: the link itself is
        // removed, never what it points to.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// One entry as the archive's central directory describes it.
struct Planned {
    zip_uint64_t index = 0;
    QString relative;
    bool folder = false;
};

// Checks the whole directory before anything is written: every name, kind
// and encryption, the entry count and the sizes the entries announce.
Result plan(zip_t* za, std::vector<Planned>* out)
{
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0 || count > kMaxEntries)
        return {false, QStringLiteral("archive with %1 entries").arg(count)};
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
        zip_stat_t st;
        if (!rawName || zip_stat_index(za, index, 0, &st) != 0)
            return {false, QStringLiteral("unreadable entry %1: %2").arg(i).arg(zipError(za))};
        const QString shown = QString::fromUtf8(rawName);
        const std::optional<std::string> name = checkEntryName(rawName);
        if (!name)
            return {false, QStringLiteral("entry name refused: %1").arg(shown)};
        if (isLinkOrSpecial(za, index))
            return {false, QStringLiteral("entry is a link or special file: %1").arg(shown)};
        const std::size_t length = std::strlen(rawName);
        // The slash is looked for in the raw name because checkEntryName() drops it from the name
        // it returns.
        const bool folder = length > 0 && rawName[length - 1] == '/';
        if (!(st.valid & ZIP_STAT_SIZE))
            return {false, QStringLiteral("entry without a size: %1").arg(shown)};
        if (folder && st.size != 0)
            return {false, QStringLiteral("folder entry with contents: %1").arg(shown)};
        // The password is what marks a package as the maker's: an entry
        // stored in clear could come from anyone.
        if (!folder && (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE))
            return {false, QStringLiteral("entry not encrypted: %1").arg(shown)};
        if (!folder && !zip_encryption_method_supported(st.encryption_method, 0))
            return {false, QStringLiteral("entry encrypted by an unknown method: %1").arg(shown)};
        // Written as a subtraction so that a huge announced size cannot wrap the sum: total never
        // passes the cap, so the difference cannot go below zero. With 768 MiB planned, the next
        // entry may announce at most 256 MiB.
        if (st.size > kMaxTotalBytes - total)
            return {false, QStringLiteral("archive larger than %1 bytes").arg(kMaxTotalBytes)};
        total += st.size;
        out->push_back({index, QString::fromStdString(*name), folder});
    }
    return {true, QString()};
}

// Inflates one file entry into a new file. total runs on across the entries of an archive, so the
// cap holds for the package and not for each file. A partly written file is left for extract() to
// remove.
Result writeEntry(zip_t* za, const Planned& entry, const QString& targetFolder, std::uint64_t* total,
                  std::vector<char>& buffer)
{
    std::unique_ptr<zip_file_t, FileCloser> in(zip_fopen_index(za, entry.index, 0));
    if (!in)
        return {false, QStringLiteral("cannot open entry %1: %2").arg(entry.relative, zipError(za))};
    const QByteArray out = QFile::encodeName(targetFolder + u'/' + entry.relative);
    // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and
    // together with O_NOFOLLOW it keeps the write from going through a link at that path.
    const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {false, QStringLiteral("cannot create %1: %2")
                           .arg(entry.relative, QString::fromLocal8Bit(std::strerror(errno)))};
    Result result{true, QString()};
    for (;;) {
        // libzip can confirm an entry's checksum only once its last bytes are read, so an error
        // may come after most of the file is already on disk.
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            result = {false, QStringLiteral("cannot read entry %1: %2")
                                 .arg(entry.relative, QString::fromUtf8(zip_file_strerror(in.get())))};
            break;
        }
        if (n == 0)
            break;
        // The directory's sizes were checked; what is really inflated is
        // counted as well, in case an entry holds more than it announced.
        *total += static_cast<std::uint64_t>(n);
        if (*total > kMaxTotalBytes) {
            result = {false, QStringLiteral("archive larger than %1 bytes").arg(kMaxTotalBytes)};
            break;
        }
        // A short write counts as a failure too, such as 4096 of 65536 bytes on a disk that fills
        // up; it is not continued.
        if (::write(fd, buffer.data(), static_cast<size_t>(n)) != n) {
            result = {false, QStringLiteral("cannot write %1").arg(entry.relative)};
            break;
        }
    }
    // close() can be the first call to report a failed write. An earlier error is kept, as it
    // names the real cause.
    if (::close(fd) != 0 && result.ok)
        result = {false, QStringLiteral("cannot write %1").arg(entry.relative)};
    return result;
}

Result extractInto(zip_t* za, const QString& targetFolder)
{
    std::vector<Planned> entries;
    Result checked = plan(za, &entries);
    if (!checked.ok)
        return checked;
    std::uint64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (const Planned& entry : entries) {
        if (entry.folder) {
            if (!makeFolders(targetFolder, entry.relative))
                return {false, QStringLiteral("cannot make folder %1").arg(entry.relative)};
            continue;
        }
        const int slash = entry.relative.lastIndexOf(u'/');
        // An archive need not list its folders, so the parents of a file are made here: for
        // "a/b/c.bin" the last slash is at 3 and "a/b" is made. A file at the top has no slash
        // (-1) and needs none.
        if (slash > 0 && !makeFolders(targetFolder, entry.relative.left(slash)))
            return {false, QStringLiteral("cannot make folder for %1").arg(entry.relative)};
        Result written = writeEntry(za, entry, targetFolder, &total, buffer);
        if (!written.ok)
            return written;
    }
    return {true, QString()};
}

// Opens the package once, without following a link and without waiting on
// a FIFO or device, and hands that descriptor to libzip: what is read is
// the regular file that was checked, whatever the path names afterwards.
zip_t* openArchive(const QString& zipPath, Result* failure)
{
    std::string reason;
    const int fd = dmr::openRegularFile(QFile::encodeName(zipPath).toStdString(), kMaxArchiveBytes, O_NOFOLLOW,
                                        &reason);
    if (fd < 0) {
        *failure = {false, QStringLiteral("the archive %1").arg(QString::fromLocal8Bit(reason.c_str()))};
        return nullptr;
    }
    int error = 0;
    zip_t* za = zip_fdopen(fd, ZIP_CHECKCONS, &error);
    // On success the archive owns the descriptor and closes it with itself; only after a failure
    // is it still ours to close.
    if (!za) {
        ::close(fd);
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        *failure = {false, QStringLiteral("cannot open archive: %1").arg(QString::fromUtf8(zip_error_strerror(&ze)))};
        zip_error_fini(&ze);
    }
    return za;
}

}  // namespace

// Splits the name at its slashes, judges each part and joins the parts again, so the result has no
// leading, doubled or trailing slash. "fw/Audio/" becomes "fw/Audio", while "fw//a.bin" and
// "fw/../a.bin" are refused.
std::optional<std::string> checkEntryName(const std::string& name)
{
    if (name.empty() || name.size() > 1024 || name.front() == '/')
        return std::nullopt;
    if (name.size() >= 2 && name[1] == ':')
        return std::nullopt;
    std::string out;
    std::size_t start = 0;
    // The bound includes size() so that a trailing slash gives one last empty part: for "fw/" the
    // second pass starts at 3, the length. For "fw" the next start is 3, past the length 2, and
    // the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty()) {
            // Only a folder entry's one trailing slash leaves an empty part.
            if (end != name.size() || start == 0)
                return std::nullopt;
        } else {
            if (part == "." || part == "..")
                return std::nullopt;
            for (const char c : part) {
                // Where char is signed, the bytes of a UTF-8 letter would be negative and look
                // like control characters without this cast.
                const auto u = static_cast<unsigned char>(c);
                if (u < 0x20 || u == 0x7F || c == '\\')
                    return std::nullopt;
            }
            if (!out.empty())
                out += '/';
            out += part;
        }
        start = end + 1;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

Result extract(const QString& zipPath, const QString& targetFolder, const QString& password)
{
    Result failure;
    std::unique_ptr<zip_t, ArchiveCloser> za(openArchive(zipPath, &failure));
    if (!za)
        return failure;
    const QByteArray secret = password.toUtf8();
    if (!secret.isEmpty() && zip_set_default_password(za.get(), secret.constData()) != 0)
        return {false, QStringLiteral("cannot hand the password to the archive")};
    Result r = extractInto(za.get(), targetFolder);
    if (!r.ok)
        emptyFolder(targetFolder);
    return r;
}

// Each "img=" line adds the bits of the first folder test it matches, and lines that match none
// add nothing. An "/Audio/" line and an "/LED/" line together give 0x1 | 0x200008 = 0x200009.
std::uint32_t partMask(const QString& descriptor, const QString& maskName, const FirmwareServiceTables& tables)
{
    // The lines and their tags as the engine's descriptor reader takes them.
    using dmr::fw::PackageDescriptor;
    std::uint32_t mask = 0;
    for (const std::string& text : PackageDescriptor::splitLines(descriptor.toStdString())) {
        if (!PackageDescriptor::lineHasTag(text, "img="))
            continue;
        const QString line = QString::fromStdString(text);
        const auto has = [&line](const char* folder) { return line.contains(QLatin1String(folder)); };
        // The order matters: the "/PD/" test with the Realtek list must come before the plain
        // "/PD/" one, which would otherwise take its lines. A "/Scaler/" line counts only when the
        // mask name is in one of the two scaler lists.
        if (has("/Audio/"))
            mask |= 0x1;
        else if (has("/Hub/"))
            mask |= 0x4;
        else if (has("/Scaler/") && tables.mstarScaler.contains(maskName))
            mask |= 0x80008;
        else if (has("/PD/") && tables.realtekPd.contains(maskName))
            mask |= 0x400008;
        else if (has("/PD/"))
            mask |= 0x20008;
        else if (has("/NXP/"))
            mask |= 0x40008;
        else if (has("/Scaler/") && tables.realtekScaler.contains(maskName))
            mask |= 0x10008;
        else if (has("/TBT/"))
            mask |= 0x100008;
        else if (has("/LED/"))
            mask |= 0x200008;
        else if (has("/DSC/"))
            mask |= 0x1000008;
        else if (has("/MIC/"))
            mask |= 0x2000008;
        else if (has("/VB/"))
            mask |= 0x4000008;
        else if (has("/US/"))
            mask |= 0x8000008;
    }
    return mask;
}

std::atomic<std::uint32_t>& processPartMask()
{
    static std::atomic<std::uint32_t> mask{0};
    return mask;
}

QString targetFolderFor(const QString& zipPath, const QString& targetPath)
{
    const QFileInfo zip(zipPath);
    const QString base = zip.completeBaseName();
    // Only the last extension goes: "pack.v2.zip" unpacks into "pack.v2". A relative targetPath is
    // resolved against the current directory.
    return targetPath.isEmpty() ? zip.absolutePath() + u'/' + base : QDir(targetPath).absoluteFilePath(base);
}

Result unzipFile(const QString& zipPath, const QString& targetPath, const QString& model)
{
    const QString folder = targetFolderFor(zipPath, targetPath);
    // This must stand before the removal below: for a file called ".zip" the base name is empty
    // and the folder would be the parent directory itself, which would then be deleted with all it
    // holds.
    if (QFileInfo(zipPath).completeBaseName().isEmpty())
        return {false, QStringLiteral("package without a name")};
    const QFileInfo existing(folder);
    // exists() follows links and is false for a dangling one, which would still make the mkdir
    // below fail; hence the separate link test. A link is removed as such, its target left alone.
    if (existing.exists() || existing.isSymLink()) {
        const bool removed = existing.isDir() && !existing.isSymLink() ? QDir(folder).removeRecursively()
                                                                       : QFile::remove(folder);
        if (!removed) {
            qCWarning(lcPackage, "Unable to delete file");
            return {false, QStringLiteral("cannot remove the old package folder")};
        }
    }
    // mkpath makes the parents only. The last folder is made by mkdir, which fails if the name
    // exists, so extract() gets the new, empty, private folder it requires.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()) || ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        qCWarning(lcPackage, "Unable to create destination folder for unzipping.");
        return {false, QStringLiteral("cannot create the package folder")};
    }
    const QString password = FirmwareServiceSettings::packagePassword(model);
    if (password.isEmpty()) {
        qCWarning(lcPackage, "no package key for model %s in the settings", qPrintable(model));
        return {false, QStringLiteral("no package key for the model")};
    }
    const Result extracted = extract(zipPath, folder, password);
    const QString descriptor = folder + QStringLiteral("/images.txt");
    // isFile() follows links, so a descriptor that is a link has to be ruled out separately.
    if (!extracted.ok || !QFileInfo(descriptor).isFile() || QFileInfo(descriptor).isSymLink()) {
        qCWarning(lcPackage, "Failed To Unzip File. %s", qPrintable(extracted.error));
        processPartMask() = 0;
        QDir(folder).removeRecursively();
        return {false, extracted.ok ? QStringLiteral("no images.txt in the package") : extracted.error};
    }
    qCInfo(lcPackage, "Successfully Unziped File %s", qPrintable(descriptor));
    QFile file(descriptor);
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.read(FirmwareServiceTables::kMaxDescriptorBytes));
    // One copy serves both the mask name and the lists, so an install() on another thread cannot
    // mix two sets of tables.
    const FirmwareServiceTables tables = FirmwareServiceTables::current();
    processPartMask() = partMask(text, tables.maskName(model), tables);
    return {true, QString()};
}

}  // namespace FirmwarePackage
