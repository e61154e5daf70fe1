// What a HID interface tells the host about itself beyond its USB identity:
// the primary usage page of its report descriptor. A host picks a device's
// vendor interface (page 0xFF00) among its other interfaces by it.
#pragma once

#include <cstdint>

namespace dmrsim {

class HidUsagePage {
public:
    virtual ~HidUsagePage() = default;
    virtual std::uint16_t usagePage() const = 0;
};

}  // namespace dmrsim
