/*
 * Turns window events into picture mode values: the front application's stored preset, or the
 * default mode while the pointer is on the current display. The constructor subscribes to the
 * window services and records the windows already open, so that a later event can be told apart as
 * a launch, a further window or an exit. Such events lead to updatePictureMode, which takes a
 * snapshot with scene, passes it to the static decide and sends the result. Event handling runs on
 * the observer's own thread, where it shares the records of windows, tracked processes and
 * launching processes.
 */
#include "Dismora/presets_ui/AppsTrackingObserver.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/AppResources.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "platform/display/DisplayServices.h"
#include "platform/notify/DelayedCall.h"
#include "platform/workspace/Workspace.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

namespace {

// The colour-calibration applications set the monitor themselves.
const char* const kCalibrationApplications[] = {"QVTR.Huescout", "QVTR.Huebench"};

// Rectangles meet when they share an area; touching edges do not count.
bool intersects(const dmr::WindowRect& a, const dmr::WindowRect& b)
{
    // An empty rectangle lying inside the other would pass the comparison below, so it is ruled
    // out first.
    if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0)
        return false;
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: x 0 with width
// 100 holds 0 but not 100. A point on the border of two adjoining rectangles is thus in one of
// them.
bool contains(const dmr::WindowRect& r, double x, double y)
{
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

}  // namespace

// The functions look up the delegate and its current display at each call instead of capturing
// them, so a change of display takes effect at the next decision. Without a delegate they give no
// bounds, an empty list and mode 0. The identifier is read once, here.
AppsTrackingObserver::Environment AppsTrackingObserver::applicationEnvironment()
{
    AppsTrackingObserver::Environment env;
    env.currentDisplayBounds = []() -> std::optional<dmr::WindowRect> {
        AppDelegate* d = AppDelegate::sharedInstance();
        if (!d)
            return std::nullopt;
        const auto state = d->displayServices().display(d->m_cCurrentDisplayID);
        if (!state)
            return std::nullopt;
        return dmr::WindowRect{double(state->bounds.x), double(state->bounds.y), double(state->bounds.width),
                               double(state->bounds.height)};
    };
    env.presetList = []() -> QVariantList {
        AppDelegate* d = AppDelegate::sharedInstance();
        if (!d)
            return {};
        return MonitorSettingsStore::getApplicationPresetList(d->m_cObjDMR_Plist_Path,
                                                              d->getStorageID(d->m_cCurrentDisplayID))
            .toList();
    };
    env.defaultPictureMode = []() -> qulonglong {
        AppDelegate* d = AppDelegate::sharedInstance();
        return d ? MonitorSettingsStore::getApplicationPresetDefaultPictureMode(d->m_cObjDMR_Plist_Path,
                                                                                d->getStorageID(d->m_cCurrentDisplayID))
                 : 0;
    };
    env.send = [](qulonglong value) {
        DMRMainWindowController::sharedDMRMainWindowController().setApplicationPictureModeValue(value);
    };
    env.ownIdentifier = AppResources::desktopFileId();
    return env;
}

// The first call creates the observer and so starts the subscription. It is never deleted, so its
// destructor does not run at exit.
AppsTrackingObserver& AppsTrackingObserver::sharedInstance()
{
    static AppsTrackingObserver* observer = new AppsTrackingObserver(applicationEnvironment());
    return *observer;
}

AppsTrackingObserver::AppsTrackingObserver(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    installNotifications();
}

AppsTrackingObserver::~AppsTrackingObserver()
{
    unInstallNotifications();
}

dmr::WindowServices& AppsTrackingObserver::windows() const
{
    return m_env.windows ? *m_env.windows : dmr::WindowServices::instance();
}

dmr::Workspace& AppsTrackingObserver::workspace() const
{
    return m_env.workspace ? *m_env.workspace : dmr::Workspace::instance();
}

void AppsTrackingObserver::installNotifications()
{
    // Without window services the token stays 0 and no window is recorded.
    if (!windows().available())
        return;
    QPointer<AppsTrackingObserver> self(this);
    m_token = windows().subscribe([self](const dmr::WindowEvent& event) {
        if (!self)
            return;
        // The virtual world reports on the thread that changed it.
        if (QThread::currentThread() == self->thread())
            self->onWindowEvent(event);
        else
            QMetaObject::invokeMethod(self, [self, event] {
                if (self)
                    self->onWindowEvent(event);
            });
    });
    const int fd = windows().eventDescriptor();
    if (fd >= 0) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { windows().dispatch(); });
    }
    // Windows open at this point must be on record, or the next window of a running application
    // would be taken for its launch. This does not track their applications; addAllApplications
    // does.
    noteWindows();
}

