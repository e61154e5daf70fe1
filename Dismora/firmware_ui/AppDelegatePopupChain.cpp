// The application delegate's start-up popup chain: the service-centre
// warning and the Thunderbolt-4 step before the monitor's firmware offer,
// the application's own update check, and the hand-over from each chain
// window to the next one waiting. A window that is up makes the later ones
// wait (m_bFWPopUpAfterSW); each closing window shows the next one waiting,
// in the order service warning, Thunderbolt-4 window, firmware dialog.
#include "Dismora/core/AppDelegate.h"

#include "Dismora/core/BackgroundWork.h"
#include "Dismora/firmware_ui/AutoUpdateWindowController.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/firmware_ui/QVServiceCenterWarningWindowController.h"
#include "Dismora/firmware_ui/TBTFWUpdateWindowController.h"
#include "platform/core/Paths.h"
#include "shared/PlistFile.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChain, "dismora.popupchain")

bool AppDelegate::waitForPopupChain(std::function<void()> call)
{
    // True tells the caller to return at once, because its call is queued and will re-enter the
    // same start function later. False means no step is running and the caller goes on itself.
    if (!m_bPopupChainBusy)
        return false;
    m_popupChainWaiting.append(std::move(call));
    return true;
}

void AppDelegate::finishPopupChainStep(const std::function<void()>& continuation)
{
    // The flag falls before the continuation runs. Otherwise a start function called from the
    // continuation would find the chain busy and queue itself instead of starting.
    m_bPopupChainBusy = false;
    continuation();
    // Queued calls run oldest first until one of them sets the busy flag again. With two waiting,
    // if the first starts a server check, the second stays queued until that check finishes and
    // comes back here.
    while (!m_bPopupChainBusy && !m_popupChainWaiting.isEmpty())
        m_popupChainWaiting.takeFirst()();
}

void AppDelegate::startQVServiceWarningWithMonitorID(const QString& model)
{
    if (waitForPopupChain([this, model] { startQVServiceWarningWithMonitorID(model); }))
        return;
    // The lambda reads the warning flag when it runs, not when it is made, so a warning noted in
    // the meantime stops the chain. An empty model ends it too.
    auto goOn = [this, model] {
        if (!model.isEmpty() && !m_bShowServiceWarningPopUp)
            startTBT4FWUpdateProcessWithMonitorId(model);
    };
    // The first call uses up the check even when no monitor is listed. Later calls, and calls with
    // an empty list, go straight to the Thunderbolt-4 step.
    if (!m_bIsFirstServiceWarningCheck || m_cObjMonitorListPtr.isEmpty()) {
        m_bIsFirstServiceWarningCheck = false;
        goOn();
        return;
    }
    m_bIsFirstServiceWarningCheck = false;
    // Set before the request, so that start calls arriving before the answer are queued. The
    // answer must go through finishPopupChainStep, or the chain stays busy.
    m_bPopupChainBusy = true;
    QVServiceCenterWarningWindowController::sharedInstance().checkServiceCenterWarning(this, [this, goOn](bool found) {
        finishPopupChainStep([this, goOn, found] {
            if (!found) {
                goOn();
                return;
            }
            qCInfo(lcChain, "service-centre warning for a listed monitor");
            // With another window up, the warning is only noted, and replayAfterAutoUpdateWindow
            // shows it later. Either way goOn is not called when a warning was found.
            if (m_bFWPopUpAfterSW)
                m_bShowServiceWarningPopUp = true;
            else
                QVServiceCenterWarningWindowController::sharedInstance().showServiceWindow();
        });
    });
}

