/*
 * Picks the USB backend at each call: libusb and hidraw unless Backend::isSim() holds, else the
 * simulated world, which may be absent.
 */
#include "platform/usb/UsbHost.h"

#include "platform/core/Backend.h"
#include "platform/usb/LinuxUsbHost.h"
#include "platform/usb/SimUsbHost.h"
#include "sim/WorldAccess.h"

namespace dmr {

std::shared_ptr<UsbHost> UsbHost::create()
{
    if (!Backend::isSim())
        return std::make_shared<LinuxUsbHost>();
    return std::make_shared<SimUsbHost>(dmrsim::WorldAccess::connectOrReport("USB devices"));
}

}  // namespace dmr
