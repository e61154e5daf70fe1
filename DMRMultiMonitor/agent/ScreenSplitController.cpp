#include "DMRMultiMonitor/agent/ScreenSplitController.h"

#include "DMRMultiMonitor/agent/ScreenSplit.h"

#include "DMRMultiMonitor/layout/DoubleAlignmentManager.h"
#include "DMRMultiMonitor/layout/LayoutGeometry.h"
#include "DMRMultiMonitor/layout/LayoutModes.h"
#include "platform/notify/ClockTimer.h"
#include "shared/PlistFile.h"
#include "util/Clock.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

const QString kScreenSettings = QStringLiteral("ScreenSettings");
// How long a layout that starts shows its guideline for.
constexpr double kGuidelineSeconds = 2.0;

}  // namespace

ScreenSplitController::ScreenSplitController(std::uint32_t displayId, QString settingsPath, QString defaultsPath,
                                             dmr::WindowServices& services, dmr::AlignmentContext* context,
                                             QObject* parent, ScreenSelector::Usability usable)
    : QObject(parent)
    , m_displayId(displayId)
    , m_selector(services, displayId,
                 usable ? std::move(usable) : ScreenSelector::Usability(&ScreenSplit::isScreenUsable))
    , m_modes(std::move(settingsPath))
    , m_defaultsPath(std::move(defaultsPath))
    , m_services(services)
    , m_context(context)
    , m_refitTimer(std::make_unique<dmr::ClockTimer>())
    , m_visibleFrameTimer(std::make_unique<dmr::ClockTimer>())
    , m_spaceRestartTimer(std::make_unique<dmr::ClockTimer>())
    , m_observeTimer(std::make_unique<dmr::ClockTimer>())
    , m_guideTimer(std::make_unique<dmr::ClockTimer>())
{
    for (const std::string& mode : dmr::LayoutModes::identifiers()) {
        if (mode == "Double_16_5")
            continue;  // the same manager as "DoubleBalanced", with other limits
        auto manager = dmr::LayoutModes::createManager(mode, services);
        manager->setContext(context);
        m_managers[mode] = std::move(manager);
    }
    m_refitTimer->setInterval(static_cast<int>(dmr::AlignmentManager::kRefitIntervalS * 1000));
    m_visibleFrameTimer->setInterval(static_cast<int>(dmr::AlignmentManager::kVisibleFrameIntervalS * 1000));
    connect(m_refitTimer.get(), &dmr::ClockTimer::timeout, this, [this] {
        if (!m_current)
            return;
        // Replies read meanwhile may have queued events that no longer wake
        // the notifier.
        m_services.dispatch();
        deliverRipeAppearances();
        m_current->refitFittingWindows();
    });
    m_spaceRestartTimer->setSingleShot(true);
    m_spaceRestartTimer->setInterval(static_cast<int>(kSpaceRestartDelay.count()));
    connect(m_spaceRestartTimer.get(), &dmr::ClockTimer::timeout, this, [this] {
        if (!m_current || !m_current->started())
            return;
        // Every window now shown that the layout does not hold comes in as newly seen.
        const auto now = dmr::clock().now();
        for (const dmr::WindowInfo& w : m_services.windows()) {
            if (m_current->regionIndexOfWindow(w.number) < 0)
                m_pendingAppearances.emplace_back(w.number, now);
        }
    });
    connect(m_visibleFrameTimer.get(), &dmr::ClockTimer::timeout, this, [this] {
        if (!m_current)
            return;
        m_current->updateVisibleRect();
        updateOverlay();
    });
    m_observeTimer->setInterval(static_cast<int>(kOverlayFollowInterval.count()));
    connect(m_observeTimer.get(), &dmr::ClockTimer::timeout, this,
            [this] { applyVisibleRectToCurrentOverlayWindow(); });
    m_guideTimer->setSingleShot(true);
    connect(m_guideTimer.get(), &dmr::ClockTimer::timeout, this, [this] { showGuidesDue(); });
    // A window needs a widget application; an agent without one lays out
    // windows all the same.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_overlay = std::make_unique<OverlayWindow>();
    QPointer<ScreenSplitController> self(this);
    m_subscription = services.subscribe([self](const dmr::WindowEvent& event) {
        QObject* target = self.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target,
            [self, event] {
                if (self)
                    self->handle(event);
            },
            Qt::QueuedConnection);
    });
    if (services.eventDescriptor() >= 0) {
        m_notifier = std::make_unique<QSocketNotifier>(services.eventDescriptor(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { m_services.dispatch(); });
    }
}

