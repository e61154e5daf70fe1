/*
 * Chooses the hot-plug monitor for the backend in use: the silent one for the virtual world,
 * otherwise the one on libudev.
 */
#include "platform/hotplug/UsbMonitor.h"

#include "platform/core/Backend.h"
#include "platform/hotplug/LinuxUsbMonitor.h"
#include "platform/hotplug/SimUsbMonitor.h"

namespace dmr {

UsbMonitor::~UsbMonitor() = default;

std::unique_ptr<UsbMonitor> UsbMonitor::create()
{
    if (Backend::isSim())
        return std::make_unique<SimUsbMonitor>();
    return std::make_unique<LinuxUsbMonitor>();
}

}  // namespace dmr
