// The files of an unpacked firmware package, opened once. The package folder
// is opened as a descriptor, and "images.txt" and every image are opened from
// it name by name, never through a symbolic link, so that a folder swapped
// for a link after the descriptor was read cannot lead the engine outside the
// package. An image is a regular file of bounded size; its bytes are read from
// that one descriptor once and every consumer (checks, hashes, the flash, the
// copy onto the monitor's drive) gets those same bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dmr::fw {

class PackageImage {
public:
    // No image a monitor takes comes near this; a package is at most as big.
    static constexpr std::uint64_t kMaxBytes = 512ull << 20;

    // A file the caller names itself (a tool's or a test's): opened once, its
    // last name not followed. None with the reason otherwise.
    static std::shared_ptr<const PackageImage> openFile(const std::string& path, std::string* why);

    ~PackageImage();
    PackageImage(const PackageImage&) = delete;
    PackageImage& operator=(const PackageImage&) = delete;

    // The path the image was opened at, for log lines and the copy's name.
    const std::string& path() const { return m_path; }
    // The whole file, read on first use; null when it could not be read
    // (logged) or outgrew the bound while read.
    const std::vector<std::uint8_t>* bytes() const;

private:
    friend class PackageFolder;
    PackageImage(int fd, std::string path);

    mutable std::once_flag m_readOnce;
    mutable int m_fd;
    mutable std::optional<std::vector<std::uint8_t>> m_bytes;
    std::string m_path;
};

class PackageFolder {
public:
    // The folder at path; its last name is not followed. None with the
    // reason when it is not a folder.
    static std::optional<PackageFolder> open(const std::string& path, std::string* why);

    const std::string& path() const { return m_path; }
    // The text of a file at the folder's top ("images.txt"), at most maxBytes.
    bool readText(const std::string& name, std::uint64_t maxBytes, std::string* out, std::string* why) const;
    // The image at relative inside the folder: a leading "/" does not make it
    // absolute, "." and ".." are taken by name and ".." may not climb out.
    // Every name on the way is opened without following a link, and the
    // image must be a regular file of at most PackageImage::kMaxBytes.
    std::shared_ptr<const PackageImage> openImage(const std::string& relative, std::string* why) const;

private:
    struct Descriptor;
    PackageFolder(std::shared_ptr<Descriptor> fd, std::string path);

    std::shared_ptr<Descriptor> m_fd;
    std::string m_path;
};

// What the descriptor names for one part: its image and, for a value of the
// form "image:signature", the signature beside it (null when that half is
// empty).
struct PartImage {
    std::shared_ptr<const PackageImage> image;
    std::shared_ptr<const PackageImage> signature;
    bool paired = false;

    bool empty() const { return !image && !signature && !paired; }
    // The paths, joined as the descriptor wrote them, for log lines.
    std::string describe() const;
    // An image named by the caller (a tool's or a test's), and one with its
    // signature; a file that cannot be opened stays null (logged).
    static PartImage fromFile(const std::string& path);
    static PartImage fromFiles(const std::string& imagePath, const std::string& signaturePath);
};

}  // namespace dmr::fw
