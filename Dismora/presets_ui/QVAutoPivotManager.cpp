/*
 * Keeps the display's rotation in step with the orientation its monitor reports. Each timer tick
 * posts a question to the agents; the answer arrives later as a notification, is checked again,
 * and may end in a rotation request to the display services. m_held is the current poller and
 * m_refused the last turn that failed, which blocks further attempts until something changes.
 * Polling begins with startService, while answers are heard from construction on.
 */
#include "Dismora/presets_ui/QVAutoPivotManager.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "platform/display/DisplayServices.h"
#include "platform/notify/ClockTimer.h"
#include "platform/notify/DistributedNotificationCenter.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAutoPivot, "dismora.autopivot")

namespace {

constexpr unsigned kSetTransform = 0x400;
constexpr unsigned kPivotCapability = 0x10;

}  // namespace

QVAutoPivotManager& QVAutoPivotManager::defaultManager()
{
    // Allocated once and not deleted here, so the observer stays registered for the rest of the
    // process.
    static QVAutoPivotManager* manager = new QVAutoPivotManager();
    return *manager;
}

QVAutoPivotManager::QVAutoPivotManager()
{
    dmr::DistributedNotificationCenter::defaultCenter()->observe(QStringLiteral("autoPivotMonitorResponse"), this,
                                                                 [this](const QString&, const QString&,
                                                                        const QVariantMap& info) {
                                                                     onCommandAutoPivotResponse(info);
                                                                 });
}

QVAutoPivotManager::~QVAutoPivotManager()
{
    // The observer's callback captures this, so it must be gone before the object is.
    dmr::DistributedNotificationCenter::defaultCenter()->removeObservers(this);
}

void QVAutoPivotManager::startService()
{
    // The flag sits on the timer itself, so an old poller can wind down while a new one is already
    // running.
    if (m_held)
        m_held->setProperty("cancelled", true);
    auto* timer = new dmr::ClockTimer(this);
    timer->setInterval(kPollMs);
    connect(timer, &dmr::ClockTimer::timeout, this, [this, timer] { checkAutoPivotStatus(timer); });
    m_held = timer;
    timer->start();
}

void QVAutoPivotManager::stopService()
{
    // m_held stays set until the next tick, so isAutoServiceRunning still answers true for up to
    // one interval.
    if (m_held)
        m_held->setProperty("cancelled", true);
}

bool QVAutoPivotManager::settingAllows()
{
    // Never stored counts as on.
    const QVariant stored = MonitorSettingsStore::getAutoPivotMode(
        DMRMainWindowController::sharedDMRMainWindowController().plistPath(),
        DMRMainWindowController::sharedDMRMainWindowController().currentStorageId());
    return !stored.isValid() || stored.toBool();
}

void QVAutoPivotManager::checkAutoPivotStatus(dmr::ClockTimer* timer)
{
    if (timer->property("cancelled").toBool()) {
        // After a restart m_held already points to the newer timer, which the old one must not
        // clear.
        if (m_held == timer)
            m_held = nullptr;
        timer->stop();
        timer->deleteLater();
        return;
    }
    AppDelegate* d = AppDelegate::sharedInstance();
    if (!d || d->m_bIsFreeSyncChanged || !settingAllows())
        return;
    d->postToAgents(QStringLiteral("IsAutoPivotSupported"),
                    {{QStringLiteral("MonitorID"), static_cast<qint32>(d->m_cCurrentDisplayID)}});
}

void QVAutoPivotManager::onCommandAutoPivotResponse(const QVariantMap& info)
{
    const auto displayId = static_cast<std::uint32_t>(info.value(QStringLiteral("MonitorID")).toLongLong());
    const int index = info.value(QStringLiteral("autoPivotMonitorStatus")).toInt();
    const int capability = info.value(QStringLiteral("isAutoPivotMonitor")).toInt();
    AppDelegate* d = AppDelegate::sharedInstance();
    // The tick tested the setting and the display too, but both may have changed while the answer
    // was on its way.
    if (!(capability & kPivotCapability) || !d || !settingAllows() || d->m_bIsFreeSyncChanged
        || displayId != d->m_cCurrentDisplayID)
        return;
    // An orientation the monitor reports, other than the refused one, or
    // displays that changed since, may be turned to again.
    if (m_refused.index >= 0 && index >= 0 && index < 4
        && (m_refused.displayId != displayId || m_refused.index != index || m_refused.displays != displaysNow()))
        m_refused = Refusal();
    // Whole quarter turns: 270 degrees give 3, and 360 gives 4, which wraps to 0. An unknown
    // display counts as 0.
    const auto state = d->displayServices().display(displayId);
    int current = state ? static_cast<int>(state->rotation / 90.0) : 0;
    if (current >= 4)
        current = 0;
    // Stands after the refusal is cleared: if 1 was refused and the monitor then reports 0, the
    // refusal is gone even though no turn is needed, and a later 1 is tried again.
    if (index == current || index < 0 || index >= 4)
        return;
    if (m_refused.index >= 0)
        return;
    setOrientationWithAngle(index == 0 ? 360 : index * 90, displayId);
}

void QVAutoPivotManager::setOrientationWithAngle(int angle, std::uint32_t displayId)
{
    AppDelegate* d = AppDelegate::sharedInstance();
    // This exit records no refusal, so later answers come this far again.
    if (!d || d->isAppleSiliconChip())
        return;
    const unsigned options = angle2options(angle);
    if (d->displayServices().setRotation(displayId, degreesOfOptions(options)))
        return;
    qCInfo(lcAutoPivot, "display %u could not be turned to %d degrees; not asked again until the monitor or the "
                        "displays change", displayId, angle);
    // The angle is stored as an index to compare with the monitor's reports: 270 becomes 3, and
    // 360 becomes 0.
    m_refused = {displayId, (angle / 90) % 4, displaysNow()};
}

std::string QVAutoPivotManager::displaysNow()
{
    AppDelegate* d = AppDelegate::sharedInstance();
    std::string out;
    if (!d)
        return out;
    for (const dmr::DisplayState& s : d->displayServices().activeDisplays()) {
        // The text is compared only for equality, so a moved, resized, turned or reordered display
        // counts as a change.
        out += std::to_string(s.id) + ":" + std::to_string(s.bounds.x) + "," + std::to_string(s.bounds.y) + ","
               + std::to_string(s.bounds.width) + "x" + std::to_string(s.bounds.height) + ","
               + std::to_string(s.rotation) + "," + std::to_string(s.mirrorOf) + ";";
    }
    return out;
}

unsigned QVAutoPivotManager::angle2options(int angle)
{
    // An angle between quarter turns gets no rotation code and reads back as 0 degrees.
    if (angle % 90 != 0)
        return kSetTransform;
    static const unsigned codes[] = {0x00, 0x30, 0x60, 0x50};
    // Adding 4 keeps negative angles in range: -90 gives -1, then 3, the code for 270. 450 gives
    // 1, the code for 90.
    const int quarter = ((angle / 90) % 4 + 4) % 4;
    return kSetTransform | (codes[quarter] << 16);
}

int QVAutoPivotManager::degreesOfOptions(unsigned options)
{
    // Undoes the shift of angle2options: 0x600400 yields 0x60, which is 180 degrees.
    switch ((options >> 16) & 0xFF) {
    case 0x30: return 90;
    case 0x60: return 180;
    case 0x50: return 270;
    default: return 0;
    }
}
