/*
 * Divides a screen into named regions whose borders come from ratios called pivots, assigns
 * windows to the regions and has the window services move them there. A new screen frame or new
 * ratios lead through relayout() to updateRegions(), and the recognized windows are then fitted
 * again. m_windowsByRegion runs parallel to m_regions, and m_regionByWindowId is the reverse
 * lookup from window number to region index. Fits stay in m_fittingInfos until
 * refitFittingWindows() finds them done or gives up. setScreen() must come before start(), and a
 * drag runs as button down, moved, up.
 */
#include "DMRMultiMonitor/layout/AlignmentManager.h"

#include "DMRMultiMonitor/layout/LayoutGeometry.h"
#include "DMRMultiMonitor/layout/LayoutModes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace dmr {

namespace {

// Carries one fact from the stop() of one layout to the next: the leading window sat in "Left". It
// is shared by all managers because the next layout may be run by another one; freeRegionIndex()
// uses it up.
bool g_keepActiveWindowLeft = false;

// Guards the sink and is held while the sink runs, so a sink must not call back into log() or
// setLogSink(): the mutex is not recursive.
std::mutex g_logMutex;
std::function<void(const std::string&)> g_logSink;

// Windows are named by number and application in the log: titles may hold
// what the user is working on.
std::string describeWindow(const WindowInfo& w)
{
    return std::to_string(w.number) + "(" + w.applicationIdentifier + ")";
}

// The comparison is exact, without tolerance. Together with sameOrigin it tells a moved window,
// which keeps its size and changes its origin, from a resized one.
bool sameSize(const WindowRect& a, const WindowRect& b)
{
    return a.width == b.width && a.height == b.height;
}

bool sameOrigin(const WindowRect& a, const WindowRect& b)
{
    return a.x == b.x && a.y == b.y;
}

}  // namespace

AlignmentManagerDelegate::~AlignmentManagerDelegate() = default;

AlignmentManager::AlignmentManager(const char* className, WindowServices& services)
    : m_className(className)
    , m_services(services)
{
}

AlignmentManager::~AlignmentManager() = default;

// The sink serves every manager in the process. Passing an empty function turns logging off, since
// log() tests it before each call.
void AlignmentManager::setLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logSink = std::move(sink);
}

void AlignmentManager::log(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_logSink)
        g_logSink(std::string(m_className) + "> " + line);
}

// Inverted on purpose of the flag: true means that no window is waiting to be kept in "Left".
bool AlignmentManager::getValueMoveActiveWindowLocation()
{
    return !g_keepActiveWindowLeft;
}

// The flags say which edges of the region can be scaled. The returned index stays valid until
// orderRegions() rearranges the list.
int AlignmentManager::addRegion(const std::string& name, bool left, bool right, bool top, bool bottom)
{
    Region region;
    region.leftScalable = left;
    region.rightScalable = right;
    region.topScalable = top;
    region.bottomScalable = bottom;
    region.name = name;
    m_regions.push_back(region);
    // One window list is added per region, so that both vectors can be used with the same index.
    m_windowsByRegion.emplace_back();
    return static_cast<int>(m_regions.size()) - 1;
}

// Rebuilds the regions in the order of `names`. Unknown names are skipped and regions not named
// are dropped. Call it before windows are assigned: the lists start empty again, and indices
// handed out earlier refer to the old order.
void AlignmentManager::orderRegions(const std::vector<std::string>& names)
{
    std::vector<Region> ordered;
    for (const std::string& name : names) {
        const int index = regionIndexNamed(name);
        if (index >= 0)
            ordered.push_back(m_regions[static_cast<std::size_t>(index)]);
    }
    m_regions = ordered;
    m_windowsByRegion.assign(m_regions.size(), {});
}

