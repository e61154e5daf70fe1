/*
 * Answers the JSON requests of command-line clients. A message first passes a gate that turns it
 * away while the application is mirrored, not ready or updating firmware; handleCommand then
 * checks the display and its support and hands over to the value or firmware handler. Replies
 * leave through IPCServerEngine, either at once or later against a ticket, when the monitor's
 * values arrive. A set leaves its value, code and display behind for judging the status reply, and
 * a firmware update leaves a flag and the window's state, which bring the window back at the end.
 * Small plist trackers are written apart from the connection.
 */
#include "Dismora/ipc/IPCServerManager.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/BackgroundWork.h"
#include "Dismora/core/CommandLineBridge.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/core/MonitorClassifier.h"
#include "Dismora/core/QVGenericHelper.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_service/FirmwareVersionText.h"
#include "Dismora/ipc/IPCEngineConstants.h"
#include "Dismora/ipc/IPCServerEngine.h"
#include "Dismora/ipc/JSONParser.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "platform/core/Paths.h"
#include "platform/notify/DelayedCall.h"
#include "shared/PlistFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QWidget>

#include <cstdio>
#include <limits>

Q_LOGGING_CATEGORY(lcIpcManager, "dismora.ipc")

namespace {

// The numbers are positions in the word table of IPCEngineConstants::commandTypeFor, so
// "motionblur", the seventeenth word, is 16. The two lists must change together. The enum is
// unscoped so that it compares directly with that function's int, which is -1 for an unknown word.
enum Command {
    kBrightness = 0, kContrast = 1, kSharpness = 2, kBacklight = 3, kPictureMode = 4, kHelp = 5, kList = 6,
    kFWUpdate = 7, kFWVersion = 8, kFWUpdateSupported = 9, kRun = 10, kExit = 11, kPing = 12,
    kResponseTime = 13, kBlackStabilizer = 14, kFreeSync = 15, kMotionBlur = 16
};

// These keys name the flags both in the help reply and in the map where handleCommand looks up
// support. A key missing from that map reads as false, so it counts as unsupported.
const char* const kHelpBrightness = "JSON_KEY_HELP_BRIGHTNESS_SUPPORT";
const char* const kHelpContrast = "JSON_KEY_HELP_CONTRAST_SUPPORT";
const char* const kHelpSharpness = "JSON_KEY_HELP_SHARPNESS_SUPPORT";
const char* const kHelpPictureMode = "JSON_KEY_HELP_PICTURE_MODE_SUPPORT";
const char* const kHelpBlackStabilizer = "JSON_KEY_HELP_BLACKSTABILIZER_SUPPORT";
const char* const kHelpFreeSync = "JSON_KEY_HELP_FREESYNC_SUPPORT";
const char* const kHelpResponseTime = "JSON_KEY_HELP_RESPONSETIME_SUPPORT";
const char* const kHelpMotionBlur = "JSON_KEY_HELP_MOTION_BLUR_SUPPORT";
const char* const kHelpFirmware = "JSON_KEY_HELP_FW_SUPPORT";

// The English text of a localisation key.
QString englishOfKey(const char* key)
{
    // The English table is read whatever language the interface shows, because the words of a
    // request are compared in English. Without a table or an entry the key itself comes back, and
    // the comparison then runs against the key's text.
    const auto table = LocalizedStrings::table(QStringLiteral("en"));
    const QString k = QString::fromLatin1(key);
    return table ? table->value(k, k) : k;
}

// The English text of a text shown in the user's language.
QString englishOf(const QString& shown)
{
    return QVGenericHelper::readLocalizedStringInLaunguage(QStringLiteral("en"), shown, QString());
}

// The display a request names: the whole number at the start of its text, 0
// when there is none. Nothing when that number is no 32-bit display ID
// (negative, or too large), which would otherwise wrap onto another display.
std::optional<std::uint32_t> requestedDisplay(const std::optional<QString>& text)
{
    // Text may follow the digits: "12abc" gives 12. "abc", an empty text and "-0" give 0. "-5"
    // gives nothing, and neither does 4294967296, which is one above the largest 32-bit value.
    static const QRegularExpression leading(QStringLiteral("^\\s*([+-]?)(\\d+)"));
    const QRegularExpressionMatch match = leading.match(text.value_or(QString()));
    if (!match.hasMatch())
        return 0u;
    bool fits = false;
    const qulonglong value = match.captured(2).toULongLong(&fits);
    if (!fits || value > std::numeric_limits<std::uint32_t>::max()
        || (value != 0 && match.captured(1) == QLatin1String("-")))
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t displayNumber(const std::optional<QString>& text)
{
    // A refused number turns into 0 here, so this is for text that handleCommand has already let
    // through or that was formatted from a display ID.
    return requestedDisplay(text).value_or(0);
}

// The commands that read or set one control of the monitor.
bool isValueCommand(int command)
{
    switch (command) {
    case kBrightness:
    case kContrast:
    case kSharpness:
    case kPictureMode:
    case kResponseTime:
    case kBlackStabilizer:
    case kFreeSync:
    case kMotionBlur: return true;
    // Backlight lands here too: handleCommand refuses it as unsupported before any value handling.
    default: return false;
    }
}

// An empty display ID counts as none given, so it skips the checks on a named monitor. Help is
// different: it asks only whether the field is present.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QString orUnknown(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("unknown");
}

}  // namespace

