#pragma once

#include "DMRMultiMonitor/layout/AlignmentManager.h"

#include <memory>
#include <string>
#include <vector>

namespace dmr {

// The layout-mode identifiers and what each one starts with.
class LayoutModes {
public:
    // The thirteen identifiers, "off" first.
    static const std::vector<std::string>& identifiers();
    static bool isLayoutMode(const std::string& mode);
    // What may arrive from outside as a mode: the thirteen and "Off".
    static bool isAcceptedMode(const std::string& mode);
    // How many regions the layout has; 0 for anything but the thirteen.
    static int regionCount(const std::string& mode);
    // false for anything but the thirteen.
    static bool defaultParameters(const std::string& mode, LayoutParameters* out);
    // Double_16_5 and DoubleBalanced share one manager with other limits.
    static bool doubleLimits(const std::string& mode, double* low, double* high);
    // A manager of the layout the mode names (the single one for anything
    // else), with the mode's limits.
    static std::unique_ptr<AlignmentManager> createManager(const std::string& mode, WindowServices& services);
};

}  // namespace dmr
