/*
 * Opens package files relative to a folder descriptor and reads each image at most once. The
 * folder object supplies the descriptor from which the descriptor text and the images are opened.
 * Each image owns a file descriptor of its own, so it stays usable after the folder object is
 * gone. Its contents are read on the first request, which also closes the file.
 */
#include "Dismora/firmware/PackageImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Dismora/firmware/FirmwareLog.h"
#include "util/RegularFile.h"

namespace dmr::fw {
namespace {

// O_NOFOLLOW guards only the last name of a path, which is why openImage opens a nested path one
// folder at a time.
constexpr int kNoLinks = O_NOFOLLOW | O_NOCTTY;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why name (relative to at) was not opened: a link is named as such, as
// O_NOFOLLOW reports it as a loop or, for a folder, as no folder at all.
std::string openFailure(int at, const std::string& name, const std::string& error)
{
    // Callers put errno into the error text before calling, because fstatat may change it.
    struct stat st {};
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return "\"" + name + "\" is a symbolic link";
    return "\"" + name + "\" " + error;
}

// The image file name (relative to at), opened as a regular file of bounded
// size without following a link; -1 with the reason otherwise.
int openImageFile(int at, const std::string& name, std::string* why)
{
    std::string error;
    const int fd = openRegularFileAt(at, name, PackageImage::kMaxBytes, kNoLinks, &error);
    if (fd < 0)
        *why = openFailure(at, name, error);
    return fd;
}

}  // namespace

// Owner of the folder's descriptor number. Copies of a PackageFolder share it through the
// shared_ptr, and the last one to go closes it; a copyable Descriptor would close the same number
// twice.
struct PackageFolder::Descriptor {
    explicit Descriptor(int d)
        : fd(d)
    {
    }
    ~Descriptor() { ::close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

PackageImage::PackageImage(int fd, std::string path)
    : m_fd(fd)
    , m_path(std::move(path))
{
}

PackageImage::~PackageImage()
{
    // Still open only when bytes() was never called.
    if (m_fd >= 0)
        ::close(m_fd);
}

const std::vector<std::uint8_t>* PackageImage::bytes() const
{
    // A failed read is final too: m_bytes stays empty and later calls return null without another
    // try. The pointer returned is valid as long as this object lives.
    std::call_once(m_readOnce, [this] {
        std::string data;
        std::string why;
        if (readOpenedFile(m_fd, kMaxBytes, &data, &why))
            m_bytes.emplace(data.begin(), data.end());
        else
            FirmwareLog::warning("The image %s %s", m_path.c_str(), why.c_str());
        ::close(m_fd);
        m_fd = -1;
    });
    return m_bytes ? &*m_bytes : nullptr;
}

std::shared_ptr<const PackageImage> PackageImage::openFile(const std::string& path, std::string* why)
{
    const int fd = openImageFile(AT_FDCWD, path, why);
    if (fd < 0)
        return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const PackageImage>(new PackageImage(fd, path));
}

PackageFolder::PackageFolder(std::shared_ptr<Descriptor> fd, std::string path)
    : m_fd(std::move(fd))
    , m_path(std::move(path))
{
}

std::optional<PackageFolder> PackageFolder::open(const std::string& path, std::string* why)
{
    const int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) {
        *why = openFailure(AT_FDCWD, path, std::string("cannot be opened (") + std::strerror(errno) + ")");
        return std::nullopt;
    }
    return PackageFolder(std::make_shared<Descriptor>(fd), path);
}

bool PackageFolder::readText(const std::string& name, std::uint64_t maxBytes, std::string* out, std::string* why) const
{
    std::string error;
    const int fd = openRegularFileAt(m_fd->fd, name, maxBytes, kNoLinks, &error);
    if (fd < 0) {
        *why = openFailure(m_fd->fd, name, error);
        return false;
    }
    const bool read = readOpenedFile(fd, maxBytes, out, why);
    ::close(fd);
    return read;
}

std::shared_ptr<const PackageImage> PackageFolder::openImage(const std::string& relative, std::string* why) const
{
    // The names reach openat as C strings, which end at the first NUL, so a different file from
    // the one named could be opened.
    if (relative.find('\0') != std::string::npos) {
        *why = "holds a NUL character";
        return nullptr;
    }
    std::vector<std::string> names;
    // The path is resolved as text before anything is opened: "/fw/./old/../a.bin" leaves fw and
    // a.bin, and old need not exist. "fw/../../a.bin" fails at the second "..", where names is
    // already empty.
    for (std::size_t start = 0; start <= relative.size();) {
        const std::size_t slash = std::min(relative.find('/', start), relative.size());
        const std::string name = relative.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".")
            continue;
        if (name != "..") {
            names.push_back(name);
        } else if (names.empty()) {
            *why = "leaves the package folder";
            return nullptr;
        } else {
            names.pop_back();
        }
    }
    if (names.empty()) {
        *why = "names no file";
        return nullptr;
    }
    std::string path = m_path;
    int at = m_fd->fd;
    // at starts out borrowed from m_fd. owned holds only a folder opened by the loop below, so the
    // package's own descriptor is not closed here.
    int owned = -1;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = ::openat(at, names[i].c_str(), kFolderFlags);
        // The reason is worked out before owned is closed, because openFailure looks the name up
        // in at, which may be that same descriptor.
        if (next < 0)
            *why = openFailure(at, names[i], std::string("cannot be opened (") + std::strerror(errno) + ")");
        if (owned >= 0)
            ::close(owned);
        if (next < 0)
            return nullptr;
        path += "/" + names[i];
        at = owned = next;
    }
    const int fd = openImageFile(at, names.back(), why);
    if (owned >= 0)
        ::close(owned);
    if (fd < 0)
        return nullptr;
    return std::shared_ptr<const PackageImage>(new PackageImage(fd, path + "/" + names.back()));
}

std::string PartImage::describe() const
{
    // A null half leaves its side of the colon empty: a pair without a signature gives
    // "/pkg/a.bin:".
    std::string out = image ? image->path() : std::string();
    if (paired)
        out += ":" + (signature ? signature->path() : std::string());
    return out;
}

PartImage PartImage::fromFile(const std::string& path)
{
    PartImage part;
    std::string why;
    part.image = PackageImage::openFile(path, &why);
    if (!part.image)
        FirmwareLog::warning("The image %s %s", path.c_str(), why.c_str());
    return part;
}

PartImage PartImage::fromFiles(const std::string& imagePath, const std::string& signaturePath)
{
    PartImage part = fromFile(imagePath);
    // Set even when the image failed to open, so empty() is false for whatever this returns.
    part.paired = true;
    if (!signaturePath.empty())
        part.signature = fromFile(signaturePath).image;
    return part;
}

}  // namespace dmr::fw
