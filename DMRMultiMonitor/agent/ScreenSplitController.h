#pragma once

#include "DMRMultiMonitor/agent/OverlayWindow.h"
#include "DMRMultiMonitor/agent/ScreenSelector.h"
#include "DMRMultiMonitor/agent/ScreenSplitModeStore.h"
#include "DMRMultiMonitor/layout/AlignmentManager.h"
#include "platform/windows/WindowServices.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace dmr {
class ClockTimer;
}

// Runs the layout engine on the agent's display: one manager per layout,
// the current one chosen by mode, started on the screen its selector chose
// and fed with the window system's events on this object's thread. A window
// reaches the layout once it has been there for half a second, never a
// window of the main application; a switch of desktop lets the new
// desktop's windows in again after a moment. Keeps the mode
// per monitor in the agents' shared settings and the border ratios per
// screen and mode in the agent's user defaults, each agent merging only its
// own entries.
class ScreenSplitController : public QObject, public dmr::AlignmentManagerDelegate {
    Q_OBJECT
public:
    // A window appears to the layout this long after it was first seen.
    static constexpr std::chrono::milliseconds kAppearanceDelay{500};
    // The windows of a desktop switched to are taken in again after this.
    static constexpr std::chrono::milliseconds kSpaceRestartDelay{1500};
    // The guideline follows the display's visible frame this often...
    static constexpr std::chrono::milliseconds kOverlayFollowInterval{100};
    // ...and is shown this long after that frame changed, and so after a start.
    static constexpr std::chrono::milliseconds kGuideAfterFrameChange{3000};
    // The main application, whose windows are never laid out.
    static constexpr const char* kMainApplicationName = "Dismora";

    // services and context must outlive the controller; usable decides
    // whether the display's screen may be laid out at all.
    ScreenSplitController(std::uint32_t displayId, QString settingsPath, QString defaultsPath,
                          dmr::WindowServices& services, dmr::AlignmentContext* context, QObject* parent = nullptr,
                          ScreenSelector::Usability usable = {});
    ~ScreenSplitController() override;

    // Starts the display's stored mode ("off" without one) with its stored
    // ratios; false when the display has no screen or windows cannot be moved.
    bool start();
    // Stops the current layout and starts mode from its default ratios,
    // storing both. Only the thirteen identifiers and "Off" are taken; the
    // empty text is the single layout, "off".
    bool applyScreenSplitMode(const QString& mode);
    // Stops the current layout and hides its guideline. next is the layout
    // about to run, none when the agent quits: between the two two-column
    // layouts the front window keeps the left column.
    void stop(const QString& next = QString());
    // The layout starts over: initialising again, its ratios back to their
    // defaults (and stored), its guideline shown shortly.
    void initScreenSplitModeAndShowOverlayWindow();

    QString mode() const { return m_mode; }
    // A layout runs on the display.
    bool running() const { return m_current != nullptr; }
    dmr::AlignmentManager* currentManager() const { return m_current; }
    // The guideline of the current layout; null without a widget application.
    OverlayWindow* overlay() const { return m_overlay.get(); }
    std::optional<QString> savedMode() const { return m_modes.savedMode(m_displayId); }
    const ScreenSelector& selector() const { return m_selector; }

    // AlignmentManagerDelegate
    void alignmentManagerParameterChanged(dmr::AlignmentManager* manager) override;
    void alignmentManagerParametersFellBack(dmr::AlignmentManager* manager) override;
    void alignmentManagerMouseDown(dmr::AlignmentManager*) override {}
    void alignmentManagerMouseUp(dmr::AlignmentManager* manager) override;
    void alignmentManagerWindowMovedWhileMouseDown(dmr::AlignmentManager* manager, const dmr::WindowInfo& window,
                                                   const std::string& region) override;
    std::string alignmentManagerMode() const override { return m_mode.toStdString(); }

private:
    dmr::AlignmentManager* managerFor(const QString& mode);
    bool startWith(const QString& mode, const dmr::LayoutParameters* parameters);
    bool savedParameters(dmr::LayoutParameters* out) const;
    // Stores what the running layout applies for this screen; false when
    // manager is not the running layout.
    bool storeParameters(dmr::AlignmentManager* manager);
    void handle(const dmr::WindowEvent& event);
    bool onThisScreen(const dmr::WindowInfo& window) const;
    // A window the layout may take: on this screen, of another application than the main one.
    bool layable(const dmr::WindowInfo& window) const;
    // Windows first seen at least kAppearanceDelay ago appear to the layout.
    void deliverRipeAppearances();
    void spaceChanged();
    void updateFullScreen();
    // The guideline over the display's visible frame, outlining the current regions.
    void updateOverlay();
    // Every kOverlayFollowInterval: the guideline follows the visible frame,
    // and each change of that frame asks for the guideline a while later.
    void applyVisibleRectToCurrentOverlayWindow();
    // The guideline for a moment, unless a window is full screen.
    void showGuideShortly();
    // showGuideShortly() kGuideAfterFrameChange from now, whatever layout runs
    // then; earlier requests stay.
    void showGuideShortlyLater();
    void showGuidesDue();

    std::uint32_t m_displayId;
    ScreenSelector m_selector;
    ScreenSplitModeStore m_modes;
    QString m_defaultsPath;
    dmr::WindowServices& m_services;
    dmr::AlignmentContext* m_context;
    std::map<std::string, std::unique_ptr<dmr::AlignmentManager>> m_managers;
    dmr::AlignmentManager* m_current = nullptr;
    QString m_mode;
    int m_subscription = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<dmr::ClockTimer> m_refitTimer;
    std::unique_ptr<dmr::ClockTimer> m_visibleFrameTimer;
    std::unique_ptr<dmr::ClockTimer> m_spaceRestartTimer;
    std::unique_ptr<dmr::ClockTimer> m_observeTimer;
    std::unique_ptr<dmr::ClockTimer> m_guideTimer;
    std::unique_ptr<OverlayWindow> m_overlay;
    // The frame the guideline was last put on, and the one the follow timer
    // last saw (empty after a start with the stored layout, so that its
    // first look counts as a change).
    dmr::WindowRect m_overlayFrame;
    dmr::WindowRect m_followedFrame;
    // When each requested guideline display falls due, earliest first.
    std::deque<dmr::Clock::TimePoint> m_guidesDue;
    // The controller is applying ratios itself: the change it causes shows no guideline.
    bool m_isApplyParameter = false;
    // Windows seen but not yet shown to the layout, with when each was seen.
    std::vector<std::pair<std::uint32_t, std::chrono::steady_clock::time_point>> m_pendingAppearances;
};
