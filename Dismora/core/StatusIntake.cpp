/*
 * Turns a monitor's status reply, a map of named values, into the fields of its DisplayInfo. The
 * record builds up over replies: store handles only the keys that are present, so a partial reply
 * leaves the other fields at their earlier values. menuLevelFor derives a menu level from 1 to 5
 * from a reply, and updateSupportedValues applies the level held in the record by overriding
 * support flags. Since store sets those same flags from the reply, the override has to come after
 * it to last.
 */
#include "Dismora/core/StatusIntake.h"

#include "Dismora/core/GSyncMapping.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/PictureModeParser.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcIntake, "dismora.intake")

namespace {

// The value a reply carries for a feature the monitor does not have; motion blur uses 0 for this
// instead.
constexpr int kNotSupported = 255;

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

bool has(const QVariantMap& reply, const char* key)
{
    return reply.contains(QString::fromLatin1(key));
}

QVariant value(const QVariantMap& reply, const char* key)
{
    return reply.value(QString::fromLatin1(key));
}

}  // namespace

// Cuts towards zero, so 254.9 becomes 254 and not the not-supported mark. A missing value converts
// to 0.
int StatusIntake::whole(const QVariant& v)
{
    return static_cast<int>(std::trunc(v.toDouble()));
}

// Merges the raw, undecoded values into the last status: keys absent from this reply keep what an
// earlier one brought.
void StatusIntake::remember(const QVariantMap& reply, DisplayInfo& r)
{
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        if (it.key() != QLatin1String("MonitorID") && it.key() != QLatin1String("IsFromCLI"))
            r.m_lastStatus.insert(it.key(), it.value());
    }
}

// Brings the last status up to date after a set command, without touching the decoded fields. The
// keys must match those store reads, including the three s's in the brightness key, or a second
// entry would appear beside the real one. Other commands change nothing.
void StatusIntake::rememberSet(long command, std::uint16_t value, DisplayInfo& r)
{
    // VCP 0x10, 0x12 and 0x15, under the keys of the status replies.
    const char* key = command == 0x10 ? "currentBrightnesss"
                      : command == 0x12 ? "currentContrast"
                      : command == 0x15 ? "currentPicModeIndex"
                                        : nullptr;
    if (key)
        r.m_lastStatus.insert(QString::fromLatin1(key), value);
}

