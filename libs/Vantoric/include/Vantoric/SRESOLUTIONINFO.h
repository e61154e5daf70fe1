#pragma once

#include <Vantoric/VantoricExport.h>

#include <cstdint>

// One timing that the EDID lists.
struct SRESOLUTIONINFO {
    std::uint16_t usWidth = 0;     // pixels
    std::uint16_t usHeight = 0;    // lines
    std::uint16_t usRefresh = 0;   // Hz
    bool bIsPreferred = false;     // only the entry of the preferred detailed timing
};

// Width, height and refresh of each established-timing bit: byte 35 bit 0 to 7,
// byte 36 bit 0 to 7, then byte 37 bit 7.
extern VANTORIC_EXPORT const std::uint16_t unarrEstablishedTimingInformation[17][3];