int AlignmentManager::regionIndexNamed(const std::string& name) const
{
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        if (m_regions[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

// Gives -1 for a window that is in no region; callers use this as the test for a window not yet
// managed.
int AlignmentManager::regionIndexOfWindow(std::uint32_t number) const
{
    auto it = m_regionByWindowId.find(number);
    return it == m_regionByWindowId.end() ? -1 : it->second;
}

void AlignmentManager::addPivot(const std::string& name, double value)
{
    // The value starts as NaN, which equals nothing, so the setPivot() call below always sees a
    // change, stores the value and updates the regions. The third field keeps the initial value
    // for relayout() to fall back on.
    m_pivots.push_back(Pivot{name, std::nan(""), value});
    setPivot(name, value);
}

void AlignmentManager::setEdgeRules(const std::string& regionName, std::vector<EdgeRule> rules)
{
    m_edgeRules[regionName] = std::move(rules);
}

void AlignmentManager::setRegionRect(const std::string& name, const WindowRect& rect)
{
    const int index = regionIndexNamed(name);
    // The rectangle is stored as floorRect returns it, and this stored form is what windows are
    // fitted to and later compared with.
    if (index >= 0)
        m_regions[static_cast<std::size_t>(index)].regionRect = floorRect(rect);
}

// An unknown name gives NaN, which must be tested with std::isnan because it compares unequal even
// to itself.
double AlignmentManager::pivot(const std::string& name) const
{
    for (const Pivot& p : m_pivots) {
        if (p.name == name)
            return p.value;
    }
    return std::nan("");
}

// Returns whether the pivot exists, not whether it changed. The value is neither limited nor
// checked for leaving every region room, so callers limit it first, as windowDidResize() does.
bool AlignmentManager::setPivot(const std::string& name, double value)
{
    for (Pivot& p : m_pivots) {
        if (p.name != name)
            continue;
        if (p.value == value)
            return true;
        p.value = value;
        updateRegions();
        return true;
    }
    return false;
}

std::vector<std::pair<std::string, double>> AlignmentManager::pivots() const
{
    std::vector<std::pair<std::string, double>> out;
    for (const Pivot& p : m_pivots)
        out.emplace_back(p.name, p.value);
    return out;
}

LayoutParameters AlignmentManager::parameters() const
{
    LayoutParameters out;
    for (const Pivot& p : m_pivots)
        out[p.name] = p.value;
    return out;
}

// Takes stored or chosen ratios. A null pointer does nothing at all; pivots that are missing from
// the map or not finite keep their present value.
void AlignmentManager::applyParameters(const LayoutParameters* parameters)
{
    if (!parameters)
        return;
    // All values first, then one relayout: a border is judged against the
    // others' new places, not against the ones they are leaving.
    bool changed = false;
    for (Pivot& p : m_pivots) {
        auto it = parameters->find(p.name);
        if (it == parameters->end() || !std::isfinite(it->second))
            continue;
        // Narrowed to single precision, as relayout() does with the defaults, so that the same
        // setting compares equal whichever way it came. 0.6, for instance, becomes about
        // 0.60000002.
        const double single = static_cast<double>(static_cast<float>(it->second));
        // Stored and applied parameters are not held to the drag limits.
        const double value = std::min(std::max(single, 0.0), 1.0);
        if (value != p.value) {
            p.value = value;
            changed = true;
        }
    }
    if (changed)
        relayout();
    // The delegate is told even if no value changed, and only after a possible fallback, so it
    // reads the ratios that are really in force.
    if (m_delegate)
        m_delegate->alignmentManagerParameterChanged(this);
    if (refitsAfterParameters())
        fitRecognizedWindows();
}

// Recomputes the regions and replaces all ratios by defaults if one region ends up too small. The
// room check is skipped while the screen rectangle is empty, since no region could pass it and
// good ratios would be thrown away.
void AlignmentManager::relayout()
{
    updateRegions();
    // Each ratio within [0, 1] still gives regions of no or negative size
    // when borders cross (a left border right of the next one) or meet an
    // edge; windows fitted there would vanish or overlap their neighbours.
    if (rectIsEmpty(m_screenRect) || everyRegionHasRoom())
        return;
    // Stays empty without a delegate, as there is then no mode to look up; each pivot falls back
    // to its initial value in that case.
    LayoutParameters defaults;
    if (m_delegate)
        LayoutModes::defaultParameters(m_delegate->alignmentManagerMode(), &defaults);
    std::string described;
    for (Pivot& p : m_pivots) {
        // The rejected ratios are collected before they are overwritten, as the log line below
        // needs them.
        described += (described.empty() ? "" : ", ") + p.name + " " + std::to_string(p.value);
        auto it = defaults.find(p.name);
        // The defaults as the controller applies them: in single precision.
        p.value = it == defaults.end() ? p.initial : static_cast<double>(static_cast<float>(it->second));
    }
    log("Ratios " + described + " leave a region without room; the layout's defaults apply");
    // The defaults are not checked for room again, so the fallback runs at most once per call.
    updateRegions();
    if (m_delegate)
        m_delegate->alignmentManagerParametersFellBack(this);
}

bool AlignmentManager::everyRegionHasRoom() const
{
    // A region takes at least a 25th of the screen's width and height: a
    // sliver narrower than that holds no window anyone could use, and every
    // border the user drags stays further from its neighbour (the closest,
    // Double_16_5's, leaves 5/63 of the width), so no dragged layout ever
    // gives way.
    const WindowRect& screen = m_screenRect;
    return std::all_of(m_regions.begin(), m_regions.end(), [&screen](const Region& r) {
        // Multiplying avoids a division: on a screen 2560 wide, 103 passes because 103 * 25 =
        // 2575, while 102 gives 2550 and fails. The tests for more than zero also reject regions
        // of negative size.
        return r.regionRect.width > 0 && r.regionRect.height > 0 && r.regionRect.width * 25 >= screen.width
               && r.regionRect.height * 25 >= screen.height;
    });
}

// Turns a resize by the user into new ratios. The rules of the window's region say which of its
// edges drives which pivot; a window without a region, or a region without rules, changes nothing.
void AlignmentManager::windowDidResize(const WindowInfo& window)
{
    const int index = regionIndexOfWindow(window.number);
    if (index < 0)
        return;
    auto rules = m_edgeRules.find(m_regions[static_cast<std::size_t>(index)].name);
    if (rules == m_edgeRules.end())
        return;
    const WindowRect& f = window.frame;
    for (const EdgeRule& rule : rules->second) {
        double ratio = 0;
        switch (rule.edge) {
        case EdgeRule::Edge::Left: ratio = relativeXInRect(f.x, m_screenRect); break;
        case EdgeRule::Edge::Right: ratio = relativeXInRect(f.x + f.width, m_screenRect); break;
        case EdgeRule::Edge::Top: ratio = relativeYInRect(f.y, m_screenRect); break;
        case EdgeRule::Edge::Bottom: ratio = relativeYInRect(f.y + f.height, m_screenRect); break;
        }
        // Each pivot updates the regions at once without the fallback of relayout(), so the rule's
        // low and high are what keeps the neighbouring regions usable.
        setPivot(rule.pivot, limitRatio(ratio, rule.low, rule.high));
    }
    if (m_delegate)
        m_delegate->alignmentManagerParameterChanged(this);
    // Every window is fitted again, not just the resized one: the neighbours must follow the moved
    // border, and the resized window must snap back on edges that no rule lets it move.
    fitRecognizedWindows();
}

void AlignmentManager::setScreen(const ScreenInfo& screen)
{
    m_screen = screen;
    if (hasScreen())
        setScreenRect(screen.visibleFrame);
}

// Looks the display up again by its ID and takes over its present frame. If the display is not in
// the list, the last known screen stays in force.
void AlignmentManager::updateVisibleRect()
{
    ScreenInfo now;
    if (!hasScreen() || !screenOfDisplay(m_services.screens(), m_screen.displayId, &now))
        return;
    m_screen = now;
    setScreenRect(now.visibleFrame);
}

void AlignmentManager::setScreenRect(const WindowRect& rect)
{
    // A display going away reports an empty visible frame; fitting windows
    // into it would shrink every one of them to nothing.
    if (rectIsEmpty(rect) || rect == m_screenRect)
        return;
    // Stored before relayout(), which measures the regions against this rectangle.
    m_screenRect = rect;
    log("Screen frame is " + describeRect(rect));
    relayout();
    // Before start(), and in an "off" mode, the regions are kept up to date but no window is
    // touched.
    if (m_started && !modeIsOff())
        fitRecognizedWindows();
}

// Any mode name containing "off" in lower case counts. Without a delegate the layout is on.
bool AlignmentManager::modeIsOff() const
{
    return m_delegate && m_delegate->alignmentManagerMode().find("off") != std::string::npos;
}

// Fails only without a screen. m_totalWindows has to be set beforehand, because it decides below
// whether the flag from the last stop() survives.
bool AlignmentManager::start()
{
    if (!hasScreen())
        return false;
    log("Start on screen " + std::to_string(m_screen.displayId));
    m_started = true;
    m_isMouseDown = m_isMouseMoved = false;
    m_hasDraggingWindow = false;
    m_fittingInfos.clear();
    // Needed even after setScreen(), which returns early when the rectangle equals the one kept
    // from the last run.
    relayout();
    std::string described;
    for (const Region& r : m_regions)
        described += (described.empty() ? "" : ", ") + r.description();
    log("Regions: " + described);
    // Keeping a window in "Left" applies to a single window; with any other number the ordinary
    // order of regions is used.
    if (m_totalWindows != 1)
        g_keepActiveWindowLeft = false;
    return true;
}

void AlignmentManager::stop(const std::string& newMode)
{
    // The delegate must still report the old mode at this point, so stop() has to run before the
    // mode is switched.
    const std::string current = m_delegate ? m_delegate->alignmentManagerMode() : std::string();
    auto isDouble = [](const std::string& m) { return m == "DoubleBalanced" || m == "Double_16_5"; };
    if (isDouble(current) && isDouble(newMode)) {
        const std::vector<WindowInfo> front = m_services.windows();
        // The first listed window that belongs to a region decides alone: the loop ends there
        // whether or not it is in "Left".
        for (const WindowInfo& w : front) {
            const int index = regionIndexOfWindow(w.number);
            if (index < 0)
                continue;
            if (m_regions[static_cast<std::size_t>(index)].name == "Left")
                g_keepActiveWindowLeft = true;
            break;
        }
    }
    m_started = false;
    m_isMouseDown = m_isMouseMoved = false;
    m_hasDraggingWindow = false;
    m_fittingInfos.clear();
    log("Stop on screen " + std::to_string(m_screen.displayId));
    m_screen = ScreenInfo{};
    // The lists go last because the search above needs the assignments to tell where the leading
    // window was.
    deleteAllWindows();
}

void AlignmentManager::windowAppeared(const WindowInfo& window)
{
    if (m_regionByWindowId.count(window.number))
        return;
    // With a context that asks for app positions, the window may go to the place saved for its
    // application; otherwise it takes the next free region.
    if (m_context && m_context->appPositionDisplay)
        addWindowToAppropriateRegionAndFitOnInitialization(window);
    else
        addWindowToAppropriateRegionAndFit(window);
}

void AlignmentManager::windowUpdated(const WindowInfo& window)
{
    // Updates are ignored during a drag; the comparison with the frame at button down is made in
    // mouseLeftButtonUp() instead.
    if (m_isMouseDown)
        return;
    const int index = regionIndexOfWindow(window.number);
    if (index < 0) {
        windowAppeared(window);
        return;
    }
    const Region& region = m_regions[static_cast<std::size_t>(index)];
    // erase() returns how many entries it removed, so the message appears only if a fit was
    // pending and not on each later update.
    if (region.rectIsExactFit(window.frame) && m_fittingInfos.erase(window.number))
        log(describeWindow(window) + " fitted to " + region.description());
}

void AlignmentManager::windowDisappeared(std::uint32_t number)
{
    m_fittingInfos.erase(number);
    deleteWindowFromItsRegion(number);
}

// Moves a window into a region without changing its frame. An index out of range removes the
// window from its region instead.
void AlignmentManager::addWindow(const WindowInfo& window, int regionIndex)
{
    if (regionIndex < 0 || regionIndex >= static_cast<int>(m_regions.size())) {
        deleteWindowFromItsRegion(window.number);
        return;
    }
    auto& list = m_windowsByRegion[static_cast<std::size_t>(regionIndex)];
    const bool present = std::any_of(list.begin(), list.end(),
                                     [&](const WindowInfo& w) { return w.number == window.number; });
    // The copy already in the list is kept as it is, so its stored frame may be older than the one
    // passed in.
    if (present)
        return;
    // Removing the window first keeps it in one region at a time. `list` remains valid, as only
    // the contents of the inner vectors change.
    deleteWindowFromItsRegion(window.number);
    list.push_back(window);
    m_regionByWindowId[window.number] = regionIndex;
}

// Searches every list instead of looking up the region in m_regionByWindowId, so a window leaves
// its list even if the lookup has no entry for it.
void AlignmentManager::deleteWindowFromItsRegion(std::uint32_t number)
{
    for (auto& list : m_windowsByRegion) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const WindowInfo& w) { return w.number == number; }),
                   list.end());
    }
    m_regionByWindowId.erase(number);
}

