// Fuzzes "images.txt": any descriptor text is read into parts, and every
// image path that is accepted must be a real path (no link, "." or ".."
// left to resolve) inside the package folder. The package, with links to a
// folder outside it and to a folder inside, is made under $TMPDIR and
// removed when the run ends.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/PackageDescriptor.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;
fs::path g_package;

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
        const auto path = dmr::fw::PackageDescriptor::resolveImagePath(g_package.string(), part.image);
        if (!path)
            continue;
        std::size_t start = 0;
        for (;;) {
            const std::size_t colon = path->find(':', start);
            checkAccepted(path->substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    return 0;
}
