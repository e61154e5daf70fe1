/*
 * Turns a monitor's text of bit masks into named picture modes. parse() splits the text, reads
 * each part as a number and uses its bits to pick entries from the fixed group with the same
 * index. Names pass through a function given by the caller, so the table itself holds only keys
 * and values.
 */
#include "Dismora/core/PictureModeNameTable.h"

#include "Dismora/core/LocalizedStrings.h"

#include <QStringList>

#include <cstdlib>

namespace {

// The place of an entry within its group is its bit number, so entries must not be moved or
// removed; new ones go at the end of a group. Bits past the last entry select nothing.
const QList<PictureModeNameTable::Entry> kGroups[PictureModeNameTable::kGroupCount] = {
    {{"Custom", 11}, {"Reader", 1}, {"Reader1", 16}, {"Reader2", 17}, {"Photo", 32}, {"Cinema", 48}, {"Game", 64},
     {"Red Weakness", 7}, {"Green Weakness", 8}, {"Dark Room 1", 9}, {"Dark Room 2", 10}, {"FPS Game 1", 28},
     {"FPS Game 2", 29}, {"RTS Game", 13}, {"Custom (Game)", 14}, {"sRGB", 15}},
    {{"Adobe", 26}, {"Calibration", 27}, {"Calibration1", 18}, {"Calibration2", 19}, {"DCM", 20}, {"DCI", 21},
     {"EBU", 22}, {"REC709", 23}, {"SMPTE-C", 24}, {"DCI-P3", 25}, {"Custom(AV)", 38}, {"Vivid 1", 34},
     {"Vivid 2", 35}, {"Standard", 36}, {"Color Weakness", 6}, {"Cinema(AV)", 37}},
    {{"Text", 33}, {"HDR Effect", 39}, {"HDR Vivid", 40}, {"HDR Standard", 41}, {"HDR Game", 42},
     {"HDR Cinema", 43}, {"PICTURE_MODE_MONO", 44}, {"PICTURE_MODE_GAMER1", 45}, {"PICTURE_MODE_GAMER2", 46},
     {"PICTURE_MODE_VIVID", 49}, {"PICTURE_MODE_REC2020", 50}, {"PICTURE_MODE_FPS", 30}, {"PICTURE_MODE_RTS", 31},
     {"PICTURE_MODE_PATHOLOGY", 47}, {"PICTURE_MODE_DICOM_CLINICAL", 2}, {"EXTENTION", 5}},
    {{"PICTURE_MODE_DICOM_DIAGNOSTIC", 3}, {"PICTURE_MODE_DICOM_HGIG", 4}, {"P3-D65 PQ", 51}, {"BT.2100 PQ", 52},
     {"BT.2100 HLG", 53}, {"BT.709", 54}, {"BT.2020", 55}, {"P3-D65", 56}, {"DICOM(Custom)", 12},
     {"P3-D65 PQ2", 57}, {"BT.2100 PQ2", 58}, {"BT.2100 HLG2", 59}, {"PICTURE_MODE_Personalized_Picture", 65}},
};

// Leading blanks, an optional sign and the leading digits, as a text's integer
// value reads; no digits give 0 and an overflowing number stops at the limit.
quint32 maskOf(const QString& part)
{
    const QByteArray text = part.toLatin1();
    const long long value = std::strtoll(text.constData(), nullptr, 10);
    // Keeps the low 32 bits: "4294967297" gives 1, and "-1" sets every bit.
    return static_cast<quint32>(static_cast<quint64>(value) & 0xFFFFFFFFu);
}

}  // namespace

// The index is not checked and must lie from 0 to kGroupCount - 1; parse() keeps to that by its
// loop limit.
const QList<PictureModeNameTable::Entry>& PictureModeNameTable::group(int index)
{
    return kGroups[index];
}

// For "3#$#0#$#1", mask 3 picks Custom (11) and Reader (1), the 0 skips group 1, and mask 1 picks
// Text (33) from group 2. An empty text gives an empty list.
PictureModeList PictureModeNameTable::parse(const QString& listText, const Localizer& localize)
{
    PictureModeList modes;
    const QStringList parts = listText.split(QLatin1String(kListSeparator));
    for (int i = 0; i < parts.size() && i < kGroupCount; ++i) {
        const quint32 mask = maskOf(parts[i]);
        if (mask == 0)
            continue;
        const QList<Entry>& entries = group(i);
        for (int j = 0; j < entries.size(); ++j) {
            // The hidden entry sits at bit 15 of group 2, so a mask of 32768 there yields no mode.
            if (!(mask & (1u << j)) || (i == 2 && entries[j].value == kHiddenValue))
                continue;
            modes.append(PictureModeInfo(localize(QString::fromLatin1(entries[j].key)), entries[j].value));
        }
    }
    return modes;
}

QString PictureModeNameTable::localizedName(const QString& key)
{
    return LocalizedStrings::localizedString(key);
}
