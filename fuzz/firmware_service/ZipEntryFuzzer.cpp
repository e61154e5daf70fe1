// Fuzzes the unpacker's entry check: whatever name an archive holds, an
// accepted one is a relative path of plain parts that stays in the folder.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Dismora/firmware_service/FirmwarePackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    const auto written = FirmwarePackage::checkEntryName(name);
    if (!written)
        return 0;
    const std::string& w = *written;
    if (w.empty() || w.front() == '/' || w.back() == '/' || w.find('\\') != std::string::npos
        || w.find('\0') != std::string::npos || w.find("//") != std::string::npos)
        std::abort();
    std::size_t start = 0;
    while (start <= w.size()) {
        std::size_t end = w.find('/', start);
        if (end == std::string::npos)
            end = w.size();
        const std::string part = w.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            std::abort();
        start = end + 1;
    }
    return 0;
}
