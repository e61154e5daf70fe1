#pragma once

#include "DMRMultiMonitor/layout/Region.h"
#include "util/Clock.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dmr {
class ClockTimer;
}

// The guideline of a layout: every region outlined by a box over the
// display's visible frame, and the region a dragged window would drop into
// outlined a second time. The boxes come from pure functions; the window is
// frameless, above every other window, transparent and input-transparent, so
// the user works through it. Its shape is the boxes' borders alone, so that
// it reads the same on a desktop without a compositor, where a translucent
// window would be painted black.
class OverlayWindow : public QWidget {
public:
    struct Box {
        std::string region;
        dmr::WindowRect outline;    // in the window, border kOutlineWidth
        dmr::WindowRect activated;  // the outline inset by kActivatedInset, border kActivatedWidth
    };

    static constexpr double kGrowth = 3.0;
    static constexpr double kOutlineWidth = 6.0;
    static constexpr double kActivatedWidth = 4.0;
    static constexpr double kActivatedInset = 3.0;
    static const QColor kOutlineColour;
    static const QColor kActivatedColour;

    // Each region's cell in the window over visibleFrame (global regions),
    // grown by kGrowth on every side and kept inside the window.
    static std::vector<Box> boxes(const std::vector<dmr::Region>& regions, const dmr::WindowRect& visibleFrame);
    // The window's shape: every box's border, and the activated region's inner border.
    static QRegion shape(const std::vector<Box>& boxes, const std::optional<std::string>& activated);

    OverlayWindow();
    ~OverlayWindow() override;

    // Covers visibleFrame and outlines regions there.
    void setRegions(const std::vector<dmr::Region>& regions, const dmr::WindowRect& visibleFrame);
    const std::vector<Box>& currentBoxes() const { return m_boxes; }

    // Held up until hideGuideline(), during a drag.
    void showGuideline();
    void hideGuideline();
    // Shown for a fifth of the seconds asked; a pending hide that lies further
    // ahead than that many seconds stays.
    void showGuidelineForSeconds(double seconds);
    // Ends a display for seconds at once.
    void hideGuidelineWithTimer();
    // The region outlined a second time (none: no region).
    void setActivatedRegion(const std::optional<std::string>& region);
    const std::optional<std::string>& activatedRegion() const { return m_activated; }
    bool isShowingGuideline() const { return m_isShowing || m_isShowingWithTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void reshape();
    void showOrHideWindow();

    std::vector<Box> m_boxes;
    std::optional<std::string> m_activated;
    bool m_isShowing = false;
    bool m_isShowingWithTimer = false;
    std::unique_ptr<dmr::ClockTimer> m_hideTimer;
    dmr::Clock::TimePoint m_hideAt{};
};
