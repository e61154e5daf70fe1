#pragma once

#include "Dismora/core/PictureModeNameTable.h"

// The application delegate's picture-mode list: parsed from a monitor's list
// text, with the personalised mode (else Custom) first and the rest by
// lowercased name, and the texts the command-line bridge reports.
class PictureModeParser {
public:
    static PictureModeList parseSupportedPictureModeList(const QString& listText,
                                                         const PictureModeNameTable::Localizer& localize
                                                         = &PictureModeNameTable::localizedName);
    // Leaves the given list in display order and returns it.
    static PictureModeList sortPictureModeArray(PictureModeList& modes);
    // The name of the mode with that VCP 0x15 value, or the empty text.
    static QString fetchCurrentPictureModeString(int pictureMode, const PictureModeList& modes);
    // The English "On" (1) or "Off" (2) of a motion-blur state, else the empty text.
    static QString fetchMotionBlurString(double motionBlur);
};
