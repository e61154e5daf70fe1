/*
 * Carries command-line settings out to the monitor agent and its status replies back to the
 * waiting client, all over the distributed notification center. The send methods put a value into
 * the scale the monitor expects and post it. A status reply enters through
 * onCmdGetMonitorResponseCLI, is saved in the delegate, becomes a record in replyRecord, and is
 * compared with the set that IPCServerManager holds as pending. The record then goes to the one
 * callback kept here, which is either owed a single reply from one display or standing for all of
 * them. The last two methods find open dialogs and queue their closing.
 */
#include "Dismora/core/CommandLineBridge.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/GSyncMapping.h"
#include "Dismora/core/PictureModeParser.h"
#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/core/StatusIntake.h"
#include "Dismora/firmware_ui/FirmwareHistoryPopUp.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/ipc/IPCServerManager.h"
#include "Dismora/presets_ui/AlertWindowController.h"
#include "Dismora/presets_ui/ApplicationListWindow.h"
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"
#include "Dismora/presets_ui/MyApplicationPresetController.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/DismoraPopup.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/SettingsController.h"
#include "platform/notify/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <cmath>
#include <functional>

Q_LOGGING_CATEGORY(lcCli, "dismora.cli")

namespace {

// Names in the client's record are looked up in English, so a script can compare them without
// depending on the language of the interface.
QString english(const QString& text)
{
    return QVGenericHelper::readLocalizedStringInLaunguage(QStringLiteral("en"), text, QString());
}

QStringList english(const QStringList& texts)
{
    QStringList out;
    for (const QString& t : texts)
        out.append(english(t));
    return out;
}

// The display id travels as signed text: 4294967295 goes out as "-1", and the cast to
// std::uint32_t in checkAndUpdateMonitorDataToCLI turns that number back into the same id. An
// invalid command is sent as 0 and a null value as an empty string, so the three keys are present
// in each notification.
void post(const char* name, const QVariant& command, const QString& value, std::uint32_t display)
{
    const QVariantMap info{{QStringLiteral("MonitorID"), QString::asprintf("%d", static_cast<int>(display))},
                           {QStringLiteral("Command"), command.isValid() ? command.toInt() : 0},
                           {QStringLiteral("Value"), value.isNull() ? QStringLiteral("") : value}};
    dmr::DistributedNotificationCenter::defaultCenter()->post(QString::fromLatin1(name), QString(), info);
}

// The reply key that carries each command type's read-back value.
const char* replyKeyFor(int commandType, bool gsync)
{
    switch (commandType) {
    // The triple s is part of the key. readBack and replyRecord spell it the same way, so the
    // spelling can only change in all of these places and in the agent's reply together.
    case 1: return "currentBrightnesss";
    case 2: return "currentSharpness";
    case 3: return "currentContrast";
    case 4: return "currentPicModeIndex";
    case 5: return gsync ? "currentGsyncBlackStabilizer" : "currentBlackStabilizer";
    case 6: return "BlurMotionReduction";
    case 7: return "currentFreeSync";
    case 8: return "currentResponseTime";
    // A type without a key, 0 among them, yields null, and checkAndUpdateMonitorDataToCLI then
    // judges no pending set.
    default: return nullptr;
    }
}

}  // namespace

// The delegate is also the QObject parent, so it owns the bridge and m_delegate needs no check
// before use.
CommandLineBridge::CommandLineBridge(AppDelegate* delegate)
    : QObject(delegate)
    , m_delegate(delegate)
{
}

void CommandLineBridge::sendCommandToUpdateMonitorControl(const QVariant& command, const QString& value,
                                                          std::uint32_t display)
{
    qCDebug(lcCli, "Monitor ID is %d and Brightness is %s %s", static_cast<int>(display), qPrintable(value),
            "sendCommandToUpdateMonitorControl");
    post("updateMonitorControlCmd", command, value, display);
}

// Values outside 0 to 100 are dropped without a notification or an error to the caller: 100 is
// posted, 101 is not. Black stabilizer and FreeSync pass through this check, while the settings
// sent by sendCommandToUpdateMonitorControl do not.
void CommandLineBridge::sendCommandToUpdateGameSettingsForCLI(const QVariant& command, const QString& value,
                                                              std::uint32_t display)
{
    const int v = value.toInt();
    if (v < 0 || v > 100)
        return;
    post("CmdUpdateMonitorGameSettingCLI", command, value, display);
}

