/*
 * Reads a monitor's controls one after another through the control manager and packs the results
 * into keyed maps. Most replies first check that the session started and otherwise return a form
 * filled with placeholder values under the same keys; the game settings reply skips that check.
 * Single reads, retried reads and picture mode loops are shared helpers, and the waits between
 * them block the calling thread. Order matters in places, because a later insert replaces an
 * earlier value under the same key.
 */
#include "DMRMultiMonitor/agent/MonitorStatusReporter.h"

#include "DMRMultiMonitor/agent/MonitorControlManager.h"
#include "DMRMultiMonitor/agent/SystemLog.h"
#include "util/Clock.h"

#include <Mirefold/Mirefold.h>

namespace {

// The picture mode loops take this exact text as a list that is not ready yet and ask again; the
// plain "0" below is what a reply carries when no list was asked for.
const QString kEmptyPictureModeList = QStringLiteral("0#$#0#$#0");
const QString kNoPictureModeList = QStringLiteral("0");

// Keys of the replies without a session, in the order the replies list them.
const char* const kMonitorStatusKeys[] = {
    "currentBrightnesss", "currentSharpness", "currentContrast", "currentHDRstatus", "SupportedPictureModeList",
    "currentPicModeIndex", "IsAutoPivotSupported", "IsProfileSupported", "ModelID", "SupportedFreeSync",
    "ExtendedMonitorID", "IsKVMSupported", "IsPBPOn", "FWUpdateSupport", "MultiFWSupport", nullptr};
// The keys of kMonitorStatusKeys plus five more. Each of these arrays must end in nullptr, since
// failedForm gets no length, and must name the keys its reply inserts on success, including the
// spelling "currentBrightnesss", or the two forms of the reply drift apart.
const char* const kStartupStatusKeys[] = {
    "currentBrightnesss", "currentSharpness", "currentContrast", "currentHDRstatus", "SupportedPictureModeList",
    "currentPicModeIndex", "IsAutoPivotSupported", "IsProfileSupported", "ModelID", "SupportedFreeSync",
    "ExtendedMonitorID", "IsKVMSupported", "IsPBPOn", "FWUpdateSupport", "MultiFWSupport", "currentResponseTime",
    "currentFreeSync", "currentBlackStabilizer", "currentGsyncBlackStabilizer", "BlurMotionReduction", nullptr};
const char* const kCommandLineStatusKeys[] = {
    "currentBrightnesss", "currentSharpness", "currentContrast", "currentPicModeIndex", "ModelID",
    "SupportedFreeSync", "ExtendedMonitorID", "currentResponseTime", "currentFreeSync", "currentBlackStabilizer",
    "currentGsyncBlackStabilizer", "BlurMotionReduction", nullptr};
const char* const kSupportStatusKeys[] = {"SupportedPictureModeList", "SupportedFreeSync", "isAutoPivotMonitor",
                                          "ExtendedMonitorID", "currentBlackStabilizer", nullptr};

// The two keys that monitorControlValues writes as bools. failedForm asks here so that a key has
// the same type whether or not the session started; "isAutoPivotMonitor" is a short in both forms
// and so is not listed.
bool isFlagKey(const QString& key)
{
    return key == QLatin1String("IsAutoPivotSupported") || key == QLatin1String("IsProfileSupported");
}

void sleepMs(int ms)
{
    dmr::clock().sleepMs(ms);
}

}  // namespace

MonitorStatusReporter::MonitorStatusReporter(std::shared_ptr<MonitorControlManager> manager, bool sessionStarted,
                                             int gsyncType, std::uint32_t displayId)
    : m_manager(std::move(manager))
    , m_sessionStarted(sessionStarted)
    , m_gsyncType(gsyncType)
    , m_displayId(displayId)
{
}

QVariant MonitorStatusReporter::shortValue(std::uint16_t value)
{
    return QVariant::fromValue(static_cast<short>(value));
}

MonitorStatusReporter::Value MonitorStatusReporter::once(Getter getter)
{
    // Without a manager the result stays 0 and not ok, so this is callable before start-up has
    // finished. After a failed read the value is whatever the getter returned: callers that pass
    // .value on report that number, and those that want 255 instead go through control().
    Value v;
    if (m_manager)
        v.value = ((*m_manager).*getter)(&v.ok);
    return v;
}