void StatusIntake::store(const QVariantMap& reply, DisplayInfo& r, int gsyncType,
                         const FirmwareModelLookup& firmwareModel)
{
    remember(reply, r);
    const bool gsync = gsyncType != 0;
    r.m_bStatusReceived = true;
    if (has(reply, "IsDDCCIFailed"))
        r.m_bDDCCIFailed = whole(value(reply, "IsDDCCIFailed")) != 0;

    if (has(reply, "currentBrightnesss")) {
        const int raw = whole(value(reply, "currentBrightnesss"));
        // On a monitor whose brightness goes through a table, 255 can be a
        // real setting (user value 50 on type 2); only a value the table
        // does not give is the not-supported mark there.
        const bool tableValue = GSyncMapping::usesBrightnessTable(gsyncType)
            && GSyncMapping::brightnessFromMonitor(gsyncType, raw) != raw;
        // On type 2 a raw 255 maps to 50, which differs from the raw value, so 50 is stored as a
        // supported brightness. Where no table is used, 255 gives 0 and unsupported.
        if (raw == kNotSupported && !tableValue) {
            r.m_dBrightness = 0;
            r.m_bBrightnessSupported = false;
        } else {
            r.m_dBrightness = std::trunc(GSyncMapping::brightnessFromMonitor(gsyncType, raw));
            r.m_bBrightnessSupported = true;
        }
    }
    if (has(reply, "currentContrast")) {
        const double v = value(reply, "currentContrast").toDouble();
        if (whole(v) == kNotSupported) {
            r.m_dContrast = 0;
            r.m_bContrastSupported = false;
        } else {
            // Only the G-Sync mapping works on the truncated value; otherwise a fraction in the
            // reply is kept.
            r.m_dContrast = gsync ? GSyncMapping::contrastFromMonitor(std::trunc(v)) : v;
            r.m_bContrastSupported = true;
        }
    }
    if (has(reply, "currentSharpness")) {
        const double v = value(reply, "currentSharpness").toDouble();
        r.m_bSharpnessSupported = whole(v) != kNotSupported;
        r.m_dSharpness = r.m_bSharpnessSupported ? v : 0;
    }
    if (has(reply, "currentBlackStabilizer")) {
        const double v = value(reply, "currentBlackStabilizer").toDouble();
        r.m_bBlackStabilizerSupported = whole(v) != kNotSupported;
        r.m_dBlackStabilizer = r.m_bBlackStabilizerSupported ? v : 0;
    }
    if (has(reply, "currentFreeSync")) {
        const double v = value(reply, "currentFreeSync").toDouble();
        // Bit 0x4 selects the three-entry list: 7 has it set, 3 does not.
        const bool extended = has(reply, "SupportedFreeSync") && (whole(value(reply, "SupportedFreeSync")) & 0x4) != 0;
        if (whole(v) == kNotSupported) {
            r.m_dFreeSync = 0;
            r.m_bFreeSyncSupported = false;
            r.m_dFreeSyncSupportFlag = 0xFFFF;
        } else {
            r.m_arrFreeSync = extended ? QStringList{text("Off"), text("Basic"), text("Extended")}
                                       : QStringList{text("Off"), text("On")};
            r.m_dFreeSyncSupportFlag = extended ? 1 : 0;
            // With -1 the choices and the flag are still filled in, but the feature counts as
            // unsupported and the current position is not updated.
            if (whole(v) == -1) {
                r.m_dFreeSync = -1;
                r.m_bFreeSyncSupported = false;
            } else {
                r.m_dFreeSync = v;
                r.m_bFreeSyncSupported = true;
                int position = whole(v);
                // The monitor's values 2 and 3 stand for list positions 1 (Basic) and 2
                // (Extended); unshifted, 3 would point past the end of the three entries.
                if (extended && (position == 2 || position == 3))
                    position -= 1;
                r.m_iCurrentFreeSync = position;
            }
        }
    }
    if (has(reply, "currentResponseTime")) {
        const double v = value(reply, "currentResponseTime").toDouble();
        if (whole(v) == kNotSupported) {
            r.m_dResponseTime = 0;
            r.m_bResponseTimeSupported = false;
            r.m_arrResponseTime.clear();
        } else {
            r.m_dResponseTime = v;
            r.m_bResponseTimeSupported = true;
            r.m_arrResponseTime = QStringList{text("Off"), text("Faster"), text("Fast"), text("Normal")};
            r.m_iCurrentResponseTime = whole(v);
        }
    }
    if (has(reply, "BlurMotionReduction")) {
        switch (whole(value(reply, "BlurMotionReduction"))) {
        case 0:
            r.m_dMotionBlur = 0;
            r.m_bMotionBlurSupported = false;
            break;
        case 1:
            r.m_dMotionBlur = 1.0;
            r.m_bMotionBlurSupported = true;
            break;
        case 2:
            r.m_dMotionBlur = 2.0;
            r.m_bMotionBlurSupported = true;
            break;
        // An unknown state keeps both the previous value and the previous support flag.
        default:
            break;
        }
    }
    // Picture modes are not taken over for a G-Sync monitor, so whatever the record already holds
    // stays.
    if (!gsync) {
        if (has(reply, "currentPicModeIndex"))
            r.m_iCurrentPicModeIndex = static_cast<int>(value(reply, "currentPicModeIndex").toLongLong() & 0xFFFFFFFF);
        if (has(reply, "SupportedPictureModeList"))
            r.m_arrPictureModes =
                PictureModeParser::parseSupportedPictureModeList(value(reply, "SupportedPictureModeList").toString());
    }
    // This tests the record's flag, so a failure from an earlier reply still counts when this one
    // lacks the key. Firmware support is marked as known, to be read with the value it already
    // had, and the identifiers below are skipped.
    if (r.m_bDDCCIFailed) {
        r.m_bFWSupportKnown = true;
        return;
    }
    if (has(reply, "MultiFWSupport"))
        r.m_bMultiFWSupported = (value(reply, "MultiFWSupport").toLongLong() & 0xFFFF) != 0;
    if (has(reply, "ModelID"))
        r.m_MonitorModelID = static_cast<std::uint32_t>(value(reply, "ModelID").toLongLong() & 0xFFFF);
    if (has(reply, "ExtendedMonitorID"))
        r.m_pMonitorExtendID = static_cast<std::uint32_t>(value(reply, "ExtendedMonitorID").toLongLong() & 0x3FF);
    // The lookup needs the model and extended IDs, so it must follow the two steps above. Only the
    // presence of the key matters here, not its value: a non-empty lookup result is what makes
    // firmware updates supported.
    if (has(reply, "FWUpdateSupport") && firmwareModel) {
        r.m_bFWSupported = !firmwareModel(static_cast<std::uint16_t>(r.m_MonitorModelID),
                                          static_cast<std::uint16_t>(r.m_pMonitorExtendID & 0xFFFF))
                                .isEmpty();
        r.m_bFWSupportKnown = true;
    }
}

