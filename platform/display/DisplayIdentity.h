#pragma once

#include "platform/display/DisplayTypes.h"

namespace dmr {

// Derives a display's identity numbers and its registry properties from its
// EDID, the way the desktop platform presents them on each road.
class DisplayIdentity {
public:
    // Sets vendorNumber, modelNumber and serialNumber from the EDID base block;
    // all three stay 0 without a complete block.
    static void fillNumbersFromEdid(DisplayState& display);

    // First road: the framebuffer's display information dictionary with
    // "DisplayVendorID", "DisplayProductID", "DisplaySerialNumber",
    // "DisplayProductName" (names by locale) and "IODisplayEDID".
    static PropertyDict displayInformation(const DisplayState& display);

    // Second road: the display service's properties, "EDID UUID" and
    // "DisplayAttributes" with its "ProductAttributes"; without a complete
    // EDID the service has neither.
    static PropertyDict serviceProperties(const DisplayState& display);
};

}  // namespace dmr