void AlignmentManager::deleteAllWindows()
{
    m_regionByWindowId.clear();
    for (auto& list : m_windowsByRegion)
        list.clear();
}

// The first match wins if regions share a point, so the order of the regions matters; -1 means the
// point is in none.
int AlignmentManager::regionForPoint(double x, double y) const
{
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        if (rectContains(m_regions[i].regionRect, x, y))
            return static_cast<int>(i);
    }
    return -1;
}

int AlignmentManager::closestRegionForWindow(const WindowInfo& window) const
{
    int best = -1;
    double bestRatio = 0;
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        const WindowRect& r = m_regions[i].regionRect;
        const double area = r.width * r.height;
        // Written as a negation so that a NaN area is skipped along with zero and negative ones,
        // before the division below.
        if (!(area > 0))
            continue;
        // The share is measured against the region, not the window. Covering 300000 of 600000
        // gives 0.5 and beats covering 400000 of 1600000, which gives 0.25. A region without
        // overlap never wins, and on a tie the earlier one stays.
        const double ratio = m_regions[i].rectIntersectionArea(window.frame) / area;
        if (ratio > bestRatio) {
            bestRatio = ratio;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int AlignmentManager::freeRegionIndex(int firstEmpty)
{
    const int n = static_cast<int>(m_regions.size());
    // The kept window goes to the region after the first free one, "Left"
    // of the two-column layouts; there is none after the last region.
    if (g_keepActiveWindowLeft && m_totalWindows == 1) {
        // Cleared even if there is no region after the first free one, so the wish applies to one
        // placement at most.
        g_keepActiveWindowLeft = false;
        if (firstEmpty + 1 < n)
            return firstEmpty + 1;
    }
    return firstEmpty;
}

// Fills free regions from the first on, then deals further windows out in turn. With two regions,
// windows A, B, C and D go to 0, 1, 0 and 1.
void AlignmentManager::addWindowToAppropriateRegionAndFit(const WindowInfo& window)
{
    const std::size_t n = m_regions.size();
    if (n == 0 || modeIsOff())
        return;
    int firstEmpty = -1;
    for (std::size_t i = 0; i < n && firstEmpty < 0; ++i) {
        if (m_windowsByRegion[i].empty())
            firstEmpty = static_cast<int>(i);
    }
    int target = 0;
    if (firstEmpty < 0) {
        target = static_cast<int>(m_nextRegionIndex);
        m_nextRegionIndex = (m_nextRegionIndex + 1) % n;
    } else {
        target = freeRegionIndex(firstEmpty);
        // Counted from the free region, not from the target, which freeRegionIndex() may have
        // moved one further.
        m_nextRegionIndex = (static_cast<std::size_t>(firstEmpty) + 1) % n;
    }
    addWindow(window, target);
    firstFitWindow(window, target);
}

void AlignmentManager::addWindowToAppropriateRegionAndFitOnInitialization(const WindowInfo& window)
{
    const std::size_t n = m_regions.size();
    if (n == 0)
        return;
    int firstEmpty = -1;
    for (std::size_t i = 0; i < n && firstEmpty < 0; ++i) {
        if (m_windowsByRegion[i].empty())
            firstEmpty = static_cast<int>(i);
    }
    if (firstEmpty < 0) {
        const int target = static_cast<int>(m_nextRegionIndex);
        m_nextRegionIndex = (m_nextRegionIndex + 1) % n;
        addWindow(window, target);
        firstFitWindow(window, target);
        return;
    }
    int target = freeRegionIndex(firstEmpty);
    if (m_context) {
        const auto& ids = m_context->appPositionIds;
        auto it = std::find(ids.begin(), ids.end(), window.applicationIdentifier);
        // The position of the application in the list picks the region, wrapped to the number of
        // regions: position 5 with four regions gives 5 % 4 = 1. This may be a region already in
        // use. Once all regions are full the saved positions are not consulted.
        if (it != ids.end())
            target = static_cast<int>(static_cast<std::size_t>(it - ids.begin()) % n);
    }
    addWindow(window, target);
    firstFitWindow(window, target);
    m_nextRegionIndex = (static_cast<std::size_t>(firstEmpty) + 1) % n;
}

// Starts a new fit and records it for refitFittingWindows(). An earlier entry for the window is
// overwritten, which restarts its count and waiting time. Nothing is recorded while m_fullScreen
// is set.
void AlignmentManager::firstFitWindow(const WindowInfo& window, int regionIndex)
{
    if (m_fullScreen || regionIndex < 0)
        return;
    log("Fit " + describeWindow(window) + " to " + m_regions[static_cast<std::size_t>(regionIndex)].description());
    FittingInfo info;
    info.count = 1;
    info.lastFitDate = clock().now();
    m_fittingInfos[window.number] = info;
    if (!modeIsOff())
        fitWindow(window, regionIndex);
}

// With the layout on, the window simply takes the region's rectangle. In an "off" mode it keeps
// its size and is only centred, and only if its origin lies outside the region.
void AlignmentManager::fitWindow(const WindowInfo& window, int regionIndex)
{
    if (regionIndex < 0 || regionIndex >= static_cast<int>(m_regions.size()))
        return;
    const WindowRect& r = m_regions[static_cast<std::size_t>(regionIndex)].regionRect;
    if (!modeIsOff()) {
        // An empty region is skipped, as the window would otherwise be shrunk to nothing.
        if (!rectIsEmpty(r))
            m_services.setFrame(window.number, r);
        return;
    }
    const WindowRect& w = window.frame;
    const bool originOutside = w.x < r.x || w.x > r.x + r.width || w.y < r.y || w.y > r.y + r.height;
    // `a` is the region's size at the window's origin and `b` the window's size at the region's
    // origin. If either of them, or the window itself, sticks out of the screen, the window counts
    // as too large.
    const WindowRect a{w.x, w.y, r.width, r.height};
    const WindowRect b{r.x, r.y, w.width, w.height};
    const WindowRect& v = m_screenRect;
    const bool tooLarge = rectIntersection(a, v) != a || rectIntersection(b, v) != b || rectIntersection(w, v) != w;
    if (tooLarge) {
        log("Contract " + describeWindow(window) + " because the window is large");
        if (originOutside)
            m_services.setFrame(window.number, WindowRect{w.x, w.y, 1.0, 1.0});
    }
    if (originOutside) {
        // Centres the window at its own size: 600 by 400 in a region of 1000 by 800 at the origin
        // is placed at 200, 200.
        const WindowRect centred{r.x + r.width / 2 - w.width / 2, r.y + r.height / 2 - w.height / 2, w.width,
                                 w.height};
        m_services.setFrame(window.number, centred);
    }
}

void AlignmentManager::fitRecognizedWindows()
{
    const std::size_t n = m_regions.size();
    if (n == 0)
        return;
    // During initialization gaps are closed first: each empty region takes the last window of the
    // next occupied region after it. If only regions 2 and 3 of four hold one window each, these
    // end up in 0 and 1.
    if (m_context && m_context->initializing) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!m_windowsByRegion[i].empty())
                continue;
            m_nextRegionIndex = (i + 1) % n;
            for (std::size_t j = i + 1; j < n; ++j) {
                if (m_windowsByRegion[j].empty())
                    continue;
                // Copied, because addWindow() removes the original from the list it is taken from.
                const WindowInfo moved = m_windowsByRegion[j].back();
                addWindow(moved, static_cast<int>(i));
                firstFitWindow(moved, static_cast<int>(i));
                break;
            }
        }
    }
    // The loop runs over a copy, so changes to the lists while windows are being moved cannot
    // invalidate it.
    const auto lists = m_windowsByRegion;
    for (std::size_t i = 0; i < n; ++i) {
        for (const WindowInfo& w : lists[i])
            firstFitWindow(w, static_cast<int>(i));
    }
}

