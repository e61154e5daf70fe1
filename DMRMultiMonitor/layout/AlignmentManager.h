#pragma once

#include "DMRMultiMonitor/layout/LayoutGeometry.h"
#include "DMRMultiMonitor/layout/Region.h"
#include "platform/windows/WindowServices.h"
#include "util/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dmr {

class AlignmentManager;

// Pivot name → ratio, as stored per screen and layout.
using LayoutParameters = std::map<std::string, double>;

// What the manager tells the screen-split controller, and what it asks it.
class AlignmentManagerDelegate {
public:
    virtual ~AlignmentManagerDelegate();
    virtual void alignmentManagerParameterChanged(AlignmentManager* manager) = 0;
    // Ratios that left a region without room gave way to the layout's
    // defaults; what applies now is to be stored in their place.
    virtual void alignmentManagerParametersFellBack(AlignmentManager* manager) = 0;
    virtual void alignmentManagerMouseDown(AlignmentManager* manager) = 0;
    virtual void alignmentManagerMouseUp(AlignmentManager* manager) = 0;
    // regionName empty when the pointer is over no region.
    virtual void alignmentManagerWindowMovedWhileMouseDown(AlignmentManager* manager, const WindowInfo& window,
                                                           const std::string& regionName) = 0;
    // The current layout-mode identifier.
    virtual std::string alignmentManagerMode() const = 0;
};

// The agent's side of a layout: which applications go to which region when
// the agent was started with application positions, and whether the layout
// is still being set up (windows are then packed towards region 0).
struct AlignmentContext {
    bool appPositionDisplay = false;
    std::vector<std::string> appPositionIds;
    bool initializing = false;
};

// The base of every layout: regions and pivots, windows assigned to
// regions, fitting them through the window services, and the user's drags.
// Plain C++ on the caller's thread; the owner drives the two timers
// (refitFittingWindows every 0.3 s, updateVisibleRect every 1.0 s) on the
// suite's clock and feeds window and pointer events in.
class AlignmentManager {
public:
    static constexpr double kRefitIntervalS = 0.3;
    static constexpr double kVisibleFrameIntervalS = 1.0;

    AlignmentManager(const char* className, WindowServices& services);
    virtual ~AlignmentManager();

    const char* className() const { return m_className; }
    const std::vector<Region>& regions() const { return m_regions; }
    const std::vector<std::vector<WindowInfo>>& windowsByRegion() const { return m_windowsByRegion; }
    // The region index of a window, -1 when it has none.
    int regionIndexOfWindow(std::uint32_t number) const;
    int regionIndexNamed(const std::string& name) const;

    void setDelegate(AlignmentManagerDelegate* delegate) { m_delegate = delegate; }
    AlignmentManagerDelegate* delegate() const { return m_delegate; }
    void setContext(AlignmentContext* context) { m_context = context; }

    // The screen this manager lays out; displayId 0 clears it.
    void setScreen(const ScreenInfo& screen);
    const ScreenInfo& screen() const { return m_screen; }
    bool hasScreen() const { return m_screen.displayId != 0; }
    // Re-reads the screen's visible frame from the window services.
    void updateVisibleRect();
    void setScreenRect(const WindowRect& rect);
    const WindowRect& screenRect() const { return m_screenRect; }

    // false without a screen.
    bool start();
    void stop(const std::string& newMode);
    void resume() { fitRecognizedWindows(); }
    bool started() const { return m_started; }

    // Pivots: a value equal to the stored one changes nothing.
    double pivot(const std::string& name) const;
    bool setPivot(const std::string& name, double value);
    std::vector<std::pair<std::string, double>> pivots() const;
    virtual LayoutParameters parameters() const;
    // Keys the layout does not know, missing keys and values that are not
    // numbers are ignored; the rest are read in single precision and kept
    // to [0, 1]. Values that leave a region without room on the screen
    // (crossed or collapsed borders) give way to the layout's defaults.
    virtual void applyParameters(const LayoutParameters* parameters);
    // The user resized a window of one of this layout's regions: the pivots
    // bordering that region follow the window's edges.
    virtual void windowDidResize(const WindowInfo& window);

