/*
 * Prepares picture modes for display and turns raw monitor values into text. The list text is
 * parsed by the name table and then sorted, with one preferred mode pinned to the top. The lookup
 * of the current mode works on any such list, whatever its order.
 */
#include "Dismora/core/PictureModeParser.h"

#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/QVGenericHelper.h"

#include <algorithm>

PictureModeList PictureModeParser::parseSupportedPictureModeList(const QString& listText,
                                                                 const PictureModeNameTable::Localizer& localize)
{
    PictureModeList modes = PictureModeNameTable::parse(listText, localize);
    sortPictureModeArray(modes);
    return modes;
}

// Sorts the caller's list in place and also returns the new order.
PictureModeList PictureModeParser::sortPictureModeArray(PictureModeList& modes)
{
    if (modes.isEmpty())
        return modes;
    PictureModeList rest = modes;
    PictureModeList result;
    for (quint64 pinned : {PictureModeNameTable::kPersonalizedValue, PictureModeNameTable::kCustomValue}) {
        auto it = std::find_if(rest.begin(), rest.end(),
                               [pinned](const PictureModeInfo& m) { return m.m_unIOpcodeValue == pinned; });
        if (it != rest.end()) {
            result.append(*it);
            rest.erase(it);
            // Only one mode is pinned: with both 65 and 11 present, 65 leads and 11 is sorted by
            // name among the rest.
            break;
        }
    }
    // Case is ignored, and the stable sort keeps names that differ only in case in their earlier
    // order.
    std::stable_sort(rest.begin(), rest.end(), [](const PictureModeInfo& a, const PictureModeInfo& b) {
        return a.m_cObjPictureModeNamePtr.toLower() < b.m_cObjPictureModeNamePtr.toLower();
    });
    result.append(rest);
    modes = result;
    return result;
}

QString PictureModeParser::fetchCurrentPictureModeString(int pictureMode, const PictureModeList& modes)
{
    for (const PictureModeInfo& m : modes) {
        // The step through 32 bits stops sign extension: -1 is compared as 4294967295.
        if (m.m_unIOpcodeValue == static_cast<quint64>(static_cast<quint32>(pictureMode)))
            return m.m_cObjPictureModeNamePtr;
    }
    return QString();
}

QString PictureModeParser::fetchMotionBlurString(double motionBlur)
{
    // VCP 0xFA: 1 on, 2 off.
    const char* key = nullptr;
    if (motionBlur == 2)
        key = "TOGGLE_BTN_TITLE_OFF_LOC_REF";
    else if (motionBlur == 1)
        key = "TOGGLE_BTN_TITLE_ON_LOC_REF";
    // Values other than 1 and 2, such as 0, have no text and give an empty string.
    if (!key)
        return QString();
    const QString shown = LocalizedStrings::localizedString(QString::fromLatin1(key));
    return QVGenericHelper::readLocalizedStringInLaunguage(QStringLiteral("en"), shown, QString());
}
