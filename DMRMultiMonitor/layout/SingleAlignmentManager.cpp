#include "DMRMultiMonitor/layout/SingleAlignmentManager.h"

namespace dmr {

SingleAlignmentManager::SingleAlignmentManager(WindowServices& services)
    : AlignmentManager("SingleAlignmentManager", services)
{
    addRegion("Center", false, false, false, false);
    // Kept for stored settings; no geometry reads it.
    addPivot("pivotRatio2", 1.0);
}

void SingleAlignmentManager::updateRegions()
{
    setRegionRect("Center", screenRect());
}

}  // namespace dmr