// Follows up on pending fits. A window that reached its region, vanished or lost its region is
// dropped; one that has not arrived is fitted once more after 500 ms, and given up if a later call
// still finds it elsewhere.
void AlignmentManager::refitFittingWindows()
{
    // A copy is walked because entries of the real map are erased inside the loop.
    const auto infos = m_fittingInfos;
    for (const auto& entry : infos) {
        WindowInfo fresh;
        const int index = regionIndexOfWindow(entry.first);
        if (index < 0 || !m_services.window(entry.first, &fresh)) {
            m_fittingInfos.erase(entry.first);
            continue;
        }
        const Region& region = m_regions[static_cast<std::size_t>(index)];
        if (region.rectIsExactFit(fresh.frame)) {
            m_fittingInfos.erase(entry.first);
            log(describeWindow(fresh) + " fitted to " + region.description());
            continue;
        }
        if (entry.second.count < 2) {
            if (clock().now() - entry.second.lastFitDate >= std::chrono::milliseconds(500)) {
                // In full screen the entry is kept without counting an attempt, so the retry is
                // made once full screen ends.
                if (m_fullScreen)
                    continue;
                log("Refit " + describeWindow(fresh) + " to " + region.description());
                // `entry` belongs to the copy, so the count and time must be changed in the real
                // map to be seen by the next call.
                FittingInfo& info = m_fittingInfos[entry.first];
                ++info.count;
                info.lastFitDate = clock().now();
                fitWindow(fresh, index);
            }
            continue;
        }
        log("Tried several times fitting " + describeWindow(fresh)
            + " but it doesn't come to fit:::::::Count::" + std::to_string(entry.second.count));
        m_fittingInfos.erase(entry.first);
    }
}

