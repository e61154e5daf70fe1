/*
 * Turns the mode list text of an agent's reply into lists of picture modes. Both reply handlers
 * read the same map entry and parse it with the caller's localizer; one asks only whether a mode
 * came out, the other passes the modes on through presetOrder. The picture page's list skips that
 * sort and keeps the parser's order.
 */
#include "Dismora/settings_ui/SupportedPictureModes.h"

#include <algorithm>

namespace {

QString listTextOf(const QVariantMap& reply)
{
    return reply.value(QStringLiteral("SupportedPictureModeList")).toString();
}

}  // namespace

bool SupportedPictureModes::handleIsDMRSupportedMonitor(const QVariantMap& reply,
                                                        const PictureModeNameTable::Localizer& localize)
{
    return !PictureModeNameTable::parse(listTextOf(reply), localize).isEmpty();
}

PictureModeList SupportedPictureModes::handleGetSupportedPictureModeList(const QVariantMap& reply,
                                                                         const PictureModeNameTable::Localizer& localize)
{
    return presetOrder(PictureModeNameTable::parse(listTextOf(reply), localize));
}

void SupportedPictureModes::parseSupportedPicModeList(const QVariant& listText, int currentPictureMode,
                                                      PictureModeList* modes, QString* currentName,
                                                      const PictureModeNameTable::Localizer& localize)
{
    if (!listText.isValid() || listText.isNull())
        return;
    *modes = PictureModeNameTable::parse(listText.toString(), localize);
    for (const PictureModeInfo& m : *modes) {
        // Going through quint32 stops sign extension: -1 compares as 4294967295, not as the
        // largest 64-bit value.
        if (m.m_unIOpcodeValue == static_cast<quint64>(static_cast<quint32>(currentPictureMode)))
            *currentName = m.m_cObjPictureModeNamePtr;
    }
}

PictureModeList SupportedPictureModes::presetOrder(PictureModeList modes)
{
    PictureModeList result;
    // Only the last Custom entry moves to the front; earlier duplicates stay and are sorted by
    // name.
    auto custom = std::find_if(modes.rbegin(), modes.rend(), [](const PictureModeInfo& m) {
        return m.m_unIOpcodeValue == PictureModeNameTable::kCustomValue;
    });
    if (custom != modes.rend()) {
        result.append(*custom);
        // base() points one past a reverse iterator's element, so next(custom).base() is the found
        // element itself. The copy comes first because erasing invalidates the iterator.
        modes.erase(std::next(custom).base());
    }
    std::stable_sort(modes.begin(), modes.end(), [](const PictureModeInfo& a, const PictureModeInfo& b) {
        return QString::compare(a.m_cObjPictureModeNamePtr, b.m_cObjPictureModeNamePtr, Qt::CaseSensitive) < 0;
    });
    result.append(modes);
    return result;
}