    // Window observer callbacks.
    void windowAppeared(const WindowInfo& window);
    void windowUpdated(const WindowInfo& window);
    void windowDisappeared(std::uint32_t number);
    void setFullScreenShown(bool shown) { m_fullScreen = shown; }
    bool isFullScreenMode() const { return m_fullScreen; }
    void setTotalWindowsCount(std::size_t count) { m_totalWindows = count; }

    // Region membership.
    void addWindow(const WindowInfo& window, int regionIndex);
    void deleteWindowFromItsRegion(std::uint32_t number);
    void deleteAllWindows();
    int regionForPoint(double x, double y) const;
    int closestRegionForWindow(const WindowInfo& window) const;

    // Fitting.
    void fitRecognizedWindows();
    void refitFittingWindows();
    void fitWindow(const WindowInfo& window, int regionIndex);
    bool isFitting(std::uint32_t number) const { return m_fittingInfos.count(number) != 0; }

    // Global left-button events.
    void mouseLeftButtonDown(std::uint32_t number);
    void mouseLeftButtonMoved(std::uint32_t number);
    void mouseLeftButtonUp(std::uint32_t number);
    bool isMouseDown() const { return m_isMouseDown; }
    int pressedRegion() const { return m_pressedRegion; }

    // Shared by every manager of the process: keep the front window in
    // "Left" when switching between the two two-column layouts.
    static bool getValueMoveActiveWindowLocation();
    // Where layout log lines go (the agent's layout log); none by default.
    static void setLogSink(std::function<void(const std::string&)> sink);

protected:
    struct EdgeRule {
        enum class Edge { Left, Right, Top, Bottom };
        Edge edge;
        std::string pivot;
        double low;
        double high;
    };

    int addRegion(const std::string& name, bool left, bool right, bool top, bool bottom);
    // Index order of the regions, by name; runs once from the layout's constructor.
    void orderRegions(const std::vector<std::string>& names);
    void addPivot(const std::string& name, double value);
    void setEdgeRules(const std::string& regionName, std::vector<EdgeRule> rules);
    void setRegionRect(const std::string& name, const WindowRect& rect);
    virtual void updateRegions() = 0;
    // The single-region layout does not refit after new parameters.
    virtual bool refitsAfterParameters() const { return true; }

private:
    struct Pivot {
        std::string name;
        double value;
        double initial;
    };
    struct FittingInfo {
        unsigned count = 0;
        Clock::TimePoint lastFitDate;
    };

    bool modeIsOff() const;
    // Recomputes the regions; where a region would get too little width or
    // height on a known screen, the layout's default pivots take the place
    // of the stored ones.
    void relayout();
    bool everyRegionHasRoom() const;
    void addWindowToAppropriateRegionAndFit(const WindowInfo& window);
    void addWindowToAppropriateRegionAndFitOnInitialization(const WindowInfo& window);
    int freeRegionIndex(int firstEmpty);
    void firstFitWindow(const WindowInfo& window, int regionIndex);
    void addWindowAndFit(const WindowInfo& window, int target);
    // By value: the occupant is moved out of the list it is taken from.
    void swipeWindow(WindowInfo window, int regionIndex);
    bool isDraggingWindowResized(const WindowInfo& window) const;
    bool pointerInVisibleFrame(LayoutPoint* p) const;
    bool belongsToScreen(const WindowInfo& window) const;
    void log(const std::string& line) const;

    const char* m_className;
    WindowServices& m_services;
    AlignmentManagerDelegate* m_delegate = nullptr;
    AlignmentContext* m_context = nullptr;
    std::vector<Region> m_regions;
    std::vector<std::vector<WindowInfo>> m_windowsByRegion;
    std::map<std::uint32_t, int> m_regionByWindowId;
    std::map<std::string, std::vector<EdgeRule>> m_edgeRules;
    std::vector<Pivot> m_pivots;
    std::map<std::uint32_t, FittingInfo> m_fittingInfos;
    ScreenInfo m_screen;
    WindowRect m_screenRect;
    std::size_t m_nextRegionIndex = 0;
    std::size_t m_totalWindows = 0;
    bool m_started = false;
    bool m_fullScreen = false;
    bool m_isMouseDown = false;
    bool m_isMouseMoved = false;
    bool m_hasDraggingWindow = false;
    WindowInfo m_draggingWindow;
    int m_pressedRegion = -1;
};

}  // namespace dmr
