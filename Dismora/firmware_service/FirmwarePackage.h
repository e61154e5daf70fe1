// Firmware packages: password-protected zip archives (traditional or AES
// encryption) unpacked in process with libzip, the password handed over in
// memory, and the part mask built from the unpacked "images.txt". An
// archive is unpacked whole or not at all: its directory is checked before
// anything is written (an entry that is absolute, holds "..", is a link or a
// device, is stored without encryption, too many entries or a total size
// past the cap), and a wrong password, a bad checksum or a short archive
// fails the unpacking and removes the package folder, so no partial package
// is ever flashed.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

struct FirmwareServiceTables;

namespace FirmwarePackage {

constexpr std::uint64_t kMaxTotalBytes = std::uint64_t(1) << 30;
constexpr std::int64_t kMaxEntries = 4096;
// The package file itself, as large as a download may be.
constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t(512) << 20;

// The relative path an archive entry may be written to, or nothing when its
// name is absolute, holds a ".." or "." part, a backslash, a drive letter,
// a control character, or is empty.
std::optional<std::string> checkEntryName(const std::string& name);

struct Result {
    bool ok = false;
    QString error;  // why it failed, for the log; never holds the password
};

// Extracts every entry of zipPath under targetFolder, which must exist and
// be empty; folders are made 0700 and files 0600. zipPath is opened once and
// must be a regular file, not a link. On failure the folder's contents are
// removed again.
Result extract(const QString& zipPath, const QString& targetFolder, const QString& password);

// The part mask of an "images.txt" text for a package name of the mask lists.
std::uint32_t partMask(const QString& descriptor, const QString& maskName, const FirmwareServiceTables& tables);

// The process-wide part mask of the last package unpacked; 0 after a failure.
std::atomic<std::uint32_t>& processPartMask();

// Unpacks a package for the given firmware model: into targetPath joined
// with the zip's name without its extension (beside the zip when targetPath
// is empty), with the model's password from the settings. Success needs an
// "images.txt" at the top of the folder; it sets the process-wide mask.
Result unzipFile(const QString& zipPath, const QString& targetPath, const QString& model);

// The folder unzipFile() unpacks into.
QString targetFolderFor(const QString& zipPath, const QString& targetPath);

}  // namespace FirmwarePackage