IPCServerManager& IPCServerManager::sharedManager()
{
    static IPCServerManager manager;
    return manager;
}

// ---- Gate ----

void IPCServerManager::messageReceivedFromClientWithMessage(const QString& message)
{
    qCDebug(lcIpcManager, "Inside - %s", __func__);
    AppDelegate* app = AppDelegate::sharedInstance();
    if (!app) {
        qCInfo(lcIpcManager, "request before the application is up; dropped");
        return;
    }
    // Mirroring is refused outright only once initialisation is over. Until then the request goes
    // on to the checks below, where a not-ready reply or the silent return may still end it.
    if (app->fetchIsMirrorMode() && !app->readIsAppInitInProgress()) {
        sendError(QStringLiteral("JSON_KEY_MESSAGE_APP_MIRRORMODE_ON"));
        return;
    }
    if (app->cliBridge().checkAndCloseIfNonCompatiblePopUpIsOpen(true)) {
        sendNotReady();
        return;
    }
    // This check stands before the call that closes open pop-ups, so a request arriving during a
    // firmware update is turned away without touching the dialogs.
    if (app->IsFWUpdateInProgress) {
        sendError(QStringLiteral("MESSAGE_FW_UPDATE_IN_PROGRESS"));
        return;
    }
    // In mirror mode this point is reached only during initialisation. If the call then reports
    // that it closed nothing, the request ends without a reply from here; otherwise it is handled
    // although the displays are mirrored.
    const bool dialogClosed = app->cliBridge().checkAndCloseIfAnyPopUpIsOpen(true);
    if (!dialogClosed && app->fetchIsMirrorMode())
        return;
    // Parsing comes last, so an application that is busy reports its state even to text that is no
    // valid command. Text that fails to parse is only logged.
    const auto command = JSONParser::commandFromJSON(message);
    if (!command) {
        qCInfo(lcIpcManager, "Failed to parse JSON command");
        return;
    }
    qCDebug(lcIpcManager, "Successfully parsed command:");
    handleCommand(*command);
}

