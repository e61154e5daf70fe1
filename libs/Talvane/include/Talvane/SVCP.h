// Capability record of one VCP code, shared with libVantoric.
#pragma once

#include <cstdint>
#include <vector>

struct SVCP {
    std::uint32_t nOpcode = 0;
    bool bIsContinuous = true;         // false: a control with a list of allowed values
    std::uint16_t usCurrentValue = 0;  // from the last probe
    std::uint16_t usMaxValue = 0;      // from the last probe
    std::vector<std::uint16_t> vecAllowedValues;  // capability-string order
};