void AppsTrackingObserver::unInstallNotifications()
{
    if (m_token)
        windows().unsubscribe(m_token);
    // A zero token makes a second call do nothing.
    m_token = 0;
}

void AppsTrackingObserver::noteWindows()
{
    for (const dmr::WindowInfo& w : windows().windows())
        m_windowPids[w.number] = w.pid;
    m_activePid = activePid();
}

void AppsTrackingObserver::addAllApplications()
{
    // The applications as the window events have shown them: a window the
    // desktop lists before its creation has been handled, or an application
    // whose launch delay runs, is left to its launch, which tracks it and
    // decides once; tracked here first, it would be decided twice.
    for (const auto& known : m_windowPids) {
        // A process with several windows comes up once per window; addApplication ignores the
        // repeats.
        if (m_launching.count(known.second) == 0)
            addApplication(known.second);
    }
}

void AppsTrackingObserver::removeAllApplications()
{
    // The loop runs over a copy because removeApplication erases from m_tracked.
    const std::set<int> tracked = m_tracked;
    for (int pid : tracked)
        removeApplication(pid);
}

void AppsTrackingObserver::addApplication(int pid)
{
    // A process refused here starts no decision when it gains focus or its windows move.
    if (pid <= 0 || isTracked(pid) || !workspace().hasUserInterface(pid))
        return;
    m_tracked.insert(pid);
}

void AppsTrackingObserver::removeApplication(int pid)
{
    m_tracked.erase(pid);
}

void AppsTrackingObserver::onWindowEvent(const dmr::WindowEvent& event)
{
    using Kind = dmr::WindowEvent::Kind;
    switch (event.kind) {
    case Kind::Created: {
        dmr::WindowInfo info;
        // The window may be gone by the time its event is handled; nothing is recorded then.
        if (!windows().window(event.window, &info))
            return;
        // This must be worked out before the new window is recorded, or the search would find the
        // window's own process. With window 7 of process 40 on record, a window 9 of process 40 is
        // no launch.
        bool launched = true;
        for (const auto& known : m_windowPids)
            launched = launched && known.second != info.pid;
        m_windowPids[event.window] = info.pid;
        if (launched) {
            const int pid = info.pid;
            m_launching.insert(pid);
            dmr::DelayedCall::after(kLaunchDelayMs, this, [this, pid] {
                m_launching.erase(pid);
                addApplication(pid);
                updatePictureMode(pid);
            });
        } else if (isTracked(info.pid)) {
            updatePictureMode(info.pid);
        }
        return;
    }
    case Kind::Destroyed: {
        const auto it = m_windowPids.find(event.window);
        if (it == m_windowPids.end())
            return;
        const int pid = it->second;
        m_windowPids.erase(it);
        // With the focus forgotten, activePid and scene fall back to the first listed window.
        if (m_activeWindow == event.window)
            m_activeWindow = 0;
        for (const auto& known : m_windowPids) {
            if (known.second == pid)
                return;  // one window of a running application went away
        }
        // The last window is gone, so the application counts as ended. The decision that follows
        // looks at whichever application is in front now.
        removeApplication(pid);
        m_activePid = activePid();
        updatePictureMode(pid);
        return;
    }
    case Kind::Focused: {
        // Recorded for untracked applications too, since scene needs the focused window whoever
        // owns it.
        m_activeWindow = event.window;
        const int previous = m_activePid;
        m_activePid = activePid();
        // Focus moving between windows of one application is no activation.
        if (m_activePid != previous && isTracked(m_activePid))
            updatePictureMode(m_activePid);
        return;
    }
    case Kind::Moved: {
        const auto it = m_windowPids.find(event.window);
        if (it != m_windowPids.end() && isTracked(it->second))
            updatePictureMode(it->second);
        return;
    }
    default: return;
    }
}

