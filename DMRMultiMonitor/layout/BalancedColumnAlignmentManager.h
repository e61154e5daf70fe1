#pragma once

#include "DMRMultiMonitor/layout/AlignmentManager.h"

namespace dmr {

// Three or four full-height columns, each border kept within a band near
// its balanced place.
class BalancedColumnAlignmentManager : public AlignmentManager {
public:
    BalancedColumnAlignmentManager(int columns, WindowServices& services);

protected:
    void updateRegions() override;

private:
    int m_columns;
};

}  // namespace dmr
