#pragma once

#include "Dismora/core/PictureModeNameTable.h"

#include <QVariantMap>

// The monitor-settings interface's picture-mode lists, from the
// "SupportedPictureModeList" of an agent's reply: the list the main window
// keeps for application presets (Custom first, the rest by name) and the
// picture page's own list (table order, with the current mode's name).
class SupportedPictureModes {
public:
    // YES when the reply's list text yields at least one mode.
    static bool handleIsDMRSupportedMonitor(const QVariantMap& reply,
                                            const PictureModeNameTable::Localizer& localize
                                            = &PictureModeNameTable::localizedName);
    static PictureModeList handleGetSupportedPictureModeList(const QVariantMap& reply,
                                                             const PictureModeNameTable::Localizer& localize
                                                             = &PictureModeNameTable::localizedName);

    // The picture page's list. Without a list text nothing changes. Otherwise
    // the list is rebuilt in table order and the name of the mode with the
    // current value (the last such mode) becomes the current name; without
    // such a mode the current name stays.
    static void parseSupportedPicModeList(const QVariant& listText, int currentPictureMode, PictureModeList* modes,
                                          QString* currentName,
                                          const PictureModeNameTable::Localizer& localize
                                          = &PictureModeNameTable::localizedName);

    // Custom (the last one met) first, then the others by name, case-sensitive.
    static PictureModeList presetOrder(PictureModeList modes);
};