// Gives the process of the focused window, or of the first listed window if the focused one is
// unknown or not listed, or 0 when there are no windows. scene chooses its window in the same way
// and the two must agree.
int AppsTrackingObserver::activePid() const
{
    const std::vector<dmr::WindowInfo> list = windows().windows();
    for (const dmr::WindowInfo& w : list) {
        if (w.number == m_activeWindow)
            return w.pid;
    }
    return list.empty() ? 0 : list.front().pid;
}

AppsTrackingObserver::Scene AppsTrackingObserver::scene() const
{
    Scene scene;
    const std::vector<dmr::WindowInfo> list = windows().windows();
    // Points into the local list, which must stay unchanged while this is in use.
    const dmr::WindowInfo* focused = nullptr;
    for (const dmr::WindowInfo& w : list) {
        if (w.number == m_activeWindow)
            focused = &w;
    }
    if (!focused && !list.empty())
        focused = &list.front();
    if (focused) {
        scene.hasFront = true;
        // The desktop names this application by its own entry; its windows
        // are known by the process.
        scene.frontIdentifier = focused->pid == QCoreApplication::applicationPid()
                                    ? m_env.ownIdentifier
                                    : QString::fromStdString(focused->applicationIdentifier);
        scene.focusedFrame = focused->frame;
    }
    scene.displayBounds = m_env.currentDisplayBounds ? m_env.currentDisplayBounds() : std::nullopt;
    double x = 0;
    double y = 0;
    if (windows().pointerLocation(&x, &y))
        scene.pointer = std::make_pair(x, y);
    return scene;
}

void AppsTrackingObserver::updatePictureMode(int)
{
    // Whichever application's event started the decision, the application
    // with the focused window is the one in front.
    const std::optional<qulonglong> value = decide(scene(), m_env.presetList ? m_env.presetList() : QVariantList(),
                                                   m_env.defaultPictureMode ? m_env.defaultPictureMode() : 0,
                                                   m_env.ownIdentifier);
    // This tests whether there is a value, not whether it is nonzero: a mode of 0 is sent.
    if (value && m_env.send)
        m_env.send(*value);
}

// Works from its arguments alone, in two stages. A preset of the front application wins if its
// focused window meets the display; failing that, the default mode applies if the pointer is on
// the display. No result means that nothing is sent and the monitor keeps its mode.
std::optional<qulonglong> AppsTrackingObserver::decide(const Scene& scene, const QVariantList& presets,
                                                       qulonglong defaultMode, const QString& ownIdentifier)
{
    if (scene.hasFront) {
        const QString& id = scene.frontIdentifier;
        if (id == ownIdentifier)
            return std::nullopt;
        for (const char* calibration : kCalibrationApplications) {
            if (id == QLatin1String(calibration))
                return std::nullopt;
        }
        for (const QVariant& item : presets) {
            const QVariantList entry = item.toList();
            // An entry without an identifier reads as an empty string, so an empty front
            // identifier must not be compared or it would match that entry.
            if (id.isEmpty() || entry.value(1).toString() != id)
                continue;
            // Only the first entry of the application counts.
            if (scene.focusedFrame && scene.displayBounds) {
                const dmr::WindowRect& b = *scene.displayBounds;
                // A display at x 0 that is 1920 wide gives -10 to 1890, so a window whose left
                // edge is at 1890 or beyond does not count.
                const dmr::WindowRect r{b.x - 10, b.y, b.width - 20, b.height};
                if (intersects(r, *scene.focusedFrame))
                    return entry.value(2).toULongLong();
            }
            // Leaves for the pointer test below; later entries with the same identifier are not
            // looked at.
            break;
        }
    }
    if (!scene.pointer || !scene.displayBounds)
        return std::nullopt;
    const dmr::WindowRect& b = *scene.displayBounds;
    // For a display 1920 wide at x 0, the range is -2 to 1914 when its top is at y 0, and 0 to
    // 1916 otherwise. The upper end itself is outside.
    const dmr::WindowRect m{b.y == 0 ? b.x - 2 : b.x, b.y, b.width - 4, b.height};
    if (contains(m, scene.pointer->first, scene.pointer->second))
        return defaultMode;
    return std::nullopt;
}
