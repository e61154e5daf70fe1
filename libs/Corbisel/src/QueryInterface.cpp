/*
 * Gives the caller the shared display manager, or the shared manager's active display or that
 * display's information object, chosen by the id. The output is cleared before the choice, so an
 * unknown id leaves null there.
 */
#include "Corbisel/Corbisel.h"

#include "DisplayManager.h"

extern "C" int QueryInterface(int id, void** out)
{
    using namespace Corbisel;
    if (!out)
        return kErrInvalidArgument;
    *out = nullptr;
    switch (id) {
    case kDisplayManagerId: {
        IDisplayManager* manager = DisplayManager::acquireShared();
        *out = manager;
        return kResultOk;
    }
    case kActiveDisplayId: {
        // A typed local is needed because void** does not convert to IDisplay**.
        IDisplay* display = nullptr;
        const int rc = DisplayManager::activeDisplayOfShared(&display);
        *out = display;
        return rc;
    }
    case kActiveDisplayInfoId: {
        IDisplayInfo* info = nullptr;
        const int rc = DisplayManager::activeDisplayInfoOfShared(&info);
        *out = info;
        return rc;
    }
    default:
        return kErrNoInterface;
    }
}