MonitorStatusReporter::Value MonitorStatusReporter::untilRead(Getter getter, int waitMs, const char* failureLog,
                                                              const char* successLog)
{
    Value v;
    // The wait follows the last failure too, so a monitor that does not answer costs ten waits on
    // top of the reads: 1 s at 100 ms, 2 s at 200 ms. The caller then gets the last failed Value
    // and has to look at ok.
    for (int read = 0; read < kMaxProbeReads; ++read) {
        v = once(getter);
        if (v.ok) {
            if (successLog)
                SystemLog::write("%s", successLog);
            break;
        }
        if (failureLog)
            SystemLog::write("%s", failureLog);
        sleepMs(waitMs);
    }
    return v;
}

QVariant MonitorStatusReporter::control(const Value& v) const
{
    return shortValue(v.ok ? v.value : kNotSupported);
}

MonitorStatusReporter::Value MonitorStatusReporter::brightnessProbe(int waitMs)
{
    return untilRead(&MonitorControlManager::getBrightness, waitMs, "0. Get Brightness - Failed",
                     "0. Get Brightness - Success");
}

QVariantMap MonitorStatusReporter::begin()
{
    return QVariantMap{{QStringLiteral("MonitorID"), static_cast<int>(m_displayId)}};
}

void MonitorStatusReporter::finish(QVariantMap* reply) const
{
    // Only a session that did not start is a DDC/CI failure: a monitor
    // without some control (an older model has no extended ID) still speaks
    // DDC/CI, and a single failed read is answered by that control's value.
    reply->insert(QStringLiteral("IsDDCCIFailed"), shortValue(started() ? 0 : 1));
}

QVariantMap MonitorStatusReporter::failedForm(const char* const* keys) const
{
    QVariantMap reply{{QStringLiteral("MonitorID"), static_cast<int>(m_displayId)}};
    // Controls get 0 here, not the 255 of a single failed read; "IsDDCCIFailed" at 1 is what tells
    // the receiver that these zeros were not read from a monitor.
    for (; *keys; ++keys) {
        const QString key = QLatin1String(*keys);
        if (key == QLatin1String("SupportedPictureModeList"))
            reply.insert(key, kNoPictureModeList);
        else if (isFlagKey(key))
            reply.insert(key, false);
        else
            reply.insert(key, shortValue(0));
    }
    reply.insert(QStringLiteral("IsDDCCIFailed"), shortValue(1));
    return reply;
}

// Fills the list and the current mode together. Calls the manager without a null check, so it may
// run only after started() has returned true.
void MonitorStatusReporter::pictureModePasses(QVariantMap* reply)
{
    QString list = kNoPictureModeList;
    std::uint16_t mode = 0;
    // For G-Sync types 1 and 2 the monitor is not asked, and the reply carries "0" and mode 0.
    if (!gsyncRule()) {
        for (int pass = 0; pass < kMaxPictureModePasses; ++pass) {
            list = QString::fromStdString(m_manager->getSupportedPictureModeList());
            sleepMs(kRetryWaitMs);
            mode = m_manager->getCurrentPictureMode();
            sleepMs(kRetryWaitMs);
            // List and mode must both be good in the same pass; if either is not, both are read
            // again. After five passes the last values go into the reply as they are. Each pass
            // waits twice, so even a first-time success takes 200 ms and five passes take 1 s,
            // plus the reads.
            if (list != kEmptyPictureModeList && mode != 0)
                break;
            SystemLog::write("Picture mode pass %d unfinished: list %s, mode %u", pass, qPrintable(list), mode);
        }
    }
    reply->insert(QStringLiteral("SupportedPictureModeList"), list);
    reply->insert(QStringLiteral("currentPicModeIndex"), shortValue(mode));
}

