#include "platform/serial/SerialPorts.h"

#include "platform/core/Backend.h"
#include "platform/serial/LinuxSerialPorts.h"
#include "platform/serial/SimSerialPorts.h"

namespace dmr {

SerialPorts& SerialPorts::instance()
{
    static LinuxSerialPorts sysfs;
    static SimSerialPorts world;
    static SerialPorts& chosen = Backend::isSim() ? static_cast<SerialPorts&>(world) : sysfs;
    return chosen;
}

bool SerialPorts::isPlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace dmr
