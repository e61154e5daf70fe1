/*
 * Turns two display lists into a list of changes by matching displays on their ID. A first pass
 * over the old list reports removals; a second pass over the new list reports additions and the
 * flags of displays found in both. Removals therefore come before additions and other changes.
 */
#include "platform/display/DisplayChangeDetector.h"

#include <algorithm>

namespace dmr {
namespace {

const DisplayState* findDisplay(const std::vector<DisplayState>& list, std::uint32_t id)
{
    auto it = std::find_if(list.begin(), list.end(), [id](const DisplayState& d) { return d.id == id; });
    return it == list.end() ? nullptr : &*it;
}

std::uint32_t flagsBetween(const DisplayState& a, const DisplayState& b)
{
    std::uint32_t flags = 0;
    if (a.bounds.x != b.bounds.x || a.bounds.y != b.bounds.y)
        flags |= kDisplayMovedFlag;
    // A turn by 180 degrees keeps width and height, so rotation has to be compared as well.
    if (a.bounds.width != b.bounds.width || a.bounds.height != b.bounds.height || a.rotation != b.rotation)
        flags |= kDisplaySetModeFlag;
    // Only the display that gains the main role is flagged, not the one that loses it. A display
    // that moves from x 1920 to 0 and becomes main yields 0x2 | 0x4 = 0x6.
    if (!a.main && b.main)
        flags |= kDisplaySetMainFlag;
    if (!a.inMirrorSet && b.inMirrorSet)
        flags |= kDisplayMirrorFlag;
    if (a.inMirrorSet && !b.inMirrorSet)
        flags |= kDisplayUnMirrorFlag;
    return flags;
}

}  // namespace

std::vector<DisplayChangeDetector::Change> DisplayChangeDetector::compare(const std::vector<DisplayState>& before,
                                                                          const std::vector<DisplayState>& after)
{
    std::vector<Change> changes;
    for (const DisplayState& old : before) {
        const DisplayState* now = findDisplay(after, old.id);
        // Another monitor on the same connector is a removal and an addition.
        if (!now || now->edid != old.edid)
            changes.push_back({old.id, kDisplayRemoveFlag});
    }
    for (const DisplayState& now : after) {
        const DisplayState* old = findDisplay(before, now.id);
        if (!old || old->edid != now.edid) {
            changes.push_back({now.id, kDisplayAddFlag});
            // The old state is absent or belongs to another monitor, so the addition stands alone
            // without further flags.
            continue;
        }
        if (const std::uint32_t flags = flagsBetween(*old, now))
            changes.push_back({now.id, flags});
    }
    return changes;
}

}  // namespace dmr