// Writes the pointer's location to `p` in either case, but moves it into the visible frame only if
// it is on this screen. A pointer on a strip outside the visible frame thus counts for the nearest
// region.
bool AlignmentManager::pointerInVisibleFrame(LayoutPoint* p) const
{
    m_services.pointerLocation(&p->x, &p->y);
    if (!rectContains(m_screen.frame, p->x, p->y))
        return false;
    const WindowRect& v = m_screen.visibleFrame;
    p->x = std::min(std::max(p->x, v.x), v.x + v.width);
    // The 0.1 keeps the point above the bottom edge: in a frame from 0 to 1040, y is at most
    // 1039.9.
    p->y = std::min(std::max(p->y, v.y), v.y + v.height - 0.1);
    return true;
}

bool AlignmentManager::belongsToScreen(const WindowInfo& window) const
{
    const std::uint32_t owner = displayHoldingMostOf(m_services.screens(), window.frame);
    // An owner of 0 is ruled out explicitly, so that it cannot match a manager whose screen has no
    // display ID set.
    return owner != 0 && owner == m_screen.displayId;
}

// Starts a drag by remembering the window's frame and region. The frame is the baseline for
// telling a move from a resize, and the region is where a displaced window goes on release.
void AlignmentManager::mouseLeftButtonDown(std::uint32_t number)
{
    WindowInfo window;
    if (!m_services.window(number, &window) || modeIsOff())
        return;
    m_pressedRegion = regionIndexOfWindow(number);
    m_isMouseDown = true;
    m_isMouseMoved = false;
    m_draggingWindow = window;
    m_hasDraggingWindow = true;
    if (m_delegate)
        m_delegate->alignmentManagerMouseDown(this);
}

