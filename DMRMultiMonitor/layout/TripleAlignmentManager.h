#pragma once

#include "DMRMultiMonitor/layout/AlignmentManager.h"

namespace dmr {

// One main region along a side, two regions sharing the rest.
class TripleAlignmentManager : public AlignmentManager {
public:
    enum class Side { Left, Right, Top, Bottom };
    TripleAlignmentManager(Side side, WindowServices& services);

protected:
    void updateRegions() override;

private:
    Side m_side;
};

}  // namespace dmr