void CommandLineBridge::sendMonitorBrightnessValue(const QString& value, std::uint32_t display)
{
    QString sent = value;
    // Only a known display with a G-SYNC type other than 0 has its brightness rescaled; otherwise
    // the client's text goes out unchanged. The fraction is cut before the mapping, so "70.9" is
    // mapped as 70. readBack applies the opposite mapping before it compares, and the two must
    // stay a pair.
    if (const auto record = m_delegate->readDisplayInfoByID(display)) {
        const int type = m_delegate->gsyncType(*record);
        if (type != 0)
            sent = QString::asprintf(
                "%d", static_cast<int>(GSyncMapping::brightnessToMonitor(type, static_cast<int>(value.toDouble()))));
    }
    sendCommandToUpdateMonitorControl(16, sent, display);
}

void CommandLineBridge::sendMonitorContrastValue(const QString& value, std::uint32_t display)
{
    QString sent = value;
    const auto record = m_delegate->readDisplayInfoByID(display);
    // The contrast mapping does not depend on which G-SYNC type it is, only on there being one. An
    // unknown display counts as having none and gets the text as it came.
    if (record && m_delegate->gsyncType(*record) != 0)
        sent = QString::asprintf("%d", static_cast<int>(GSyncMapping::contrastToMonitor(static_cast<int>(value.toDouble()))));
    sendCommandToUpdateMonitorControl(18, sent, display);
}

void CommandLineBridge::sendMonitorSharpnessValue(const QString& value, std::uint32_t display)
{
    sendCommandToUpdateMonitorControl(135, value, display);
}

void CommandLineBridge::sendMonitorBlackStabilizerValue(const QString& value, std::uint32_t display)
{
    // G-SYNC models take black stabilizer under command 46, which is the 0x2E that readBack
    // mentions; other models, and displays without a record, take it under 249. Passing the value
    // through toInt also normalizes it, so "050" is sent as "50".
    const auto record = m_delegate->readDisplayInfoByID(display);
    const bool gsync = record && m_delegate->gsyncType(*record) != 0;
    sendCommandToUpdateGameSettingsForCLI(gsync ? 46 : 249, QString::asprintf("%d", value.toInt()), display);
}

void CommandLineBridge::sendMonitorFreeSyncValue(const QString& value, std::uint32_t display)
{
    sendCommandToUpdateGameSettingsForCLI(248, value, display);
}

void CommandLineBridge::sendMonitorMotionBlurValue(const QString& value, std::uint32_t display)
{
    sendCommandToUpdateMonitorControl(250, value, display);
}

void CommandLineBridge::sendMonitorResponseTimeValue(const QString& value, std::uint32_t display)
{
    sendCommandToUpdateMonitorControl(247, value, display);
}

void CommandLineBridge::sendMonitorPictureModeValue(const QString& value, std::uint32_t display)
{
    sendCommandToUpdateMonitorControl(21, value, display);
}

// With no display set, the callback takes replies from all displays and stays in place after each
// one. It shares its slot with retrieveMonitorValueForCLI, so registering it replaces a callback
// that is still waiting for its single reply.
void CommandLineBridge::registerCallBackToCLI(Callback callback)
{
    m_callback = std::move(callback);
    m_callbackDisplay.reset();
}

void CommandLineBridge::dropOwedReply()
{
    m_callback = nullptr;
    m_callbackDisplay.reset();
}

// The callback and its display are stored before the request is posted, so that a reply finds them
// however soon it arrives. There is one slot: a second request made before the first is answered
// replaces it, and the first callback is not called.
void CommandLineBridge::retrieveMonitorValueForCLI(std::uint32_t display, Callback callback)
{
    m_callback = std::move(callback);
    m_callbackDisplay = display;
    dmr::DistributedNotificationCenter::defaultCenter()->post(
        QStringLiteral("screenSettingsForCLI"), QString(),
        {{QStringLiteral("MonitorID"), QString::asprintf("%d", static_cast<int>(display))}});
}