void StatusIntake::updateSupportedValues(DisplayInfo& r)
{
    qCDebug(lcIntake, "displayMenuBasedOnConnectedMonitor : Supported Menu = %d", r.m_eSupportedMenu);
    // The monitor's own black-stabilizer answer, never another monitor's.
    if (r.m_eSupportedMenu != 0 && r.m_eSupportedMenu != 5 && r.m_uBlackStabilizerSupport != kNotSupported)
        r.m_eSupportedMenu = 1;
    // Levels 2, 3 and 4 have become 1 by now if the monitor answered for its black stabilizer; 0
    // and 5 are never raised.
    switch (r.m_eSupportedMenu) {
    case 0:
    case 5:
        r.m_bBrightnessSupported = r.m_bSharpnessSupported = r.m_bContrastSupported = false;
        r.m_bBlackStabilizerSupported = r.m_bFreeSyncSupported = r.m_bMotionBlurSupported = false;
        r.m_bResponseTimeSupported = false;
        break;
    case 1:
        // Black stabilizer, FreeSync and motion blur keep the flags store gave them at this level,
        // while brightness and contrast are switched on whatever the reply said.
        r.m_bBrightnessSupported = true;
        r.m_bSharpnessSupported = false;
        r.m_bContrastSupported = true;
        // Can only withdraw support, never grant it.
        r.m_bResponseTimeSupported = r.m_bResponseTimeSupported && r.m_iCurrentResponseTime != kNotSupported;
        break;
    case 2:
    case 3:
    case 4:
        r.m_bBrightnessSupported = true;
        r.m_bSharpnessSupported = false;
        r.m_bContrastSupported = true;
        r.m_bBlackStabilizerSupported = r.m_bFreeSyncSupported = r.m_bMotionBlurSupported = false;
        r.m_bResponseTimeSupported = false;
        break;
    default:
        break;
    }
}

// The order of the tests decides: a failed connection gives 5 unless the monitor is tiled, and a
// tiled one without G-Sync gets 3 even after a failure.
int StatusIntake::menuLevelFor(const QVariantMap& reply, bool gsync, bool tiled, bool hasPictureModes)
{
    const bool failed = whole(value(reply, "IsDDCCIFailed")) != 0;
    if (failed && !tiled)
        return 5;
    // A failure can only reach this point on a tiled monitor.
    if (gsync)
        return failed ? 5 : 2;
    if (tiled)
        return 3;
    // A reply without the black-stabilizer key reads as 0, not 255, and so gives level 1.
    if (hasPictureModes)
        return (value(reply, "currentBlackStabilizer").toLongLong() & 0xFFFF) == kNotSupported ? 4 : 1;
    return 5;
}
