#pragma once

#include "Dismora/core/PictureModeInfo.h"

#include <functional>

// The fixed table of picture modes: four groups of up to 16 modes, each with
// the key of its localised name and its VCP 0x15 value. A monitor names the
// modes it offers with a text of up to four decimal bit masks joined by "#$#";
// bit j of part i selects mode j of group i.
class PictureModeNameTable {
public:
    struct Entry {
        const char* key;
        quint64 value;
    };

    static constexpr int kGroupCount = 4;
    static constexpr quint64 kPersonalizedValue = 65;
    static constexpr quint64 kCustomValue = 11;
    // The group 2 entry "EXTENTION" is never offered, whatever its bit says.
    static constexpr quint64 kHiddenValue = 5;
    static constexpr const char* kListSeparator = "#$#";

    static const QList<Entry>& group(int index);

    using Localizer = std::function<QString(const QString& key)>;
    // The records of the list text in table order: group by group, bit by bit.
    // Parts that are no number count as 0; parts after the fourth are ignored.
    static PictureModeList parse(const QString& listText, const Localizer& localize);
    // The localised name of a key in the user's language, the key itself when no table has it.
    static QString localizedName(const QString& key);
};
