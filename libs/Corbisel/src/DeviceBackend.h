#pragma once

#include <vector>

#include "DisplayRecord.h"

namespace Corbisel {

// Where displays come from: the machine's DRM connectors and i2c-dev nodes,
// or the virtual world.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    virtual const char* name() const = 0;
    // The displays present now. usbMode lists the monitors behind USB virtual
    // serial ports instead, each known by its port number.
    virtual int enumerate(bool usbMode, std::vector<DisplayRecord>* out) = 0;
};

}  // namespace Corbisel
