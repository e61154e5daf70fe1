#pragma once

#include "platform/windows/WindowServices.h"

#include <QObject>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QSocketNotifier;

namespace dmr {
class Workspace;
}

// Makes the current monitor's picture mode follow the application in front.
// It follows the desktop's windows: an application is running while it has
// a top-level window, its first window is its launch and the end of its last
// its exit. Each decision reads the stored preset list and default picture
// mode afresh and sends at most one value; the main window drops it while
// application presets are off for the monitor.
class AppsTrackingObserver : public QObject {
    Q_OBJECT
public:
    // A launched application is looked at this long after its first window.
    static constexpr int kLaunchDelayMs = 100;

    struct Environment {
        dmr::WindowServices* windows = nullptr;  // null: the process-wide services
        dmr::Workspace* workspace = nullptr;     // null: the process-wide workspace
        // The current display's bounds in global coordinates; none without one.
        std::function<std::optional<dmr::WindowRect>()> currentDisplayBounds;
        // The stored preset entries [name, identifier, picture mode] and default mode.
        std::function<QVariantList()> presetList;
        std::function<qulonglong()> defaultPictureMode;
        std::function<void(qulonglong value)> send;
        QString ownIdentifier;
    };

    // What one decision looks at.
    struct Scene {
        bool hasFront = false;
        QString frontIdentifier;
        std::optional<dmr::WindowRect> focusedFrame;  // the front application's focused window
        std::optional<dmr::WindowRect> displayBounds;
        std::optional<std::pair<double, double>> pointer;
    };

    // The process-wide tracker on the main window and the delegate.
    static AppsTrackingObserver& sharedInstance();
    // What the process-wide tracker reads and sends through: the current
    // display of the delegate, the main window's store and sending.
    static Environment applicationEnvironment();
    explicit AppsTrackingObserver(Environment environment, QObject* parent = nullptr);
    ~AppsTrackingObserver() override;

    void addAllApplications();
    void removeAllApplications();
    void addApplication(int pid);
    void removeApplication(int pid);
    // One decision, started by an event of the application pid.
    void updatePictureMode(int pid);

    bool isTracked(int pid) const { return m_tracked.count(pid) != 0; }
    std::size_t trackedCount() const { return m_tracked.size(); }

    // The value a decision sends, or none.
    static std::optional<qulonglong> decide(const Scene& scene, const QVariantList& presets, qulonglong defaultMode,
                                            const QString& ownIdentifier);

private:
    void installNotifications();
    void unInstallNotifications();
    void onWindowEvent(const dmr::WindowEvent& event);
    void noteWindows();
    int activePid() const;
    Scene scene() const;
    dmr::WindowServices& windows() const;
    dmr::Workspace& workspace() const;

    Environment m_env;
    int m_token = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::set<int> m_tracked;
    std::map<std::uint32_t, int> m_windowPids;  // every known window's process
    std::set<int> m_launching;                  // applications waiting out kLaunchDelayMs
    std::uint32_t m_activeWindow = 0;
    int m_activePid = 0;
};