void AppDelegate::startTBT4FWUpdateProcessWithMonitorId(const QString& model)
{
    if (waitForPopupChain([this, model] { startTBT4FWUpdateProcessWithMonitorId(model); }))
        return;
    // Stored after the queue test, so a call that has to wait does not replace the model of the
    // step in progress.
    m_strFWMonitorModel = model;
    auto goOn = [this, model] {
        if (!m_bShowTBTFWUpdatePopUp)
            startFWUpdateProcessWithMonitorId(model);
    };
    // All conditions must hold: first check, notices not suppressed, exactly one listed monitor
    // and a model number in the table. They are evaluated before the next line clears the
    // first-check flag.
    const bool check = m_bIsFirstTBTFWUpdateCheck && !readFWUpdateDoNotShow() && m_cObjMonitorListPtr.size() == 1
                       && isTBT4UpdateSupported();
    m_bIsFirstTBTFWUpdateCheck = false;
    if (!check) {
        goOn();
        return;
    }
    m_bPopupChainBusy = true;
    TBTFWUpdateWindowController::sharedInstance().TBTFWupdateSoftware(this, [this, goOn](bool newer) {
        finishPopupChainStep([this, goOn, newer] {
            if (!newer) {
                goOn();
                return;
            }
            // The firmware step follows when the Thunderbolt-4 window closes.
            if (m_bFWPopUpAfterSW)
                m_bShowTBTFWUpdatePopUp = true;
            else
                TBTFWUpdateWindowController::sharedInstance().showTBT4FWUpdateWindow();
        });
    });
}

bool AppDelegate::isTBT4UpdateSupported() const
{
    // Without a record for the current display the answer is false, and the chain goes on to the
    // firmware step.
    const auto record = readDisplayInfoByID(m_cCurrentDisplayID);
    return record && fwui::Tables::current().tbt4ModelNumbers.contains(record->m_uModelNumber);
}

void AppDelegate::updateSoftware()
{
    m_bisFirstTimeInit = false;
    const QString plist = m_cObjDMR_Plist_Path.isEmpty() ? QString::fromStdString(dmr::Paths::appSettingsFile())
                                                         : m_cObjDMR_Plist_Path;
    QVariant stored = PlistFile::valueForKey(plist, QStringLiteral("AutoUpdate"), QMetaType::Bool);
    // A missing setting counts as on and is written back, so the next start finds a stored value.
    if (!stored.isValid()) {
        stored = true;
        PlistFile::setValueForKey(plist, stored, QStringLiteral("AutoUpdate"));
    }
    const bool on = stored.toBool();
    // The server is asked whenever there is a network, also with the setting off.
    if (!isNetworkAvailable())
        return;
    // Read here and captured by value, so the background task works on its own copy of the
    // version.
    const QString installed = fwui::Environment::current().installedVersion();
    dmrapp::offMainThread<bool>(
        this,
        [installed] {
            const std::optional<QString> text = ApplicationVersionFile::fetch();
            return text && ApplicationVersionFile::isNewer(*text, installed);
        },
        [this, on](bool newer) {
            // With the setting off no window appears, but the signal still reports the answer.
            if (newer && on)
                showAutoUpdateWindow();
            emit selfUpdateCheckAnswered(newer);
        });
}

void AppDelegate::showAutoUpdateWindow()
{
    if (!m_cObjAutoUpdateWindowCntlPtr) {
        m_cObjAutoUpdateWindowCntlPtr = new AutoUpdateWindowController(this);
        m_bFWPopUpAfterSW = true;
    }
    m_cObjAutoUpdateWindowCntlPtr->showWindow();
}

void AppDelegate::replayAfterAutoUpdateWindow()
{
    // The service warning comes before the other waiting windows. Without one, the call falls
    // through to the Thunderbolt-4 and firmware windows.
    if (m_bFWPopUpAfterSW && m_bShowServiceWarningPopUp) {
        // The warning sets the flag again itself.
        m_bFWPopUpAfterSW = false;
        QVServiceCenterWarningWindowController::sharedInstance().showServiceWindow();
        return;
    }
    replayAfterServiceWarning();
}

void AppDelegate::replayAfterServiceWarning()
{
    // The window shown next sets the flag again itself.
    const bool waiting = m_bFWPopUpAfterSW;
    m_bFWPopUpAfterSW = false;
    if (!waiting)
        return;
    if (m_bShowTBTFWUpdatePopUp) {
        TBTFWUpdateWindowController::sharedInstance().showTBT4FWUpdateWindow();
    } else if (m_bShowFWUpdatePopUp) {
        // Cleared before the dialog is shown, so a later replay does not offer the same update a
        // second time.
        m_bShowFWUpdatePopUp = false;
        showMonitorUpdatePopUp();
    }
}
