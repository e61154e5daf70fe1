// Fuzzes "images.txt": any descriptor text is read into parts, and every
// image path that is accepted must lie inside the package folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "Dismora/firmware/FirmwareUtility.h"
#include "Dismora/firmware/PackageDescriptor.h"

namespace {

namespace fs = std::filesystem;

fs::path g_package;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fs::path root = fs::temp_directory_path() / ("dmr-descriptor-fuzz-" + std::to_string(::getpid()));
    g_package = root / "DMR" / "MODEL-PKG";
    fs::create_directories(g_package / "LED");
    fs::create_directories(g_package / "PD");
    std::error_code ec;
    fs::create_symlink(root, g_package / "LED" / "up", ec);
    g_package = fs::canonical(g_package);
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
            const std::string one = path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            std::error_code ec;
            const fs::path real = fs::weakly_canonical(one, ec);
            const std::string prefix = g_package.string() + "/";
            if (!ec && real.string().rfind(prefix, 0) != 0)
                std::abort();  // an accepted path left the package
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    return 0;
}
