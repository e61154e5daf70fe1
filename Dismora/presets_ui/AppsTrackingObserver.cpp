#include "Dismora/presets_ui/AppsTrackingObserver.h"

AppsTrackingObserver& AppsTrackingObserver::sharedInstance()
{
    static AppsTrackingObserver observer;
    return observer;
}
