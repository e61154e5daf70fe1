/*
 * Draws the outlines of a screen's layout regions in a frameless, click-through window, with one
 * region optionally highlighted. Regions are converted once into boxes in window coordinates; the
 * same boxes then feed both the window mask and the painting, so a change to them or to the
 * activated name must be followed by reshape() and update(). Visibility is driven by two separate
 * flags, one for an open-ended request and one for a timed request, and the native window is
 * destroyed while hidden.
 */
#include "DMRMultiMonitor/agent/OverlayWindow.h"

#include "DMRMultiMonitor/agent/ScreenSplitLog.h"
#include "DMRMultiMonitor/layout/LayoutGeometry.h"
#include "platform/notify/ClockTimer.h"

#include <QPainter>
#include <QPen>
#include <QRegion>

#include <cmath>

const QColor OverlayWindow::kOutlineColour = QColor::fromRgb(207, 6, 82);
const QColor OverlayWindow::kActivatedColour = QColor::fromRgb(0, 197, 54);

namespace {

QRectF toQt(const dmr::WindowRect& r)
{
    return QRectF(r.x, r.y, r.width, r.height);
}

// The band of a border of this width lying inside r.
QRegion ring(const dmr::WindowRect& r, double width)
{
    const QRect outer = toQt(r).toAlignedRect();
    // Rounded up so the band covers a fractional border fully. If the box is too small for two
    // borders, the inner rectangle is empty and the whole box remains.
    const int w = static_cast<int>(std::ceil(width));
    return QRegion(outer).subtracted(QRegion(outer.adjusted(w, w, -w, -w)));
}

}  // namespace

std::vector<OverlayWindow::Box> OverlayWindow::boxes(const std::vector<dmr::Region>& regions,
                                                     const dmr::WindowRect& visibleFrame)
{
    const dmr::WindowRect bounds{0, 0, visibleFrame.width, visibleFrame.height};
    std::vector<Box> out;
    for (const dmr::Region& region : regions) {
        const dmr::WindowRect& r = region.regionRect;
        // Subtracting the frame's origin gives window coordinates. Each side moves out by kGrowth,
        // hence twice that in the size, and the intersection cuts off what leaves the window: a
        // region at the frame's left edge starts at -kGrowth and is clipped back to 0.
        const dmr::WindowRect grown{r.x - visibleFrame.x - kGrowth, r.y - visibleFrame.y - kGrowth,
                                    r.width + 2 * kGrowth, r.height + 2 * kGrowth};
        const dmr::WindowRect cell = dmr::rectIntersection(grown, bounds);
        const dmr::WindowRect inner{cell.x + kActivatedInset, cell.y + kActivatedInset,
                                    std::max(0.0, cell.width - 2 * kActivatedInset),
                                    std::max(0.0, cell.height - 2 * kActivatedInset)};
        out.push_back(Box{region.name, cell, inner});
    }
    return out;
}

// Only the bands belong to the window, so the area inside a box stays uncovered. Widths and
// rectangles must match those in paintEvent, or borders get cut off.
QRegion OverlayWindow::shape(const std::vector<Box>& boxes, const std::optional<std::string>& activated)
{
    QRegion region;
    for (const Box& box : boxes) {
        region += ring(box.outline, kOutlineWidth);
        if (activated && box.region == *activated)
            region += ring(box.activated, kActivatedWidth);
    }
    return region;
}

OverlayWindow::OverlayWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
                           | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus)
    , m_hideTimer(std::make_unique<dmr::ClockTimer>())
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    m_hideTimer->setSingleShot(true);
    // Ends only the timed request; m_isShowing is left as it is.
    QObject::connect(m_hideTimer.get(), &dmr::ClockTimer::timeout, this, [this] { hideGuidelineWithTimer(); });
}

OverlayWindow::~OverlayWindow() = default;

