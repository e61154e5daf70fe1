/*
 * Looks up the display's details by its ID and compares their vendorName with the maker's; a
 * display without details is not usable.
 */
#include "DMRMultiMonitor/agent/ScreenSplit.h"

#include "DMRMultiMonitor/agent/EDID.h"
#include "shared/RavelAddition.h"

bool ScreenSplit::isScreenUsable(const dmr::ScreenInfo& screen)
{
    const RavelAddition identity(&EDID::parsedDictionaryForEDID);
    const std::optional<QVariantMap> info = identity.detailedDeviceInfo(screen.displayId);
    return info && info->value(QStringLiteral("vendorName")).toString() == QLatin1String(kMakerManufacturerId);
}
