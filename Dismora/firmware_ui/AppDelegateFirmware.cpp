// The application delegate's part of the firmware popup chain: the firmware
// step and its check, the offer dialog, the package file chooser and the
// network test.
#include "Dismora/core/AppDelegate.h"

#include "Dismora/core/BackgroundWork.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/firmware/FirmwareDefaults.h"
#include "Dismora/firmware/FirmwareVersionQueries.h"
#include "Dismora/firmware_service/DownloadFirmwareFile.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/firmware_ui/FirmwareWindowKit.h"
#include "Dismora/presets_ui/PresetsUi.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"
#include "platform/core/Backend.h"
#include "platform/core/Paths.h"
#include "platform/notify/DelayedCall.h"
#include "shared/PlistFile.h"
#include "sim/WorldAccess.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QThread>

// Decides whether to offer a firmware update when a monitor is chosen, and opens the windows
// through which the user takes the offer or picks a package file. A model change leads to a
// one-time monitor ID check, then to the server check, and then to the offer or to a flag that
// puts it off. The ID and server checks run through offMainThread, and their results are handled
// in a second callback that changes the delegate's state and windows. Windows opened here grey the
// main window first, and each path that ends without an update must hand it back.
Q_LOGGING_CATEGORY(lcFirmwareChain, "dismora.fwchain")

namespace {

constexpr int kSelectedFileDelayMs = 500;
const QString kDoNotShowKey = QStringLiteral("IsFWUpdateDoNotShowChecked");

DMRMainWindowController& mainWindow()
{
    return DMRMainWindowController::sharedDMRMainWindowController();
}

// The virtual world answers reachable unless its file says
// "network": {"reachable": false}.
bool worldNetworkReachable()
{
    // Only an explicit boolean false makes the network unreachable. No world, no section, a
    // section that is not an object, or a value such as the string "no" all count as reachable.
    std::string error;
    const std::shared_ptr<dmrsim::WorldAccess> world = dmrsim::WorldAccess::connect(&error);
    nlohmann::json section;
    if (!world || world->section("network", &section) != dmrsim::kOk || !section.is_object())
        return true;
    const nlohmann::json reachable = section.value("reachable", nlohmann::json(true));
    return !reachable.is_boolean() || reachable.get<bool>();
}

}  // namespace

bool AppDelegate::isNetworkAvailable()
{
    // An answer supplied through the environment wins over both the virtual world and the real
    // system.
    if (AppDelegate* delegate = sharedInstance(); delegate && delegate->m_env.networkAvailable)
        return delegate->m_env.networkAvailable();
    if (dmr::Backend::isSim())
        return worldNetworkReachable();
    // Without a reachability backend nothing can be said, and an unknown
    // route counts as none: the windows then show the network failure.
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return false;
    // Only Online counts; a connection that reaches just the local network is treated as none.
    return QNetworkInformation::instance()->reachability() == QNetworkInformation::Reachability::Online;
}

bool AppDelegate::readFWUpdateDoNotShow()
{
    // An invalid value turns into false, so without a stored choice the offer is not suppressed.
    return PlistFile::valueForKey(QString::fromStdString(dmr::Paths::appUserDefaultsFile()), kDoNotShowKey,
                                  QMetaType::Bool)
        .toBool();
}

void AppDelegate::storeFWUpdateDoNotShow(bool doNotShow)
{
    const std::string file = dmr::Paths::appUserDefaultsFile();
    dmr::Paths::ensureParentDir(file);
    if (!PlistFile::setValueForKey(QString::fromStdString(file), doNotShow, kDoNotShowKey))
        qCWarning(lcFirmwareChain, "the firmware notification setting could not be stored");
}

