// Serial devices on the virtual backend: the world's USB virtual serial ports.
#pragma once

#include "platform/serial/SerialPorts.h"

namespace dmr {

class SimSerialPorts : public SerialPorts {
public:
    // Asks the world that runs now; without one, says how to start it and fails.
    bool list(std::vector<SerialDevice>& out) override;
};

}  // namespace dmr