// Everything of "GetMonitorStatusResponse" after its brightness probe.
void MonitorStatusReporter::monitorControlValues(QVariantMap* reply)
{
    SystemLog::write("1. DDCCI Get Monitor Control --> YES");
    reply->insert(QStringLiteral("currentContrast"), control(once(&MonitorControlManager::getContrast)));
    pictureModePasses(reply);
    // HDR is read for type 2 alone; other types report 0 without a read.
    const Value hdr = m_gsyncType == 2 ? once(&MonitorControlManager::getHDRstatus) : Value{0, true};
    reply->insert(QStringLiteral("currentHDRstatus"), shortValue(hdr.value));

    // One read answers both flags: 0x10 is auto pivot and 0x40 is profile support, so 0x50 sets
    // both and 0x40 only the second.
    const Value flags = once(&MonitorControlManager::getIsAutoPivotMonitor);
    LogMessages("APP:: ", 6, (flags.value & 0x40) ? "Profile supported Monitor" : "Not Profile supported Monitor");
    reply->insert(QStringLiteral("IsAutoPivotSupported"), (flags.value & 0x10) != 0);
    reply->insert(QStringLiteral("IsProfileSupported"), (flags.value & 0x40) != 0);

    const Value model = once(&MonitorControlManager::getMonitorID);
    reply->insert(QStringLiteral("ModelID"), shortValue(model.value));
    // Takes the number of the model read. In the start-up form gameValues runs later and replaces
    // it.
    reply->insert(QStringLiteral("SupportedFreeSync"), shortValue(model.value));
    const Value extended = once(&MonitorControlManager::getMonitorIDExtended);
    reply->insert(QStringLiteral("ExtendedMonitorID"), shortValue(extended.value));
    reply->insert(QStringLiteral("FWUpdateSupport"),
                  shortValue(once(&MonitorControlManager::getMonitorFWSupported).value));
    reply->insert(QStringLiteral("MultiFWSupport"),
                  shortValue(once(&MonitorControlManager::getMultimonitorFwSupported).value));
    // Bit 0x2000 of the extended ID marks KVM support. The && skips the auxiliary power read on
    // monitors without it, so "IsPBPOn" can be 1 only where "IsKVMSupported" is, and only when
    // that read gives 5.
    const bool kvm = (extended.value & 0x2000) != 0;
    const bool pbp = kvm && once(&MonitorControlManager::getAuxillaryPower).value == 5;
    reply->insert(QStringLiteral("IsKVMSupported"), shortValue(kvm ? 1 : 0));
    reply->insert(QStringLiteral("IsPBPOn"), shortValue(pbp ? 1 : 0));
}

// The game values that the start-up and command-line forms add.
void MonitorStatusReporter::gameValues(QVariantMap* reply)
{
    reply->insert(QStringLiteral("currentBlackStabilizer"), control(once(&MonitorControlManager::getBlackStabilizer)));
    reply->insert(QStringLiteral("currentGsyncBlackStabilizer"),
                  shortValue(once(&MonitorControlManager::getGsyncBlackStabilizer).value));
    reply->insert(QStringLiteral("SupportedFreeSync"),
                  shortValue(once(&MonitorControlManager::getSupportedFreeSync).value));
    reply->insert(QStringLiteral("currentFreeSync"), shortValue(once(&MonitorControlManager::getFreeSync).value));
    reply->insert(QStringLiteral("BlurMotionReduction"),
                  shortValue(once(&MonitorControlManager::getMotionBlurReduction).value));
}

QVariantMap MonitorStatusReporter::monitorStatus()
{
    if (!started()) {
        SystemLog::write("2. DDCCI Get Monitor Control --> NO");
        return failedForm(kMonitorStatusKeys);
    }
    QVariantMap reply = begin();
    // A probe that fails all its reads does not end the reply: brightness becomes 255 and the
    // remaining controls are still read.
    const Value brightness = brightnessProbe(kRetryWaitMs);
    reply.insert(QStringLiteral("currentBrightnesss"), control(brightness));
    // Sharpness is not read for this reply; the start-up form does read it.
    reply.insert(QStringLiteral("currentSharpness"), shortValue(0));
    monitorControlValues(&reply);
    finish(&reply);
    return reply;
}

QVariantMap MonitorStatusReporter::startupStatus()
{
    if (!started())
        return failedForm(kStartupStatusKeys);
    QVariantMap reply = begin();
    const Value brightness = brightnessProbe(kRetryWaitMs);
    reply.insert(QStringLiteral("currentBrightnesss"), control(brightness));
    reply.insert(QStringLiteral("currentSharpness"),
                 control(untilRead(&MonitorControlManager::getSharpness, kRetryWaitMs, nullptr, nullptr)));
    monitorControlValues(&reply);
    reply.insert(QStringLiteral("currentResponseTime"), control(once(&MonitorControlManager::getResponseTime)));
    // Has to follow monitorControlValues: both insert "SupportedFreeSync", and the value from
    // getSupportedFreeSync must be the one that stays.
    gameValues(&reply);
    finish(&reply);
    return reply;
}