void AppDelegate::installFirmwareUserDefaults()
{
    // The engine's flow order is one of the application's user defaults.
    dmr::fw::FirmwareDefaults::install(
        [](const std::string& key) -> std::optional<std::vector<std::string>> {
            const QVariant stored = PlistFile::valueForKey(QString::fromStdString(dmr::Paths::appUserDefaultsFile()),
                                                           QString::fromStdString(key));
            // No value and an empty list are different answers: the first returns nullopt, the
            // second a list with no names.
            if (!stored.isValid())
                return std::nullopt;
            std::vector<std::string> list;
            for (const QVariant& name : stored.toList())
                list.push_back(name.toString().toStdString());
            return list;
        },
        [](const std::string& key, const std::vector<std::string>& list) {
            QVariantList names;
            for (const std::string& name : list)
                names.append(QString::fromStdString(name));
            const std::string file = dmr::Paths::appUserDefaultsFile();
            dmr::Paths::ensureParentDir(file);
            if (!PlistFile::setValueForKey(QString::fromStdString(file), names, QString::fromStdString(key)))
                qCWarning(lcFirmwareChain, "the firmware flow order could not be stored");
        });
}

FirmwareUpdateWindow* AppDelegate::readFirmwareUpdateObject() const
{
    return m_ptrFirmwareUpdateObj;
}

QFileDialog* AppDelegate::readOpenPanel() const
{
    return m_objOpenPanel;
}

SettingUIBackGroundWindows* AppDelegate::readBackGroundWindow() const
{
    return m_pSettingUIBackGroundWindows;
}

void AppDelegate::startFWUpdateProcessWithMonitorId(const QString& model)
{
    m_strFWMonitorModel = model;
    mainWindow().updateFWVersionInfoONMonitorModelUpdate();
    // Must be worked out before the next line clears the flag. The flag is cleared even when the
    // check does not run, so a first call with two monitors, or with the notification switched
    // off, uses up the only automatic check.
    const bool run = m_bIsFirstFWUpdateCheck && !readFWUpdateDoNotShow() && m_cObjMonitorListPtr.size() == 1;
    m_bIsFirstFWUpdateCheck = false;
    if (!run)
        return;
    // Read as a signed 16-bit word, so a set top bit makes it negative and the extended ID is
    // expected instead. Otherwise the ID is the low six bits of the high byte: 0x4512 gives 0x45,
    // and masked with 0x3F that is 5.
    const auto word = static_cast<std::int16_t>(mainWindow().m_pCurrentMonitorID);
    const std::uint16_t extend = mainWindow().m_pCurrentMonitorExtendID;
    const int expected = word < 0 ? extend : (word >> 8) & 0x3F;
    dmrapp::offMainThread<bool>(
        this,
        [model, extend, expected] {
            // Everything needed is captured by value, because the current monitor may change while
            // this runs. The offer goes on only if the monitor's own answer equals the ID worked
            // out above.
            return dmr::fw::FirmwareVersionQueries::getMonitorID(model.toStdString(), extend) == expected;
        },
        [this](bool same) {
            if (!same)
                return;
            m_bisFWUpdateNeedToRun = false;
            IsFirmwareUpdateAvailable();
        });
}

bool AppDelegate::firmwareCheckPreconditions()
{
    // The tests run from left to right and stop at the first that fails, so the cable is asked
    // about only with exactly one monitor and a network.
    return m_cObjMonitorListPtr.size() == 1 && isNetworkAvailable()
           && DownloadFirmwareFile::sharedManager().isUSBCableConnctedWithMonitor() == 1;
}

// Starts the server check and returns without waiting for it, so the value returned is that of an
// earlier check. The new answer is stored when the second callback runs; callers that need it at
// once use readIsFWUpdateAvailable, which asks the server within the call.
bool AppDelegate::IsFirmwareUpdateAvailable()
{
    if (!firmwareCheckPreconditions())
        return m_bIsFWUpdateAvailable;
    dmrapp::offMainThread<bool>(
        this, [] { return DownloadFirmwareFile::sharedManager().checkForFirmwareFileOnServer() == 1; },
        [this](bool newer) {
            m_bIsFWUpdateAvailable = newer;
            if (!newer)
                return;
            // While one of these other popups is due, the offer is only noted in a flag, so that
            // two popups do not come up together.
            if (m_bFWPopUpAfterSW || m_bShowTBTFWUpdatePopUp)
                m_bShowFWUpdatePopUp = true;
            else
                showMonitorUpdatePopUp();
        });
    return m_bIsFWUpdateAvailable;
}

bool AppDelegate::readIsFWUpdateAvailable()
{
    return DownloadFirmwareFile::sharedManager().checkForFirmwareFileOnServer() == 1;
}