void OverlayWindow::setRegions(const std::vector<dmr::Region>& regions, const dmr::WindowRect& visibleFrame)
{
    m_boxes = boxes(regions, visibleFrame);
    // The position must come from the same frame as the boxes, which are relative to its corner.
    setGeometry(static_cast<int>(std::floor(visibleFrame.x)), static_cast<int>(std::floor(visibleFrame.y)),
                static_cast<int>(std::floor(visibleFrame.width)), static_cast<int>(std::floor(visibleFrame.height)));
    reshape();
    update();
}

void OverlayWindow::showGuideline()
{
    m_isShowing = true;
    showOrHideWindow();
}

void OverlayWindow::hideGuideline()
{
    if (!m_isShowing)
        return;
    m_isShowing = false;
    showOrHideWindow();
}

void OverlayWindow::showGuidelineForSeconds(double seconds)
{
    m_isShowingWithTimer = true;
    showOrHideWindow();
    const dmr::Clock::TimePoint now = dmr::clock().now();
    const auto asked = std::chrono::duration_cast<dmr::Clock::Duration>(std::chrono::duration<double>(seconds));
    // Compares the time left with the full seconds, while a new timer runs for a fifth of them. A
    // call for 5 s starts a 1000 ms timer; with 6 s left, a call for 5 keeps the running timer,
    // but a call for 10 restarts it at 2 s.
    if (m_hideTimer->isActive() && m_hideAt - now > asked)
        return;
    const auto fifth = std::chrono::duration_cast<dmr::Clock::Duration>(std::chrono::duration<double>(seconds / 5.0));
    m_hideAt = now + fifth;
    m_hideTimer->start(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(fifth).count()));
}

void OverlayWindow::hideGuidelineWithTimer()
{
    if (!m_isShowingWithTimer)
        return;
    m_isShowingWithTimer = false;
    // Cancels a pending timeout when this is called before the timer fires.
    m_hideTimer->stop();
    showOrHideWindow();
}

void OverlayWindow::setActivatedRegion(const std::optional<std::string>& region)
{
    m_activated = region;
    // The mask holds the highlight band of the activated region only, so it must be rebuilt before
    // the repaint.
    reshape();
    update();
}

void OverlayWindow::reshape()
{
    // An empty mask means no shape at all, the whole window: a window
    // without boxes gets a shape that lies outside it.
    const QRegion region = shape(m_boxes, m_activated);
    setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
}

void OverlayWindow::showOrHideWindow()
{
    if (!isShowingGuideline()) {
        ScreenSplitLogDebug("Hide guideline");
        hide();
        // The guideline is seen for moments after a layout change; hidden,
        // it keeps no screen-sized pixels. Its window and backing store go,
        // and the next show() makes them again (mask and geometry stay with
        // the widget).
        if (testAttribute(Qt::WA_WState_Created))
            destroy();
        return;
    }
    ScreenSplitLogDebug("Show guideline");
    show();
    // Also runs when the window is already visible, which brings it back above windows raised
    // since.
    raise();
    update();
}

void OverlayWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A border lies inside its box; the activated region is drawn last, over
    // its neighbours' outlines where they overlap.
    const auto frame = [&painter](const dmr::WindowRect& r, double width, const QColor& colour) {
        QPen pen(colour);
        pen.setWidthF(width);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle shrinks by half the width: a 100-wide box
        // with a 6-wide pen is drawn from 3 to 97 and covers 0 to 100.
        painter.drawRect(toQt(r).adjusted(width / 2, width / 2, -width / 2, -width / 2));
    };
    const Box* activated = nullptr;
    for (const Box& box : m_boxes) {
        if (m_activated && box.region == *m_activated)
            activated = &box;
        else
            frame(box.outline, kOutlineWidth, kOutlineColour);
    }
    // Stays null when no region is activated or the name matches no box; then only the plain
    // outlines are drawn.
    if (activated) {
        frame(activated->outline, kOutlineWidth, kOutlineColour);
        frame(activated->activated, kActivatedWidth, kActivatedColour);
    }
}