void CommandLineBridge::onCmdGetMonitorResponseCLI(const QVariantMap& reply)
{
    m_delegate->extractAndSaveMonitorDetailsFrom(reply);
    checkAndUpdateMonitorDataToCLI(reply);
    // Replies of other displays are saved and passed to the client as well, but the main window
    // shows one monitor at a time and must not take over another one's values.
    if (reply.value(QStringLiteral("MonitorID")).toLongLong() == static_cast<qint64>(m_delegate->m_cCurrentDisplayID)) {
        DMRMainWindowController::sharedDMRMainWindowController().updateMonitorControlByCLI(reply);
        DMRMainWindowController::sharedDMRMainWindowController().updateGameSettings(reply);
    }
}

QVariantMap CommandLineBridge::replyRecord(const DisplayInfo* r)
{
    // A null pointer is replaced by a default DisplayInfo, so an unknown display gives the client
    // the same keys. Only currentResponseTime and currentFreeSync are left out then, because their
    // lists are empty.
    const DisplayInfo empty;
    const DisplayInfo& info = r ? *r : empty;
    QVariantMap record;
    record.insert(QStringLiteral("currentBrightnesss"), info.m_dBrightness);
    record.insert(QStringLiteral("currentContrast"), info.m_dContrast);
    record.insert(QStringLiteral("currentSharpness"), info.m_dSharpness);
    record.insert(QStringLiteral("currentBlackStabilizer"), info.m_dBlackStabilizer);
    record.insert(QStringLiteral("MonitorID"), static_cast<qint64>(info.m_cDisplayId));
    record.insert(QStringLiteral("BlurMotionReduction"), PictureModeParser::fetchMotionBlurString(info.m_dMotionBlur));
    QStringList modes;
    for (const PictureModeInfo& m : info.m_arrPictureModes)
        modes.append(english(m.m_cObjPictureModeNamePtr));
    record.insert(QStringLiteral("picturemodes"), modes);
    record.insert(QStringLiteral("current_picturemode"),
                  english(PictureModeParser::fetchCurrentPictureModeString(info.m_iCurrentPicModeIndex,
                                                                           info.m_arrPictureModes)));
    record.insert(QStringLiteral("is_brightness_supported"), info.m_bBrightnessSupported);
    record.insert(QStringLiteral("is_contrast_supported"), info.m_bContrastSupported);
    record.insert(QStringLiteral("is_sharpness_supported"), info.m_bSharpnessSupported);
    record.insert(QStringLiteral("is_blackstabilizer_supported"), info.m_bBlackStabilizerSupported);
    record.insert(QStringLiteral("is_response_time_supported"), info.m_bResponseTimeSupported);
    record.insert(QStringLiteral("is_freesync_supported"), info.m_bFreeSyncSupported);
    record.insert(QStringLiteral("is_motionblur_supported"), info.m_bMotionBlurSupported);
    const QStringList responseTimes = english(info.m_arrResponseTime);
    record.insert(QStringLiteral("responsetimelist"), responseTimes);
    // An index outside the list leaves the key out of the record instead of reading past the end.
    // readBack then returns an empty text for this control, and a pending set with a non-empty
    // request is reported as not applied. FreeSync below follows the same rule.
    if (info.m_iCurrentResponseTime >= 0 && info.m_iCurrentResponseTime < responseTimes.size())
        record.insert(QStringLiteral("currentResponseTime"), responseTimes.at(info.m_iCurrentResponseTime));
    record.insert(QStringLiteral("SupportedFreeSync"), info.m_bFreeSyncSupported);
    const QStringList freeSync = english(info.m_arrFreeSync);
    record.insert(QStringLiteral("freesynclist"), freeSync);
    if (info.m_iCurrentFreeSync >= 0 && info.m_iCurrentFreeSync < freeSync.size())
        record.insert(QStringLiteral("currentFreeSync"), freeSync.at(info.m_iCurrentFreeSync));
    return record;
}

