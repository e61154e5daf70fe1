#pragma once

#include "DMRMultiMonitor/layout/AlignmentManager.h"

namespace dmr {

// Two columns. The border's limits depend on which of the two double modes
// runs; the controller sets them on selection.
class DoubleAlignmentManager : public AlignmentManager {
public:
    explicit DoubleAlignmentManager(WindowServices& services);
    void setPivotLimits(double low, double high);
    double minPivotRatio() const { return m_min; }
    double maxPivotRatio() const { return m_max; }

protected:
    void updateRegions() override;

private:
    double m_min = 1.0 / 6.0;
    double m_max = 5.0 / 6.0;
};

}  // namespace dmr
