// Fuzzes "images.txt": any descriptor text is read into parts, and every
// image that is opened must have been reached by a real path (no link, "."
// or ".." left to resolve) inside the package folder. The package, with links to a
// folder outside it and to a folder inside, is made under $TMPDIR and
// removed when the run ends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/PackageDescriptor.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;
fs::path g_package;
std::optional<dmr::fw::PackageFolder> g_folder;

void removeRoot()
{
    std::error_code ec;
    fs::remove_all(g_root, ec);
}

// An accepted path that the kernel would resolve to another file, or to one
// outside the package, is a finding.
void checkAccepted(const std::string& path)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    const std::string prefix = g_package.string() + "/";
    if (!ec && (real != fs::path(path) || path.rfind(prefix, 0) != 0)) {
        removeRoot();
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string root = (fs::temp_directory_path() / "dmr-descriptor-fuzz-XXXXXX").string();
    if (!::mkdtemp(root.data()))
        std::abort();
    g_root = fs::canonical(root);
    std::atexit(removeRoot);
    g_package = g_root / "DMR" / "MODEL-PKG";
    fs::create_directories(g_package / "LED");
    fs::create_directories(g_package / "PD");
    fs::create_symlink(g_root, g_package / "LED" / "up");
    fs::create_symlink("../PD", g_package / "LED" / "pd");
    for (const fs::path& file : {g_package / "LED/a.bin", g_package / "PD/p.bin", g_package / "PD/s.sig",
                                 g_root / "secret.bin"}) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, "x", 1) != 1)
            std::abort();
        ::close(fd);
    }
    std::string why;
    g_folder = dmr::fw::PackageFolder::open(g_package.string(), &why);
    if (!g_folder)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const dmr::fw::PackageDescriptor d = dmr::fw::PackageDescriptor::parse(text);
    (void)d.versionText();
    for (const std::string& v : d.versions())
        (void)dmr::fw::FirmwareUtility::versionNumber(v);
    for (const auto& part : d.parts()) {
        dmr::fw::PartImage image;
        std::string why;
        if (!dmr::fw::PackageDescriptor::openPartImage(*g_folder, part.image, &image, &why))
            continue;
        for (const auto& file : {image.image, image.signature}) {
            if (file)
                checkAccepted(file->path());
        }
    }
    return 0;
}