void IPCServerManager::handleCommand(const JSONParser& request)
{
    AppDelegate* app = AppDelegate::sharedInstance();
    if (!app)
        return;
    // A missing command word looks up the empty text, which is in no table, and gives -1. Unless a
    // display check answers first, such a request ends in the case below that only logs.
    const int command = IPCEngineConstants::commandTypeFor(request.commandValue.value_or(QString()));
    const std::optional<std::uint32_t> requested = requestedDisplay(request.displayID);
    if (!requested) {
        sendError(QStringLiteral("JSON_KEY_INVALID_OPTION"));
        return;
    }
    const std::uint32_t displayId = *requested;
    // Until the first monitor list stands nothing is known of any monitor:
    // the client hears that Dismora is not ready, not that there is none.
    const bool aboutMonitors = command >= 0 && command != kBacklight && command != kRun && command != kExit
                               && command != kPing;
    // One connected monitor is enough to pass, even while initialisation still runs; the checks
    // further down then decide by that monitor's own record.
    if (aboutMonitors && app->readIsAppInitInProgress() && !app->isAnyQVMonitorConnected()) {
        sendNotReady();
        return;
    }
    // The shared pointer keeps the record alive for the whole call, so the handlers below can take
    // a raw pointer from it. They must not keep that pointer for work that runs after they return.
    const std::shared_ptr<DisplayInfo> info = app->readDisplayInfoByID(displayId);

    // No command is exempt from this: even a ping that names an unknown display gets the error.
    if (hasText(request.displayID) && !info) {
        sendError(QStringLiteral("JSON_KEY_NO_SUPPORTED_MONITOR"));
        return;
    }
    // List, run, exit and ping do not act on the named monitor, so they stay allowed. Everything
    // else is refused for these monitors, including the question whether firmware updates are
    // supported.
    if (hasText(request.displayID)
        && MonitorClassifier::isSlateOSSupportedMonitor(displayId, app->identity(), app->displayServices())
        && command != kList && command != kRun && command != kExit && command != kPing) {
        sendError(QStringLiteral("JSON_KEY_CMD_NOT_SUPPORTED"));
        return;
    }
    // Between the monitor list and the monitor's first status reply nothing
    // is known of what it supports: the client hears that Dismora is not
    // ready, not that the monitor lacks the command.
    const bool firmware = command == kFWUpdate || command == kFWVersion || (command == kFWUpdateSupported && info);
    const bool control = isValueCommand(command) || (command == kHelp && request.displayID);
    if (firmware || control) {
        // When no display was found by ID, the current display's record is judged instead.
        // Firmware commands wait until either of the two firmware fields is set, control commands
        // until m_bStatusReceived is. With no record at all the check is skipped and the support
        // flags below decide.
        const auto record = info ? info : app->readDisplayInfoByID(app->m_cCurrentDisplayID);
        if (record
            && (firmware ? !record->m_bFWSupportKnown && !record->m_bFWSupportChecked : !record->m_bStatusReceived)) {
            sendNotReady();
            return;
        }
    }
    // Without a display ID the flags describe the current display, written as decimal text because
    // generateHelpMessageFor reads its argument the way it reads a request's.
    const QVariantMap flags = generateHelpMessageFor(
        hasText(request.displayID) ? *request.displayID : QString::asprintf("%u", app->m_cCurrentDisplayID));
    const auto flag = [&flags](const char* key) { return flags.value(QString::fromLatin1(key)).toBool(); };

    bool supported = true;
    switch (command) {
    case kBrightness: supported = flag(kHelpBrightness); break;
    case kContrast: supported = flag(kHelpContrast); break;
    case kSharpness: supported = flag(kHelpSharpness); break;
    case kPictureMode: supported = flag(kHelpPictureMode); break;
    case kResponseTime: supported = flag(kHelpResponseTime); break;
    case kBlackStabilizer: supported = flag(kHelpBlackStabilizer); break;
    case kFreeSync: supported = flag(kHelpFreeSync); break;
    case kMotionBlur: supported = flag(kHelpMotionBlur); break;
    // Backlight is a known word with no flag behind it, so the client hears an error, whereas an
    // unknown word passes this switch and is only logged.
    case kBacklight: supported = false; break;
    case kFWUpdate:
    case kFWVersion: supported = flag(kHelpFirmware); break;
    default: break;
    }
    if (!supported) {
        sendError(QStringLiteral("JSON_KEY_CMD_NOT_SUPPORTED"));
        return;
    }

    switch (command) {
    case kHelp: {
        if (!request.displayID) {
            sendDictionaryToCLI({{QStringLiteral("MESSAGE"), QStringLiteral("ERROR")}});
            return;
        }
        // This runs before the flags are built a second time, so that support values it updates
        // reach the reply. The map made above was filled before the call and may be out of date.
        app->updateSupportedValuesToDisplayInfo(displayId);
        const auto list = QVGenericHelper::encodeDictionaryToJSON(generateHelpMessageFor(*request.displayID));
        // The flags travel as JSON text inside the JSON reply, so a client has to decode
        // JSON_KEY_HELP_LIST a second time. If encoding fails, an empty object takes its place.
        sendDictionaryToCLI({{QStringLiteral("MESSAGE"), QStringLiteral("PASS")},
                             {QStringLiteral("JSON_KEY_HELP_LIST"), list.value_or(QStringLiteral("{}"))}});
        return;
    }
    case kList: sendDisplayListValuesToClient(); return;
    case kFWUpdate:
    case kFWVersion:
    case kFWUpdateSupported: handleFirmwareCommand(command, request, info.get()); return;
    case kRun: sendDictionaryToCLI({{QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_APP_LAUNCHED")}}); return;
    case kExit:
        // Only a firmware update holds the quit (also in the moment before
        // its first progress report): the client hears that, not a farewell.
        if (!app->requestQuit()) {
            sendError(QStringLiteral("MESSAGE_FW_UPDATE_IN_PROGRESS"));
            return;
        }
        sendDictionaryToCLI({{QStringLiteral("MESSAGE"), QStringLiteral("Dismora process terminated.")}});
        return;
    case kPing: sendDictionaryToCLI({{QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_PING_RESPONSE")}}); return;
    case -1:
        qCInfo(lcIpcManager, "Unknown command: %s", qPrintable(request.commandValue.value_or(QString())));
        return;
    default: handleValueCommand(*app, command, request, info.get()); return;
    }
}

void IPCServerManager::handleValueCommand(AppDelegate& app, int command, const JSONParser& request,
                                          const DisplayInfo* info)
{
    const QString word = request.commandValue.value_or(QString());
    if (!request.optionType) {
        qCInfo(lcIpcManager, "Option not provided for command %s", qPrintable(word));
        return;
    }
    const int option = IPCEngineConstants::optionTypeFor(*request.optionType);
    if (option < 0) {
        qCInfo(lcIpcManager, "Unknown option: %s", qPrintable(*request.optionType));
        return;
    }
    // Option 1 is "set". The other two words, "get" (0) and "list" (2), take the same path and ask
    // for the display's values.
    if (option == 1) {
        handleSetCommand(app, command, request, info);
        return;
    }
    qCDebug(lcIpcManager, "%s value is for display ID: %s", qPrintable(word), qPrintable(orUnknown(request.displayID)));
    fetchMonitorDetails(displayNumber(request.displayID));
}

void IPCServerManager::handleSetCommand(AppDelegate& app, int command, const JSONParser& request,
                                        const DisplayInfo* info)
{
    const QString word = request.commandValue.value_or(QString());
    if (!request.setValue) {
        qCInfo(lcIpcManager, "No value provided for setting %s", qPrintable(word));
        return;
    }
    const QString value = *request.setValue;
    qCDebug(lcIpcManager, "Setting %s to %s for display ID: %s", qPrintable(word), qPrintable(value),
            qPrintable(orUnknown(request.displayID)));
    // An empty record stands in for an unknown display, so the cases below can read their fields
    // without testing for null.
    const DisplayInfo none;
    const DisplayInfo& display = info ? *info : none;
    const std::uint32_t displayId = displayNumber(request.displayID);
    CommandLineBridge& bridge = app.cliBridge();

    // Each case fills these in, and nothing is sent until both checks after the switch have
    // passed. nameCheck chooses the error for a bad value: a bare ERROR message for a named
    // choice, JSON_KEY_INVALID_OPTION for a number.
    bool supported = false;
    bool valid = false;
    bool nameCheck = false;
    int pendingCode = 0;
    QString pending = value;
    std::function<void()> send;
    switch (command) {
    case kBrightness:
    case kContrast:
    case kSharpness: {
        supported = command == kBrightness ? display.m_bBrightnessSupported
                    : command == kContrast ? display.m_bContrastSupported
                                           : display.m_bSharpnessSupported;
        valid = isMonitorControlValueInRange(value);
        // The pending codes have a numbering of their own and are not Command values: brightness
        // is command 0 but code 1, and contrast is command 1 but code 3. The sets use 1 to 8,
        // which leaves 0 to mean that no set is pending.
        pendingCode = command == kBrightness ? 1 : command == kContrast ? 3 : 2;
        // The agent hears the number, never the text as typed.
        pending = QString::number(integerValue(value).value_or(0));
        // A typed " +07 " has become "7" by now, and the lambda copies it, so the monitor and the
        // recorded request get the same text. Text that is no number became "0", but valid is
        // false then and the lambda is not run.
        send = [&bridge, command, pending, displayId] {
            if (command == kBrightness)
                bridge.sendMonitorBrightnessValue(pending, displayId);
            else if (command == kContrast)
                bridge.sendMonitorContrastValue(pending, displayId);
            else
                bridge.sendMonitorSharpnessValue(pending, displayId);
        };
        break;
    }
    case kPictureMode: {
        supported = !display.m_arrPictureModes.isEmpty();
        nameCheck = true;
        pendingCode = 4;
        // Mode names are held as the user sees them, so each is turned back into English and
        // compared without regard to case. The first match wins, and its opcode is sent. When
        // nothing matches, send stays empty, which is why valid must be tested before it is
        // called.
        for (const PictureModeInfo& mode : display.m_arrPictureModes) {
            if (englishOf(mode.m_cObjPictureModeNamePtr).toLower() == value.toLower()) {
                valid = true;
                const QString code = QString::number(mode.m_unIOpcodeValue);
                send = [&bridge, code, displayId] { bridge.sendMonitorPictureModeValue(code, displayId); };
                break;
            }
        }
        break;
    }
    case kResponseTime: {
        supported = display.m_bResponseTimeSupported;
        nameCheck = true;
        pendingCode = 8;
        // Unlike a picture mode, a response time is sent as its index in the monitor's list: the
        // third name sends 2. The recorded value stays the name as typed.
        for (int i = 0; i < display.m_arrResponseTime.size(); ++i) {
            if (englishOf(display.m_arrResponseTime.at(i)).toLower() == value.toLower()) {
                valid = true;
                send = [&bridge, i, displayId] { bridge.sendMonitorResponseTimeValue(QString::number(i), displayId); };
                break;
            }
        }
        break;
    }
    case kBlackStabilizer: {
        supported = display.m_bBlackStabilizerSupported;
        // The range here ends at 20, so 21 is refused although brightness would take it.
        valid = isMonitorControlValueInRangeForBlackStabilizer(value);
        pendingCode = 5;
        pending = QString::number(integerValue(value).value_or(0));
        send = [&bridge, pending, displayId] { bridge.sendMonitorBlackStabilizerValue(pending, displayId); };
        break;
    }
    case kFreeSync: {
        supported = display.m_bFreeSyncSupported;
        nameCheck = true;
        pendingCode = 7;
        // For an unknown word the lambda captures -1, but valid is then false and the function
        // returns before calling it. Motion blur below works the same way.
        const int level = fetchFreeSyncInt(&display, value);
        valid = level >= 0;
        send = [&bridge, level, displayId] { bridge.sendMonitorFreeSyncValue(QString::number(level), displayId); };
        break;
    }
    case kMotionBlur: {
        supported = display.m_bMotionBlurSupported;
        nameCheck = true;
        pendingCode = 6;
        const int state = fetchMotionBlurInt(value);
        valid = state >= 0;
        send = [&bridge, state, displayId] { bridge.sendMonitorMotionBlurValue(QString::number(state), displayId); };
        break;
    }
    default: return;
    }
    // This is a second test, not a repeat of the one in handleCommand. For some monitors
    // generateHelpMessageFor sets brightness or contrast without looking at the record's own
    // fields, and a set needs those fields too.
    if (!supported) {
        sendError(QStringLiteral("JSON_KEY_CMD_NOT_SUPPORTED"));
        return;
    }
    if (!valid) {
        if (nameCheck)
            sendDictionaryToCLI({{QStringLiteral("MESSAGE"), QStringLiteral("ERROR")}});
        else
            sendError(QStringLiteral("JSON_KEY_INVALID_OPTION"));
        return;
    }
    // The set is recorded before it is sent, so a status reply can be judged against it however
    // soon it comes. The client's answer is not written here: fetchMonitorDetails asks for the
    // display's values and replies with them.
    updateSetValueRequested(pending);
    updateSetRequestedCommandType(pendingCode);
    updateSetRequestedDisplayID(displayId);
    send();
    fetchMonitorDetails(displayId);
}

void IPCServerManager::handleFirmwareCommand(int command, const JSONParser& request, const DisplayInfo* info)
{
    // This is answered from the record alone, with no USB access. Without a record the answer is
    // false, not an error.
    if (command == kFWUpdateSupported) {
        sendDictionaryToCLI({{QStringLiteral("IS_FW_SUPPORTED"), info && info->m_bFWSupported}});
        return;
    }
    AppDelegate* app = AppDelegate::sharedInstance();
    // The model is copied here, so the worker does not have to read the application object from
    // its own thread.
    const QString model = app ? app->m_strFWMonitorModel : QString();
    struct Reading {
        int links = 0;
        std::optional<QString> version;
    };
    // The USB and bridge reads take their time off the interface thread; the
    // client's next request waits for them, and a client that has gone by
    // then is answered nothing and starts nothing.
    IPCServerEngine& engine = IPCServerEngine::sharedInstance();
    // The hold is taken while the request is still being handled, since it stands for the request
    // of that moment. Taken inside the later callback, it could no longer tell whether this client
    // is still there.
    const IPCxTCPServer::RequestHold hold = engine.holdRequest();
    // Command, model and path are captured as copies because the request and the display record
    // belong to a caller that may have returned when the lambdas run. The engine can be captured
    // by reference, as it is a static object.
    dmrapp::offMainThread<Reading>(
        QCoreApplication::instance(),
        [command, model] {
            Reading r;
            r.links = DownloadFirmwareFile::sharedManager().isUSBCableConnctedWithMonitor();
            // The version is read only when exactly one link is found. For none or several,
            // finishFirmwareCommand answers with an error and does not look at the version.
            if (command == kFWVersion && r.links == 1)
                r.version = FirmwareVersionText::fetchFirmWareVersionString(model);
            return r;
        },
        [this, &engine, hold, command, path = request.path](const Reading& r) {
            if (!engine.stillHeld(hold)) {
                qCInfo(lcIpcManager, "firmware command dropped: its client has gone");
                return;
            }
            finishFirmwareCommand(command, path, r.links, r.version);
        });
}

void IPCServerManager::finishFirmwareCommand(int command, const std::optional<QString>& path, int links,
                                             const std::optional<QString>& version)
{
    AppDelegate* app = AppDelegate::sharedInstance();
    if (links == 0) {
        sendError(QStringLiteral("JSON_KEY_NO_USB_TO_MONITOR"));
        return;
    }
    // One link is not enough: the monitor list must also hold exactly one entry, because nothing
    // here ties the link to one of several monitors. The list is read now, after the worker has
    // finished, so a monitor plugged in meanwhile counts.
    if (links > 1 || !app || app->m_cObjMonitorListPtr.size() != 1) {
        sendError(QStringLiteral("JSON_KEY_FW_STATUS_MORE_MONITOR"));
        return;
    }
    if (command == kFWVersion) {
        if (!version) {
            sendError(QStringLiteral("JSON_KEY_NO_SUPPORTED_MONITOR"));
            return;
        }
        sendDictionaryToCLI({{QStringLiteral("FW_VERSION"), *version}});
        return;
    }
    // A package named on the command line must be a readable zip file; the
    // client hears a failure instead of waiting for a stream that never comes.
    const QString package = path ? commandLinePackage(*path) : QString();
    // An update request without a path ends here as well. The failure goes out as a final firmware
    // status and not through sendError, so the client finds it under the same key as the progress
    // of an update.
    if (package.isEmpty()) {
        qCInfo(lcIpcManager, "firmware package refused: not a readable regular .zip file");
        sendFWStatusToCLI(QStringLiteral("JSON_KEY_FW_STATUS_FAILED"));
        return;
    }
    // One firmware flow at a time: an update, or the availability check that
    // clears old packages from the folder this package would unpack into.
    FirmwareUpdatePopUp& dialog = FirmwareUpdatePopUp::sharedFWUpdateWindowController();
    if (dialog.isBusy() || !DownloadFirmwareFile::sharedManager().isFolderFreeForUpdate()) {
        sendError(QStringLiteral("MESSAGE_FW_UPDATE_IN_PROGRESS"));
        return;
    }
    QWidget* window = DMRMainWindowController::sharedDMRMainWindowController().window();
    // Visibility must be read before hide() below, or it would come out as hidden every time. Only
    // 0, a visible window, makes handleResumeAppUIRequest show it again, so a window that was
    // hidden before the update stays hidden.
    m_eAppUIState = window && window->isVisible() ? 0 : 1;
    updateIsFWUpdateFromCLI(true);
    if (window)
        window->hide();
    dialog.showSelectedFilePopup(package);
}

QString IPCServerManager::commandLinePackage(const QString& path)
{
    // A relative path would be resolved against this process's working directory, not the
    // client's, so only an absolute one is taken.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute())
        return QString();
    // Symbolic links are resolved first and the checks run on the target: a link update.zip that
    // leads to notes.txt is refused, while a link latest that leads to fw.zip is taken. A path
    // that does not exist resolves to an empty text. The caller gets the resolved path, the one
    // the checks were made on.
    const QString resolved = info.canonicalFilePath();
    const QFileInfo target(resolved);
    if (resolved.isEmpty() || !target.isFile() || !target.isReadable()
        || !resolved.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return QString();
    return resolved;
}

QVariantMap IPCServerManager::generateHelpMessageFor(const QString& displayIdText) const
{
    QVariantMap flags;
    // All keys start as false, so the help reply names each feature even when the application or
    // the display is unknown.
    for (const char* key : {kHelpBrightness, kHelpContrast, kHelpSharpness, kHelpPictureMode, kHelpBlackStabilizer,
                            kHelpFreeSync, kHelpResponseTime, kHelpMotionBlur, kHelpFirmware})
        flags.insert(QString::fromLatin1(key), false);
    AppDelegate* app = AppDelegate::sharedInstance();
    if (!app)
        return flags;
    const auto info = app->readDisplayInfoByID(displayNumber(displayIdText));
    const auto set = [&flags](const char* key, bool value) { flags.insert(QString::fromLatin1(key), value); };
    const bool tiled = app->isCurrentTiledDisplayMonitor();
    // The first matching branch decides the control flags, so the order matters. A failed DDC/CI
    // link leaves them false unless the display is tiled; an MD monitor gets brightness only; a
    // record without picture modes gets none. The firmware flag is set after the chain and so does
    // not depend on the branch taken, not even on Apple silicon.
    if (app->isAppleSiliconChip()) {
        qCDebug(lcIpcManager, "DDCCI --> Apple Silicon Chipset");
    } else if (info && info->m_bDDCCIFailed && !tiled) {
        qCDebug(lcIpcManager, "DDCCI --> DDCCI Failed");
    } else if (info && MonitorClassifier::isMDMonitor(info->m_cObjEdidValue)) {
        set(kHelpBrightness, true);
    } else if (info && app->gsyncType(*info) != 0) {
        // Only a tiled display can get here with failed DDC/CI, since the second branch has
        // already caught the others.
        if (info->m_bDDCCIFailed) {
            qCDebug(lcIpcManager, "DDCCI --> GSync DDCCI Failed 2");
        } else {
            qCDebug(lcIpcManager, "DDCCI --> GSync DDCCI Success");
            set(kHelpBrightness, true);
            set(kHelpContrast, true);
        }
    } else if (tiled) {
        qCDebug(lcIpcManager, "DDCCI --> Tiled Monitor, check if UI needs to be shown or not");
    } else if (info && !info->m_arrPictureModes.isEmpty()) {
        set(kHelpBrightness, info->m_bBrightnessSupported);
        set(kHelpContrast, info->m_bContrastSupported);
        set(kHelpSharpness, info->m_bSharpnessSupported);
        set(kHelpBlackStabilizer, info->m_bBlackStabilizerSupported);
        set(kHelpResponseTime, info->m_bResponseTimeSupported);
        set(kHelpFreeSync, info->m_bFreeSyncSupported);
        set(kHelpMotionBlur, info->m_bMotionBlurSupported);
        set(kHelpPictureMode, true);
    }
    set(kHelpFirmware, info && info->m_bFWSupported);
    return flags;
}

bool IPCServerManager::outputToCome() const
{
    const AppDelegate* app = AppDelegate::sharedInstance();
    // The server asks this through the callback set in createTCPServer. The second flag covers
    // what the first may not: the time just after finishFirmwareCommand has started an update, and
    // the half second between its final status and the clean-up.
    return (app && app->IsFWUpdateInProgress) || m_isFWUpdateFromCLI;
}

void IPCServerManager::clientConnected()
{
    qCDebug(lcIpcManager, "Inside - %s", __func__);
}

void IPCServerManager::clientDisconnected()
{
    qCDebug(lcIpcManager, "Inside - %s", __func__);
    // A later status reply would otherwise judge the set, or become the
    // reply, of the next client, which asked for neither.
    updateSetValueRequested(QStringLiteral(""));
    // Code 0 means no set is pending; handleSetCommand records 1 to 8.
    updateSetRequestedCommandType(0);
    updateSetRequestedDisplayID(0);
    if (AppDelegate* app = AppDelegate::sharedInstance())
        app->cliBridge().dropOwedReply();
}

void IPCServerManager::clientAlreadyConnected()
{
    sendError(QStringLiteral("MESSAGE_ALREADY_CONNECTED"));
}

// ---- Replies ----

void IPCServerManager::sendNotReady()
{
    // This reply has a shape of its own, with neither STATUS nor MESSAGE, so a client has to
    // recognise it by strPopUpStatus.
    sendDictionaryToCLI({{QStringLiteral("strPopUpStatus"), QStringLiteral("strOpen")},
                         {QStringLiteral("strMsgForPopUP"), QStringLiteral("Dismora re-init operation is in progress.")}});
}

void IPCServerManager::sendError(const QString& code)
{
    sendDictionaryToCLI({{QStringLiteral("STATUS"), QStringLiteral("ERROR")}, {QStringLiteral("MESSAGE"), code}});
}

void IPCServerManager::sendDictionaryToCLI(const QVariantMap& reply)
{
    // A reply that cannot be encoded is dropped, and the client is sent nothing in its place.
    if (const auto text = QVGenericHelper::encodeDictionaryToJSON(reply))
        sendMessageToCLI(*text);
}

void IPCServerManager::sendMessageToCLI(const QString& reply)
{
    updateMonitorDataToCLI(false);
    IPCServerEngine::sharedInstance().sendMessageWithMessage(reply);
    qCDebug(lcIpcManager, "DMR_CLI_> %s", __func__);
}

void IPCServerManager::updateMonitorDataToCLI(bool value)
{
    // Status replies that no client asked for are sent to nobody: the core
    // hands on only the one a value request is owed (fetchMonitorDetails).
    m_monitorDataToCLI = value;
}

void IPCServerManager::fetchMonitorDetails(std::uint32_t displayId)
{
    AppDelegate* app = AppDelegate::sharedInstance();
    if (!app)
        return;
    IPCServerEngine& engine = IPCServerEngine::sharedInstance();
    // The ticket is taken before the values are requested, while the client's request is still
    // being handled. It ties the later answer to that request, so the callback must use
    // sendOwedReply and not the plain send. kValueReplyWaitMs is the wait the server is given for
    // it.
    const IPCxTCPServer::ReplyTicket ticket = engine.owesReply(std::chrono::milliseconds(kValueReplyWaitMs));
    app->cliBridge().retrieveMonitorValueForCLI(displayId, [&engine, ticket](const QVariantMap& record) {
        QVariantMap reply = record;
        // Only this one message marks the record as an error; any other record, also one without a
        // MESSAGE, goes out as PASS. The record is copied first because the callback receives it
        // as const.
        const bool refused = record.value(QStringLiteral("MESSAGE")).toString() == QLatin1String("JSON_KEY_CAN_NOT_SET_VALUE");
        reply.insert(QStringLiteral("STATUS"), refused ? QStringLiteral("ERROR") : QStringLiteral("PASS"));
        if (const auto text = QVGenericHelper::encodeDictionaryToJSON(reply))
            engine.sendOwedReply(*text, ticket);
    });
}

void IPCServerManager::sendDisplayListValuesToClient()
{
    AppDelegate* app = AppDelegate::sharedInstance();
    QVariantList list;
    if (app) {
        // IDs go out as unsigned decimal text, the form requestedDisplay reads, so a client can
        // send one back unchanged.
        for (const auto& info : app->m_cObjMonitorListPtr)
            list.append(QVariantMap{{QStringLiteral("DISPLAY_ID"), QString::asprintf("%u", info->m_cDisplayId)},
                                    {QStringLiteral("DISPLAY_NAME"), info->m_cObjDisplayNamePtr}});
    }
    // An empty list is reported as an error and not as PASS with no entries; a missing application
    // object ends the same way.
    if (list.isEmpty())
        sendError(QStringLiteral("JSON_KEY_NO_SUPPORTED_MONITOR"));
    else
        sendDictionaryToCLI({{QStringLiteral("STATUS"), QStringLiteral("PASS")}, {QStringLiteral("DISPLAY_LIST"), list}});
}

void IPCServerManager::sendFWUpdateProgressToCLI(int progress)
{
    // Progress and final results share the key JSON_KEY_FW_STATUS. MESSAGE_FW_PROGRESS there tells
    // the client that a number follows and that the update is not over.
    sendDictionaryToCLI({{QStringLiteral("STATUS"), QStringLiteral("PASS")},
                         {QStringLiteral("JSON_KEY_FW_STATUS"), QStringLiteral("MESSAGE_FW_PROGRESS")},
                         {QStringLiteral("MESSAGE_FW_PROGRESS_VALUE"), progress}});
}

void IPCServerManager::sendFWStatusToCLI(const QString& code)
{
    // These codes end a firmware flow; any other code is passed on to the client without clean-up.
    // A new code that ends the flow has to be added here, or the command-line flag stays set and
    // the window stays hidden.
    static const QStringList terminal{QStringLiteral("JSON_KEY_FW_LATEST_INSTALLED"),
                                      QStringLiteral("JSON_KEY_FW_STATUS_MORE_MONITOR"),
                                      QStringLiteral("JSON_KEY_FW_STATUS_NW_FAILURE"),
                                      QStringLiteral("JSON_KEY_FW_STATUS_COMPLETED"),
                                      QStringLiteral("JSON_KEY_FW_STATUS_FAILED")};
    if (terminal.contains(code)) {
        FirmwareUpdatePopUp::sharedFWUpdateWindowController().handleFWUpdateCompleteEvent();
        // The clean-up waits half a second, so the status below is handed to the server first.
        // Inside, the window's return is requested before the flag is cleared, because
        // handleResumeAppUIRequest does nothing once the flag is false.
        dmr::DelayedCall::onMainLoop(500, [this] {
            if (AppDelegate* app = AppDelegate::sharedInstance())
                app->hideMenu(false);
            handleResumeAppUIRequest();
            updateIsFWUpdateFromCLI(false);
        });
    }
    // STATUS is PASS even for a failed update: it says only that the report arrived, and the
    // outcome is in the code.
    sendDictionaryToCLI({{QStringLiteral("STATUS"), QStringLiteral("PASS")}, {QStringLiteral("JSON_KEY_FW_STATUS"), code}});
}

void IPCServerManager::handleResumeAppUIRequest()
{
    // Both conditions are needed: the update came from the command line, and the window was
    // visible when it began.
    if (!m_isFWUpdateFromCLI || m_eAppUIState != 0)
        return;
    // The conditions were tested before this delay, so clearing the flag in the meantime does not
    // stop the window from returning. It appears about a second after the final status: 500 ms
    // there and 500 ms here.
    dmr::DelayedCall::onMainLoop(500, [] {
        if (QWidget* window = DMRMainWindowController::sharedDMRMainWindowController().window()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    });
}

// ---- Value checks ----

bool IPCServerManager::isValidInt(const QString& text)
{
    // White space around the number and a sign are allowed, so " 42 " and "+5" pass, while "4.5",
    // "0x10" and a blank text do not.
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    return !text.isEmpty() && integer.match(text).hasMatch();
}

std::optional<qint64> IPCServerManager::integerValue(const QString& text)
{
    if (!isValidInt(text))
        return std::nullopt;
    // The pattern sets no limit on length, so a run of thirty digits matches and fails only here,
    // at the conversion. It then counts as no number, not as a clipped one.
    bool fits = false;
    const qint64 value = text.trimmed().toLongLong(&fits);
    return fits ? std::optional<qint64>(value) : std::nullopt;
}

bool IPCServerManager::isMonitorControlValueInRange(const QString& text)
{
    const std::optional<qint64> value = integerValue(text);
    // The limits are inclusive: 0 and 100 pass, -1 and 101 do not, and text that is no number
    // fails as well.
    return value && *value >= 0 && *value <= 100;
}

bool IPCServerManager::isMonitorControlValueInRangeForBlackStabilizer(const QString& text)
{
    const std::optional<qint64> value = integerValue(text);
    return value && *value >= 0 && *value <= 20;
}

int IPCServerManager::fetchFreeSyncInt(const DisplayInfo* info, const QString& value)
{
    const QString v = value.toLower();
    if (v == englishOfKey("Off").toLower())
        return 0;
    // The flag decides which words exist. When it is not 0, "Basic" gives 2 and "Extended" 3, and
    // "On" is unknown. When it is 0 or there is no record, only "On" gives 1. "Off" gives 0 in
    // both cases.
    if (info && info->m_dFreeSyncSupportFlag != 0) {
        if (v == englishOfKey("Basic").toLower())
            return 2;
        if (v == englishOfKey("Extended").toLower())
            return 3;
    } else if (v == englishOfKey("On").toLower()) {
        return 1;
    }
    return -1;
}

int IPCServerManager::fetchMotionBlurInt(const QString& value)
{
    // Off is 2 here and not 0 as for FreeSync, so the two results must not be exchanged. On is 1
    // and any other word -1.
    const QString v = value.toLower();
    if (v == englishOfKey("TOGGLE_BTN_TITLE_OFF_LOC_REF").toLower())
        return 2;
    if (v == englishOfKey("TOGGLE_BTN_TITLE_ON_LOC_REF").toLower())
        return 1;
    return -1;
}

// ---- Trackers ----

QString IPCServerManager::reInitTrackerFile()
{
    // The three trackers are separate files in the support directory, so writing one leaves the
    // others' entries alone.
    return QString::fromStdString(dmr::Paths::supportDir()) + QStringLiteral("/DMR_App_ReInit_Tracker_CLI.plist");
}

QString IPCServerManager::clientCountTrackerFile()
{
    return QString::fromStdString(dmr::Paths::supportDir()) + QStringLiteral("/DMR_App_Client_Count_Tracker_CLI.plist");
}

QString IPCServerManager::launchTrackerFile()
{
    return QString::fromStdString(dmr::Paths::supportDir()) + QStringLiteral("/DMR_App_Launch_Tracker_CLI.plist");
}

void IPCServerManager::writeTracker(const QString& path, const QVariantMap& entries)
{
    // A tracker holds its entries and nothing else, and a reader never finds
    // it missing or half-written: the store replaces it whole, under its lock.
    if (!PlistFile::replaceRootDictionary(path, entries))
        qCWarning(lcIpcManager) << "tracker not written:" << path;
}

void IPCServerManager::writeAppReInitStateToCLI(bool reinitialising)
{
    // The file holds this one entry, so each write replaces the state before it and a reader finds
    // only the latest.
    writeTracker(reInitTrackerFile(), {{QStringLiteral("MESSAGE_APP_INITIALIZING"), reinitialising}});
}

void IPCServerManager::writeClientsCountToCLI(int count)
{
    // The caller supplies the count; nothing is added up here, and the number replaces the one in
    // the file.
    writeTracker(clientCountTrackerFile(), {{QStringLiteral("JSON_KEY_MESSAGE_TOTAL_CLIENT_COUNT"), count}});
}

void IPCServerManager::writeLaunchWithPopupMessageToCLI()
{
    // Both launch messages go to the same file, so the later call replaces the earlier and the two
    // cannot stand side by side.
    writeTracker(launchTrackerFile(), {{QStringLiteral("STATUS"), QStringLiteral("PASS")},
                                       {QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_LAUNCHED_WITH_POPUP")}});
}

void IPCServerManager::writeLaunchWithoutPopupMessageToCLI()
{
    // STATUS is PASS in both cases; a reader tells the two kinds of launch apart by MESSAGE alone.
    writeTracker(launchTrackerFile(), {{QStringLiteral("STATUS"), QStringLiteral("PASS")},
                                       {QStringLiteral("MESSAGE"), QStringLiteral("JSON_KEY_LAUNCHED_WITHOUT_POPUP")}});
}
