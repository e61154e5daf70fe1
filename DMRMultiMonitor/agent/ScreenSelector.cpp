/*
 * Chooses a display from the screen list copied at construction and keeps only its number. That
 * copy settles which display is meant, while its present frames are looked up in the services'
 * current list on each call.
 */
#include "DMRMultiMonitor/agent/ScreenSelector.h"

#include "DMRMultiMonitor/agent/SystemLog.h"
#include "DMRMultiMonitor/layout/LayoutGeometry.h"

ScreenSelector::ScreenSelector(const dmr::WindowServices& services, std::uint32_t displayId, Usability usable)
    : m_services(services)
    , m_usable(std::move(usable))
    , m_screens(services.screens())
{
    selectScreen(displayId);
}

void ScreenSelector::selectScreen(std::uint32_t number)
{
    for (const dmr::ScreenInfo& screen : m_screens) {
        // The number is compared first, so the usability check runs only for a matching screen.
        if (screen.displayId == number && m_usable(screen)) {
            setSelectedScreenNumber(number);
            return;
        }
    }
    setSelectedScreenNumber(std::nullopt);
}

void ScreenSelector::setSelectedScreenNumber(std::optional<std::uint32_t> number)
{
    // The selection starts empty, so a first selection that finds no usable screen logs nothing.
    if (number == m_selectedScreenNumber)
        return;
    m_selectedScreenNumber = number;
    if (number)
        SystemLog::write("ScreenSelector> Monitor %u selected", *number);
    else
        SystemLog::write("ScreenSelector> Monitor deselected.");
}

std::optional<dmr::ScreenInfo> ScreenSelector::selectedScreen() const
{
    if (!m_selectedScreenNumber)
        return std::nullopt;
    for (const dmr::ScreenInfo& screen : m_screens) {
        if (screen.displayId == *m_selectedScreenNumber)
            return screen;
    }
    return std::nullopt;
}

dmr::WindowRect ScreenSelector::adjustedVisibleFrame() const
{
    dmr::ScreenInfo now;
    if (!selectedScreenNow(&now))
        return {};
    return now.visibleFrame;
}

bool ScreenSelector::selectedScreenNow(dmr::ScreenInfo* out) const
{
    // The display must be in both lists: one attached after construction is not found, even if its
    // number was set directly.
    const std::optional<dmr::ScreenInfo> selected = selectedScreen();
    return selected && dmr::screenOfDisplay(m_services.screens(), selected->displayId, out);
}