ScreenSplitController::~ScreenSplitController()
{
    m_services.unsubscribe(m_subscription);
}

dmr::AlignmentManager* ScreenSplitController::managerFor(const QString& mode)
{
    const std::string id = mode.toStdString();
    double low = 0, high = 0;
    if (dmr::LayoutModes::doubleLimits(id, &low, &high)) {
        auto* manager = static_cast<dmr::DoubleAlignmentManager*>(m_managers.at("DoubleBalanced").get());
        manager->setPivotLimits(low, high);
        return manager;
    }
    auto it = m_managers.find(id);
    return it == m_managers.end() ? m_managers.at("off").get() : it->second.get();
}

bool ScreenSplitController::start()
{
    const std::optional<QString> saved = m_modes.savedMode(m_displayId);
    const QString mode = saved && dmr::LayoutModes::isAcceptedMode(saved->toStdString()) ? *saved : "off";
    dmr::LayoutParameters parameters;
    m_mode = mode;
    const bool stored = savedParameters(&parameters);
    const bool known = stored || dmr::LayoutModes::defaultParameters(mode.toStdString(), &parameters);
    if (!startWith(mode, known ? &parameters : nullptr))
        return false;
    // The follow timer's first look counts as a change of the visible frame:
    // the guideline shows a while after the start.
    m_followedFrame = dmr::WindowRect{};
    return true;
}

bool ScreenSplitController::applyScreenSplitMode(const QString& requested)
{
    // Apply-all from a display without a stored layout hands on the empty text.
    const QString mode = requested.isEmpty() ? QStringLiteral("off") : requested;
    if (!dmr::LayoutModes::isAcceptedMode(mode.toStdString()))
        return false;
    stop(mode);
    dmr::LayoutParameters defaults;
    const bool known = dmr::LayoutModes::defaultParameters(mode.toStdString(), &defaults);
    if (!startWith(mode, known ? &defaults : nullptr))
        return false;
    m_modes.saveMode(m_displayId, mode);
    showGuideShortly();
    return true;
}

bool ScreenSplitController::startWith(const QString& mode, const dmr::LayoutParameters* parameters)
{
    dmr::ScreenInfo screen;
    if (!m_services.available() || !m_selector.selectedScreenNow(&screen))
        return false;
    m_mode = mode;
    m_current = managerFor(mode);
    // The delegate first: the first run of a layout saves its ratios too, and
    // its first border move shows the guideline.
    m_current->setDelegate(this);
    m_isApplyParameter = parameters != nullptr;
    m_current->applyParameters(parameters);
    m_current->setScreen(screen);
    std::vector<dmr::WindowInfo> onScreen;
    for (const dmr::WindowInfo& w : m_services.windows()) {
        if (layable(w))
            onScreen.push_back(w);
    }
    // Front-most first; while the front window is to keep its region "Left"
    // the two front-most change places. The manager's start may end that
    // wish, so it is read before.
    if (!dmr::AlignmentManager::getValueMoveActiveWindowLocation() && onScreen.size() >= 2)
        std::swap(onScreen[0], onScreen[1]);
    m_current->setTotalWindowsCount(onScreen.size());
    m_current->start();
    updateFullScreen();
    updateOverlay();
    for (const dmr::WindowInfo& w : onScreen)
        m_current->windowAppeared(w);
    m_pendingAppearances.clear();
    m_refitTimer->start();
    m_visibleFrameTimer->start();
    m_observeTimer->start();
    return true;
}

void ScreenSplitController::stop(const QString& next)
{
    m_pendingAppearances.clear();
    m_spaceRestartTimer->stop();
    m_refitTimer->stop();
    m_visibleFrameTimer->stop();
    m_observeTimer->stop();
    if (m_overlay) {
        m_overlay->setActivatedRegion(std::nullopt);
        m_overlay->hideGuideline();
        m_overlay->hideGuidelineWithTimer();
    }
    if (!m_current)
        return;
    m_current->stop(next.toStdString());
    m_current = nullptr;
}

