// Feeds arbitrary bytes to the firmware image container as an image file's
// contents: the vendor-config scan, the detail entries and the container ID
// must stay inside the image and the record's strings, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Hubwire/src/FwImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool required = (data[0] & 1) != 0;
    FwContext context{};
    const int ok = hubwire::FwImage::Fill(&context, data + 1, size - 1, required);
    if (ok) {
        const long block = hubwire::FwImage::FindVendorConfig(context.m_pImage, size - 1);
        if (context.m_pVendorConfig && context.m_pVendorConfig != context.m_pImage + block)
            std::abort();
        if (std::strlen(context.m_szDetail1) >= 64 || std::strlen(context.m_szDetail2) >= 64 ||
            std::strlen(context.m_szDetail3) >= 64)
            std::abort();
        if (context.m_pVendorConfig && std::strlen(context.m_szContainerId) != 38)
            std::abort();
    } else if (!required && size - 1 >= hubwire::FwImage::kBlockSize) {
        std::abort();
    }
    hubwire::FwImage::Reset(&context);
    return 0;
}
