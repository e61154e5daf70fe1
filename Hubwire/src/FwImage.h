// The firmware image container: loads an image file into a caller-owned
// FwContext and finds its vendor-config block, a 256-byte block aligned from
// the image's end and marked by a two-byte signature, with three detail
// strings and a container ID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Hubwire/Hubwire.h"

namespace hubwire {

class FwImage {
public:
    static constexpr std::size_t kBlockSize = 256;
    static constexpr std::size_t kDetailOffset = 43;
    static constexpr std::size_t kDetailSize = 35;
    static constexpr std::size_t kContainerIdOffset = 78;
    static constexpr std::size_t kContainerIdSize = 16;

    static int Init(FwContext* context, bool vendorConfigRequired, const char* path);
    static int Reset(FwContext* context);
    // Fills the record from image bytes already in memory.
    static int Fill(FwContext* context, const std::uint8_t* image, std::size_t size, bool vendorConfigRequired);

    // Offset of the vendor-config block: blocks starting 256, 512, ... bytes
    // before the end are looked at, nearest the end first. -1 when none.
    static long FindVendorConfig(const std::uint8_t* image, std::size_t size);
};

}  // namespace hubwire
