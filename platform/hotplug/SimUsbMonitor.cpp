/*
 * Reports a successful start but drops the callback, so no event ever follows.
 */
#include "platform/hotplug/SimUsbMonitor.h"

namespace dmr {

bool SimUsbMonitor::start(Callback, std::string*)
{
    return true;
}

void SimUsbMonitor::stop() {}

}  // namespace dmr