void AppDelegate::showMonitorUpdatePopUp()
{
    enableDisbaleUIDuringPopupOpen(false, true);
    createFirmwareUpdateObject();
    fwui::bringToFront(m_ptrFirmwareUpdateObj);
    qCInfo(lcFirmwareChain, "the firmware update offer is shown");
}

void AppDelegate::createFirmwareUpdateObject()
{
    QWidget* main = mainWindow().window();
    // An offer that is still there is used again, so there is at most one, but it is centred anew
    // each time because the main window may have moved.
    if (!m_ptrFirmwareUpdateObj)
        m_ptrFirmwareUpdateObj = FirmwareUpdateWindow::createOffer(main);
    presetsui::centreOver(m_ptrFirmwareUpdateObj, main, fwui::kPopupDrop);
}

void AppDelegate::onFWUPdateCloseEvent()
{
    if (!m_ptrFirmwareUpdateObj)
        return;
    // The close arrives from inside the dialog's own close event.
    m_ptrFirmwareUpdateObj->deleteLater();
    // Cleared at once, although the window itself goes later, so that the next offer creates a new
    // window and does not reuse the closing one.
    m_ptrFirmwareUpdateObj = nullptr;
}

void AppDelegate::openFirmwareFileBrowser()
{
    enableDisbaleUIDuringPopupOpen(false, true);
    if (m_objOpenPanel) {
        m_objOpenPanel->close();
        m_objOpenPanel->deleteLater();
    }
    auto* panel = new QFileDialog(mainWindow().window(), QStringLiteral("Choose a .zip formate file"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::DontResolveSymlinks, false);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setNameFilter(QStringLiteral("*.zip"));
    panel->setSizeGripEnabled(false);
    // AllDirs keeps every folder in the list whatever its name; without it the *.zip filter would
    // hide folders and the user could not browse to the file.
    panel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    m_objOpenPanel = panel;
    connect(panel, &QDialog::finished, this, [this, panel](int result) {
        // The choice is read before the panel is given up for deletion. The deletion is deferred
        // because this runs inside the panel's own signal.
        const QStringList chosen = panel->selectedFiles();
        panel->deleteLater();
        if (m_objOpenPanel == panel)
            m_objOpenPanel = nullptr;
        // Whatever the answer, the main window is handed back unless an
        // update follows, which keeps it grey itself.
        if (result != QDialog::Accepted || chosen.isEmpty() || m_cObjMonitorListPtr.isEmpty()) {
            enableDisbaleUIDuringPopupOpen(true, true);
            return;
        }
        // The canonical path follows links and is empty when the file no longer exists, which is
        // the case handled below.
        const QString path = QFileInfo(chosen.first()).canonicalFilePath();
        qCInfo(lcFirmwareChain, "file Path: %s", qPrintable(path));
        if (path.isEmpty()) {
            enableDisbaleUIDuringPopupOpen(true, true);
            return;
        }
        showSelectedFileLater(path);
    });
    // Returns at once; the answer arrives through the finished handler above.
    panel->open();
}

void AppDelegate::closeFileBrowser()
{
    enableDisbaleUIDuringPopupOpen(true, true);
    // Closing a visible panel rejects it, so the finished handler runs as for a cancel and clears
    // the pointer.
    if (m_objOpenPanel)
        m_objOpenPanel->close();
}

void AppDelegate::showSelectedFileLater(const QString& path)
{
    dmr::DelayedCall::after(kSelectedFileDelayMs, this, [this, path] {
        FirmwareUpdateWindow::shared();
        FirmwareUpdatePopUp& dialog = FirmwareUpdatePopUp::sharedFWUpdateWindowController();
        // An update that started meanwhile keeps the package from being
        // taken; no window would then hand the main window back.
        if (dialog.isBusy()) {
            qCWarning(lcFirmwareChain, "a firmware update runs; the chosen package is not taken");
            enableDisbaleUIDuringPopupOpen(true, true);
            return;
        }
        // The return value is not needed: for a package it refuses, the dialog shows the failure
        // view itself.
        dialog.showSelectedFilePopup(path);
    });
}
