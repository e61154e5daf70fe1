/*
 * Chooses the simulated or the Linux backend by the suite's DDC setting; only the simulated path
 * can return an error code here.
 */
#include "BackendFactory.h"

#include "Corbisel/Corbisel.h"
#include "LinuxBackend.h"
#include "SimBackend.h"
#include "platform/core/Backend.h"

namespace Corbisel {

int BackendFactory::create(std::unique_ptr<DeviceBackend>* out)
{
    if (dmr::Backend::ddc() == dmr::Backend::Kind::Sim)
        return SimBackend::create(out);
    *out = std::make_unique<LinuxBackend>(LinuxBackend::defaultOptions());
    return kResultOk;
}

}  // namespace Corbisel