// Numeric controls (types 1 to 3) are compared here and set matched. The others leave it false and
// return a text that the caller compares with the request, ignoring case.
QString CommandLineBridge::readBack(int type, const QVariantMap& reply, const QVariantMap& record, DisplayInfo* info,
                                    bool* matched) const
{
    *matched = false;
    const QString requested = IPCServerManager::sharedManager().readSetValueRequested();
    const int gsyncType = info ? m_delegate->gsyncType(*info) : 0;
    switch (type) {
    case 1: {
        const int raw = StatusIntake::whole(reply.value(QStringLiteral("currentBrightnesss")));
        // The value is mapped back to the client's scale and cut toward zero before the
        // comparison, so a mapped 54.9 counts as 54 and matches a request of "54".
        const int mapped = static_cast<int>(std::trunc(GSyncMapping::brightnessFromMonitor(gsyncType, raw)));
        *matched = mapped == requested.toInt();
        return QString::number(mapped);
    }
    case 2:
    case 3: {
        const bool contrast = type == 3;
        QString text = reply.value(QLatin1String(contrast ? "currentContrast" : "currentSharpness")).toString();
        if (contrast && gsyncType != 0) {
            const int v = static_cast<int>(GSyncMapping::contrastFromMonitor(StatusIntake::whole(text)));
            text = QString::asprintf("%d", v);
            if (info)
                info->m_dContrast = v;
        }
        *matched = text.toInt() == requested.toInt();
        return text;
    }
    case 4:
        return record.value(QStringLiteral("current_picturemode")).toString();
    case 5: {
        // Steps 0 to 20 are read back as 0 to 100; G-SYNC models keep their
        // black stabilizer under VCP 0x2E.
        const char* key = gsyncType != 0 ? "currentGsyncBlackStabilizer" : "currentBlackStabilizer";
        return QString::asprintf("%ld", static_cast<long>(StatusIntake::whole(reply.value(QLatin1String(key))) / 5));
    }
    case 6:
        return PictureModeParser::fetchMotionBlurString(info ? info->m_dMotionBlur : 0);
    case 7:
        return record.value(QStringLiteral("currentFreeSync")).toString();
    case 8:
        return record.value(QStringLiteral("currentResponseTime")).toString();
    default:
        return QString();
    }
}

