#pragma once

#include "DMRMultiMonitor/layout/AlignmentManager.h"

namespace dmr {

// Two rows of two, three or four columns sharing their borders.
class GridAlignmentManager : public AlignmentManager {
public:
    GridAlignmentManager(int columns, WindowServices& services);

protected:
    void updateRegions() override;

private:
    int m_columns;
};

}  // namespace dmr