// Shorter than the start-up form: it leaves out the picture mode list, HDR, pivot, KVM and
// firmware keys, but retries contrast, which the other forms read once. The null log texts keep
// its retries silent.
QVariantMap MonitorStatusReporter::commandLineStatus()
{
    QVariantMap reply;
    if (!started()) {
        reply = failedForm(kCommandLineStatusKeys);
    } else {
        reply = begin();
        reply.insert(QStringLiteral("currentBrightnesss"),
                     control(untilRead(&MonitorControlManager::getBrightness, kRetryWaitMs, nullptr, nullptr)));
        reply.insert(QStringLiteral("currentSharpness"),
                     control(untilRead(&MonitorControlManager::getSharpness, kRetryWaitMs, nullptr, nullptr)));
        reply.insert(QStringLiteral("currentContrast"),
                     control(untilRead(&MonitorControlManager::getContrast, kRetryWaitMs, nullptr, nullptr)));
        reply.insert(QStringLiteral("currentResponseTime"), control(once(&MonitorControlManager::getResponseTime)));
        std::uint16_t mode = 0;
        if (!gsyncRule()) {
            // Mode 0 counts as not read yet. The loop ends at the first other value or after five
            // reads, with a wait after each.
            for (int read = 0; read < kMaxPictureModePasses && mode == 0; ++read) {
                mode = m_manager->getCurrentPictureMode();
                sleepMs(kRetryWaitMs);
            }
        }
        reply.insert(QStringLiteral("currentPicModeIndex"), shortValue(mode));
        reply.insert(QStringLiteral("ExtendedMonitorID"),
                     shortValue(once(&MonitorControlManager::getMonitorIDExtended).value));
        reply.insert(QStringLiteral("ModelID"), shortValue(once(&MonitorControlManager::getMonitorID).value));
        gameValues(&reply);
        finish(&reply);
    }
    // Added outside the branches, so the failed form is marked as well.
    reply.insert(QStringLiteral("IsFromCLI"), shortValue(1));
    return reply;
}

QVariantMap MonitorStatusReporter::supportStatus()
{
    if (!started())
        return failedForm(kSupportStatusKeys);
    QVariantMap reply = begin();
    // The result is dropped, as this reply has no brightness key. The call holds the reads below
    // back until the monitor answers, or until ten tries have failed.
    brightnessProbe(kSupportRetryWaitMs);
    QString list = kNoPictureModeList;
    if (!gsyncRule()) {
        // Only the list is awaited here, as the reply carries no current mode.
        for (int read = 0; read < kMaxPictureModePasses; ++read) {
            list = QString::fromStdString(m_manager->getSupportedPictureModeList());
            sleepMs(kRetryWaitMs);
            if (list != kEmptyPictureModeList)
                break;
        }
    }
    reply.insert(QStringLiteral("SupportedPictureModeList"), list);
    reply.insert(QStringLiteral("SupportedFreeSync"),
                 shortValue(once(&MonitorControlManager::getSupportedFreeSync).value));
    reply.insert(QStringLiteral("isAutoPivotMonitor"),
                 shortValue(once(&MonitorControlManager::getIsAutoPivotMonitor).value));
    reply.insert(QStringLiteral("ExtendedMonitorID"),
                 shortValue(once(&MonitorControlManager::getMonitorIDExtended).value));
    reply.insert(QStringLiteral("currentBlackStabilizer"), control(once(&MonitorControlManager::getBlackStabilizer)));
    finish(&reply);
    return reply;
}

// Does not check started() and adds no "IsDDCCIFailed". With a null manager, once() still yields a
// full reply: 255 for response time and black stabilizer, kFailedRead for FreeSync and 0 for the
// other two.
QVariantMap MonitorStatusReporter::gameSettings()
{
    QVariantMap reply = begin();
    reply.insert(QStringLiteral("currentResponseTime"), control(once(&MonitorControlManager::getResponseTime)));
    reply.insert(QStringLiteral("SupportedFreeSync"),
                 shortValue(once(&MonitorControlManager::getSupportedFreeSync).value));
    // A failed read is replaced explicitly here, since control() would turn it into 255.
    const Value freeSync = once(&MonitorControlManager::getFreeSync);
    reply.insert(QStringLiteral("currentFreeSync"),
                 shortValue(freeSync.ok ? freeSync.value : MonitorControlManager::kFailedRead));
    reply.insert(QStringLiteral("currentBlackStabilizer"), control(once(&MonitorControlManager::getBlackStabilizer)));
    reply.insert(QStringLiteral("BlurMotionReduction"),
                 shortValue(once(&MonitorControlManager::getMotionBlurReduction).value));
    return reply;
}
