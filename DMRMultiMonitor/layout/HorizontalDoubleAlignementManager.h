/*
 * Declares the layout that stacks two regions, which updateRegions() recomputes for the base
 * class.
 */
#pragma once

#include "DMRMultiMonitor/layout/AlignmentManager.h"

namespace dmr {

// Two rows.
class HorizontalDoubleAlignementManager : public AlignmentManager {
public:
    explicit HorizontalDoubleAlignementManager(WindowServices& services);

protected:
    void updateRegions() override;
};

}  // namespace dmr
