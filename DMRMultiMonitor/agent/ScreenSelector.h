#pragma once

#include "platform/windows/WindowServices.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The one screen the agent's layout engine runs on: its own display, taken
// from the screens as they were when the engine was made, and only when that
// display is one of the maker's monitors. Screens are named by the display
// services' IDs, as the agent's own display is.
class ScreenSelector {
public:
    using Usability = std::function<bool(const dmr::ScreenInfo&)>;

    // Takes the system's screens now and selects displayId's screen.
    // services must outlive the selector.
    ScreenSelector(const dmr::WindowServices& services, std::uint32_t displayId, Usability usable);

    // The first usable screen of that number, else none.
    void selectScreen(std::uint32_t number);
    // Stores and logs a changed selection; none deselects.
    void setSelectedScreenNumber(std::optional<std::uint32_t> number);
    std::optional<std::uint32_t> selectedScreenNumber() const { return m_selectedScreenNumber; }
    // The selected screen as it was taken; none without a selection.
    std::optional<dmr::ScreenInfo> selectedScreen() const;

    // The selected display's visible frame among the screens now; the zero
    // rectangle without a selection or once that display is gone.
    dmr::WindowRect adjustedVisibleFrame() const;
    // The selected display among the screens now, with its frames as they
    // are; false without a selection or once that display is gone.
    bool selectedScreenNow(dmr::ScreenInfo* out) const;

private:
    const dmr::WindowServices& m_services;
    Usability m_usable;
    std::vector<dmr::ScreenInfo> m_screens;
    std::optional<std::uint32_t> m_selectedScreenNumber;
};