void AlignmentManager::mouseLeftButtonMoved(std::uint32_t number)
{
    if (!m_isMouseDown)
        return;
    WindowInfo window;
    if (!m_services.window(number, &window))
        return;
    if (!m_isMouseMoved) {
        // Set before the checks below, because a resize must count as movement on release too,
        // although it is not reported as a window move.
        m_isMouseMoved = true;
        log("Mouse moved with " + describeWindow(window));
    }
    if (!m_hasDraggingWindow || window.number != m_draggingWindow.number
        || !sameSize(window.frame, m_draggingWindow.frame) || sameOrigin(window.frame, m_draggingWindow.frame))
        return;
    LayoutPoint p;
    pointerInVisibleFrame(&p);
    const int index = regionForPoint(p.x, p.y);
    // Reported only for a pure move, with an empty name if the pointer is in no region.
    if (m_delegate)
        m_delegate->alignmentManagerWindowMovedWhileMouseDown(
            this, window, index < 0 ? std::string() : m_regions[static_cast<std::size_t>(index)].name);
}

// A resize leaves a corner in place while another edge moves. Growing 800 by 600 to 900 by 600 at
// the same origin keeps left, top and bottom, so it counts. A sideways move keeps only top and
// bottom and does not, nor does a frame that has not changed.
bool AlignmentManager::isDraggingWindowResized(const WindowInfo& window) const
{
    const WindowRect& d = m_draggingWindow.frame;
    const WindowRect& f = window.frame;
    const bool left = d.x == f.x, top = d.y == f.y;
    const bool right = d.x + d.width == f.x + f.width, bottom = d.y + d.height == f.y + f.height;
    return (right && bottom && (!left || !top)) || (right && top && (!left || !bottom))
           || (left && bottom && (!right || !top)) || (left && top && (!right || !bottom));
}

