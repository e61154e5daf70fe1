/*
 * Supplies the USB host by calling dmr::UsbHost::create on each request.
 */
#include "Hubwire/src/HubwireBackend.h"

namespace hubwire {

std::shared_ptr<UsbHost> HubwireBackend::host()
{
    return dmr::UsbHost::create();
}

}  // namespace hubwire