bool ScreenSplitController::savedParameters(dmr::LayoutParameters* out) const
{
    const QVariantMap all = PlistFile::getDataFromPath(m_defaultsPath, kScreenSettings).toMap();
    const QVariant entry = all.value(QString::number(m_displayId)).toMap().value(m_mode);
    if (entry.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap stored = entry.toMap();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        bool ok = false;
        const double value = it.value().toDouble(&ok);
        if (ok && std::isfinite(value))
            (*out)[it.key().toStdString()] = value;
    }
    return true;
}

void ScreenSplitController::alignmentManagerParameterChanged(dmr::AlignmentManager* manager)
{
    if (!storeParameters(manager))
        return;
    // The user moved a border; ratios the controller applied itself show nothing.
    if (!m_isApplyParameter)
        showGuideShortly();
    m_isApplyParameter = false;
}

void ScreenSplitController::alignmentManagerParametersFellBack(dmr::AlignmentManager* manager)
{
    // The next start then applies the defaults without a word.
    storeParameters(manager);
}

bool ScreenSplitController::storeParameters(dmr::AlignmentManager* manager)
{
    if (manager != m_current || m_mode.isEmpty())
        return false;
    QVariantMap parameters;
    for (const auto& pivot : manager->parameters())
        parameters[QString::fromStdString(pivot.first)] = pivot.second;
    const QString screen = QString::number(m_displayId);
    const QString mode = m_mode;
    // Re-read under the lock and change only this screen's entry: every
    // agent of the user writes the same store.
    PlistFile::modifyDataAtPath(m_defaultsPath, kScreenSettings, [&](const QVariant& stored) {
        QVariantMap all = stored.toMap();
        QVariantMap own = all.value(screen).toMap();
        own[mode] = parameters;
        all[screen] = own;
        return QVariant(all);
    });
    updateOverlay();
    return true;
}

void ScreenSplitController::alignmentManagerMouseUp(dmr::AlignmentManager* manager)
{
    if (manager != m_current || !m_overlay)
        return;
    m_overlay->setActivatedRegion(std::nullopt);
    m_overlay->hideGuideline();
}

void ScreenSplitController::alignmentManagerWindowMovedWhileMouseDown(dmr::AlignmentManager* manager,
                                                                      const dmr::WindowInfo&, const std::string& region)
{
    if (manager != m_current || !m_overlay)
        return;
    // Over no region there is nothing the window would drop into.
    if (region.empty()) {
        m_overlay->hideGuideline();
        return;
    }
    if (m_current->isFullScreenMode())
        return;
    m_overlay->setActivatedRegion(region);
    m_overlay->showGuideline();
}

void ScreenSplitController::initScreenSplitModeAndShowOverlayWindow()
{
    if (m_context)
        m_context->initializing = true;
    if (!m_current)
        return;
    dmr::LayoutParameters defaults;
    if (dmr::LayoutModes::defaultParameters(m_mode.toStdString(), &defaults)) {
        m_isApplyParameter = true;
        m_current->applyParameters(&defaults);
    }
    updateOverlay();
    showGuideShortly();
}

void ScreenSplitController::showGuideShortly()
{
    if (m_overlay && m_current && !m_current->isFullScreenMode())
        m_overlay->showGuidelineForSeconds(kGuidelineSeconds);
}

void ScreenSplitController::showGuideShortlyLater()
{
    m_guidesDue.push_back(dmr::clock().now() + kGuideAfterFrameChange);
    if (!m_guideTimer->isActive())
        m_guideTimer->start(static_cast<int>(kGuideAfterFrameChange.count()));
}

void ScreenSplitController::showGuidesDue()
{
    const auto now = dmr::clock().now();
    bool due = false;
    while (!m_guidesDue.empty() && m_guidesDue.front() <= now) {
        m_guidesDue.pop_front();
        due = true;
    }
    if (due)
        showGuideShortly();
    if (m_guidesDue.empty())
        return;
    using namespace std::chrono;
    m_guideTimer->start(static_cast<int>(ceil<milliseconds>(m_guidesDue.front() - now).count()));
}

void ScreenSplitController::updateOverlay()
{
    if (!m_overlay || !m_current)
        return;
    // A display going away reports an empty frame; the guideline keeps its place.
    const dmr::WindowRect frame = m_selector.adjustedVisibleFrame();
    if (dmr::rectIsEmpty(frame))
        return;
    m_overlayFrame = frame;
    m_overlay->setRegions(m_current->regions(), frame);
}