void AlignmentManager::mouseLeftButtonUp(std::uint32_t number)
{
    if (!m_isMouseDown)
        return;
    // Cleared before any early return, so that windowUpdated() works again even if the window has
    // gone.
    m_isMouseDown = false;
    WindowInfo window;
    if (!m_services.window(number, &window) || !m_hasDraggingWindow || window.number != m_draggingWindow.number)
        return;
    if (m_delegate)
        m_delegate->alignmentManagerMouseUp(this);
    const int current = regionIndexOfWindow(window.number);
    if (m_isMouseMoved) {
        const WindowRect& d = m_draggingWindow.frame;
        const WindowRect& f = window.frame;
        // A resized window without a region has no border to drive, so it goes on to the next
        // branch and joins the region it covers most.
        if (isDraggingWindowResized(window) && current >= 0) {
            log(describeWindow(window) + " RESIZED");
            windowDidResize(window);
        } else if (!sameSize(f, d) || sameOrigin(f, d)) {
            const int closest = closestRegionForWindow(window);
            if (closest >= 0)
                addWindowAndFit(window, closest);
        } else {
            log(describeWindow(window) + " WINDOW_MOVED");
            LayoutPoint p;
            if (!pointerInVisibleFrame(&p))
                m_regionByWindowId.erase(window.number);
            // The pointer decides first. Only if it is in no region does the window's overlap
            // count, provided most of the window is still on this screen.
            const int target = regionForPoint(p.x, p.y);
            if (target >= 0) {
                addWindowAndFit(window, target);
            } else if (belongsToScreen(window)) {
                const int closest = closestRegionForWindow(window);
                if (closest >= 0)
                    addWindowAndFit(window, closest);
            } else {
                log("REMOVES " + describeWindow(window) + " FROM_ITS_REGION");
                // The window left for another screen: it must leave its
                // region's list too, or it would be fitted back here.
                deleteWindowFromItsRegion(window.number);
            }
        }
    }
    m_pressedRegion = -1;
}

