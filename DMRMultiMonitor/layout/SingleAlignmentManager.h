#pragma once

#include "DMRMultiMonitor/layout/AlignmentManager.h"

namespace dmr {

// One region over the whole usable area: "off" and every unknown mode.
class SingleAlignmentManager : public AlignmentManager {
public:
    explicit SingleAlignmentManager(WindowServices& services);

protected:
    void updateRegions() override;
    bool refitsAfterParameters() const override { return false; }
};

}  // namespace dmr