void ScreenSplitController::applyVisibleRectToCurrentOverlayWindow()
{
    dmr::ScreenInfo now;
    if (!m_current || !m_selector.selectedScreenNow(&now))
        return;
    if (dmr::rectIsEmpty(now.visibleFrame))
        return;
    if (now.visibleFrame != m_overlayFrame)
        updateOverlay();
    if (now.visibleFrame == m_followedFrame)
        return;
    m_followedFrame = now.visibleFrame;
    showGuideShortlyLater();
}

bool ScreenSplitController::onThisScreen(const dmr::WindowInfo& window) const
{
    return dmr::displayHoldingMostOf(m_services.screens(), window.frame) == m_displayId;
}

bool ScreenSplitController::layable(const dmr::WindowInfo& window) const
{
    return window.applicationName != kMainApplicationName && onThisScreen(window);
}

void ScreenSplitController::deliverRipeAppearances()
{
    const auto now = dmr::clock().now();
    std::vector<std::uint32_t> ripe;
    auto it = m_pendingAppearances.begin();
    while (it != m_pendingAppearances.end()) {
        if (now - it->second <= kAppearanceDelay) {
            ++it;
            continue;
        }
        if (std::find(ripe.begin(), ripe.end(), it->first) == ripe.end())
            ripe.push_back(it->first);
        it = m_pendingAppearances.erase(it);
    }
    for (std::uint32_t number : ripe) {
        // The window as it is now; one that has gone or left the screen meanwhile is not reported.
        dmr::WindowInfo window;
        if (m_current && m_services.window(number, &window) && m_current->regionIndexOfWindow(number) < 0
            && layable(window))
            m_current->windowAppeared(window);
    }
}

void ScreenSplitController::spaceChanged()
{
    // The desktop left took its windows along; those of the desktop shown
    // come in once the switch has settled, a burst of switches once.
    m_pendingAppearances.clear();
    m_spaceRestartTimer->start();
}

void ScreenSplitController::updateFullScreen()
{
    bool fullScreen = false;
    for (const dmr::WindowInfo& w : m_services.windows())
        fullScreen = fullScreen || (w.fullScreen && onThisScreen(w));
    m_current->setFullScreenShown(fullScreen);
}

void ScreenSplitController::handle(const dmr::WindowEvent& event)
{
    using Kind = dmr::WindowEvent::Kind;
    // A drag anywhere ends the setting up, whether or not a layout runs.
    if (event.kind == Kind::PointerDragged && m_context)
        m_context->initializing = false;
    if (!m_current || !m_current->started())
        return;
    dmr::WindowInfo window;
    switch (event.kind) {
    case Kind::Created:
    case Kind::Moved:
    case Kind::Resized:
        if (!m_services.window(event.window, &window))
            return;
        updateFullScreen();
        if (m_current->regionIndexOfWindow(window.number) >= 0)
            m_current->windowUpdated(window);
        else if (layable(window) && !m_spaceRestartTimer->isActive())
            m_pendingAppearances.emplace_back(window.number, dmr::clock().now());
        return;
    case Kind::Destroyed: {
        // A window that goes before it was reported was never there. One
        // seen again while it came in (moved, say) is already laid out while
        // that later sighting still waits: it leaves all the same.
        const auto pending = std::remove_if(m_pendingAppearances.begin(), m_pendingAppearances.end(),
                                            [&](const auto& entry) { return entry.first == event.window; });
        const bool wasPending = pending != m_pendingAppearances.end();
        m_pendingAppearances.erase(pending, m_pendingAppearances.end());
        if (!wasPending || m_current->regionIndexOfWindow(event.window) >= 0)
            m_current->windowDisappeared(event.window);
        return;
    }
    case Kind::SpaceChanged: spaceChanged(); return;
    case Kind::Focused:
        return;
    case Kind::PointerDown:
        m_current->mouseLeftButtonDown(event.window);
        return;
    case Kind::PointerDragged:
        m_current->mouseLeftButtonMoved(event.window);
        return;
    case Kind::PointerUp:
        m_current->mouseLeftButtonUp(event.window);
        return;
    }
}