// Exchanges windows on a drop. With A in region 0 and B in 1, dropping A on 1 sends B to 0 and
// then moves A to 1. The swap must come before addWindow(), because swipeWindow() refuses an empty
// region and A still fills region 0 until then.
void AlignmentManager::addWindowAndFit(const WindowInfo& window, int target)
{
    auto& list = m_windowsByRegion[static_cast<std::size_t>(target)];
    if (!list.empty())
        swipeWindow(list.back(), m_pressedRegion);
    addWindow(window, target);
    firstFitWindow(window, target);
}

// Takes the window by value: the caller passes an element of a list, which the deletion below
// would destroy while it is still needed.
void AlignmentManager::swipeWindow(WindowInfo window, int regionIndex)
{
    // A window dragged in from outside any region has no place to offer, so the window already
    // there stays and both share the region.
    if (regionIndex < 0)
        return;
    auto& list = m_windowsByRegion[static_cast<std::size_t>(regionIndex)];
    const bool present = std::any_of(list.begin(), list.end(),
                                     [&](const WindowInfo& w) { return w.number == window.number; });
    // `present` covers a drop on the region where the drag began: the window is already in this
    // list and nothing has to move.
    if (list.empty() || present)
        return;
    deleteWindowFromItsRegion(window.number);
    list.push_back(window);
    m_regionByWindowId[window.number] = regionIndex;
    firstFitWindow(window, regionIndex);
}

}  // namespace dmr