// Order matters here: the reply is saved and the supported values are updated before replyRecord
// copies them, as later changes would not reach the client's record. A reply not marked IsFromCLI
// is used only while the server says it is reading monitor data.
void CommandLineBridge::checkAndUpdateMonitorDataToCLI(const QVariantMap& reply)
{
    IPCServerManager& server = IPCServerManager::sharedManager();
    const bool fromCli = reply.value(QStringLiteral("IsFromCLI")).toBool();
    if (!fromCli && !server.readMonitorDataToCLI())
        return;
    m_delegate->extractAndSaveMonitorDetailsFrom(reply);
    const auto monitorId = static_cast<std::uint32_t>(reply.value(QStringLiteral("MonitorID")).toLongLong());
    const auto info = m_delegate->readDisplayInfoByID(monitorId);
    if (info)
        m_delegate->updateSupportedValuesToDisplayInfo(info->m_cDisplayId);
    QVariantMap record = replyRecord(info.get());

    // A pending set is judged only by a reply of its own display that
    // carries the control that was set; any other reply leaves it pending.
    const int type = server.readSetRequestedCommandType();
    const QString requested = server.readSetValueRequested();
    const char* key = replyKeyFor(type, info && m_delegate->gsyncType(*info) != 0);
    if (type != 0 && server.readSetRequestedDisplayID() == monitorId && key
        && reply.contains(QString::fromLatin1(key))) {
        bool matched = false;
        const QString readBackText = readBack(type, reply, record, info.get(), &matched);
        // A brightness set to 70 that reads back as 65 adds the message, while a requested "Fast"
        // read back as "fast" does not. An empty request has nothing to be compared with and never
        // adds it.
        if (!matched && readBackText.toLower() != requested.toLower() && !requested.isEmpty())
            record.insert(QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_CAN_NOT_SET_VALUE"));
        // Cleared only after readBack, which asks the server for the requested value again. One
        // matching reply settles the set whether it succeeded or not, so later replies do not
        // repeat the message.
        server.updateSetValueRequested(QStringLiteral(""));
        server.updateSetRequestedCommandType(0);
        server.updateSetRequestedDisplayID(0);
    }
    if (m_callbackDisplay && *m_callbackDisplay != monitorId)
        return;
    // An owed reply is made once.
    const Callback callback = m_callback;
    // The slot is emptied before the copied callback runs, so a callback that asks for another
    // reply does not have its new request wiped out. A standing callback has no display set and is
    // kept.
    if (m_callbackDisplay)
        dropOwedReply();
    if (callback)
        callback(record);
}

bool CommandLineBridge::checkAndCloseIfNonCompatiblePopUpIsOpen(bool close)
{
    DismoraPopup* popup = m_delegate->fetchScreenSplitInstalledPopup();
    if (!popup || !popup->isVisible())
        return false;
    // The popup is the context of the queued call, so Qt discards the call if the popup is
    // destroyed first. The answer is yes as soon as the popup is found visible, before it has
    // closed.
    if (close)
        QMetaObject::invokeMethod(popup, [popup] { popup->handleOKButtonClickEvent(); }, Qt::QueuedConnection);
    else
        qCInfo(lcCli, "Window1 not closed");
    return true;
}

bool CommandLineBridge::checkAndCloseIfAnyPopUpIsOpen(bool close)
{
    // Every reference is taken first; then each open dialog, in this order,
    // makes the answer yes and, when asked to close, gets its own close
    // action queued on the event loop, where the actions run in this order.
    DMRMainWindowController& main = DMRMainWindowController::sharedDMRMainWindowController();
    QPointer<DismoraPopup> conflicting = m_delegate->fetchScreenSplitInstalledPopup();
    const QList<QPointer<FirmwareUpdateWindow>> firmware{m_delegate->readFirmwareUpdateObject(),
                                                         &FirmwareUpdateWindow::shared()};
    FirmwareHistoryPopUp& history = FirmwareHistoryPopUp::sharedWindowController();
    ScreenSplitViewController* splitPage = main.screenSplitPage();
    QPointer<ApplicationPositionWindowController> positions =
        splitPage ? splitPage->readAppPositionWindowController() : nullptr;
    QPointer<AlertWindowController> warning = splitPage ? splitPage->readApplicationPositionAlertWindow() : nullptr;
    MyApplicationPresetController* presetPage = main.readMyApplicationPresetController();
    QPointer<ApplicationListWindow> editor = presetPage ? presetPage->readApplicationListWindow() : nullptr;
    QPointer<SettingsController> settings = main.readNavigationViewController()->readSettingsController();
    QPointer<QFileDialog> panel = m_delegate->readOpenPanel();

    bool open = false;
    // The flag is captured by reference because check itself runs only during this call. The end
    // action outlives the call, so it is moved into the queue and must not refer to locals.
    auto check = [&open, close](bool shown, const char* notClosed, std::function<void()> end) {
        if (!shown)
            return;
        open = true;
        if (close)
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(end), Qt::QueuedConnection);
        else
            qCInfo(lcCli, "%s", notClosed);
    };
    // A window open when shown, ended by its own action.
    auto checkWindow = [&check](const auto& window, const char* notClosed, auto action) {
        // The window is captured as a QPointer and tested again when the action runs, since an
        // action queued earlier may have deleted it by then.
        check(window && window->isVisible(), notClosed, [window, action] {
            if (window)
                ((*window).*action)();
        });
    };
    checkWindow(conflicting, "Window1 not closed", &DismoraPopup::handleOKButtonClickEvent);
    for (const QPointer<FirmwareUpdateWindow>& dialog : firmware)
        checkWindow(dialog, "Window2 not closed", &FirmwareUpdateWindow::handleWindowCloseEvent);
    // The history window is held by reference and reports its own shown state, so it goes through
    // check directly instead of checkWindow.
    check(history.readIsShown(), "Window3 not closed", [&history] { history.closeHistoryWindow(); });
    checkWindow(positions, "Window4 not closed", &ApplicationPositionWindowController::handleCloseButtonClickEvent);
    checkWindow(warning, "Window5 not closed", &AlertWindowController::handleCloseButtonClickEvent);
    checkWindow(editor, "Window6 not closed", &ApplicationListWindow::handleCloseButtonClickEvent);
    checkWindow(settings, "Window7 not closed", &QWidget::close);
    check(panel && panel->isVisible(), "m_objOpenPanel not closed", [this] { m_delegate->closeFileBrowser(); });
    return open;
}
