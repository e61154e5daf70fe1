// The command line's request reaches an application with dialogs open: the
// server answers it at once and the dialogs close behind it, each by its own
// close action and in the order the close-all names them, the firmware
// dialogs and the package file panel among them.
#include "Dismora/core/CommandLineBridge.h"
#include "Dismora/firmware_service/FirmwareUpdatePopUp.h"
#include "Dismora/firmware_ui/FirmwareHistoryPopUp.h"
#include "Dismora/firmware_ui/FirmwareUpdateWindow.h"
#include "Dismora/firmware_ui/tests/FirmwareUiFixture.h"
#include "Dismora/ipc/IPCServerEngine.h"
#include "Dismora/ipc/IPCxTCPServer.h"
#include "Dismora/presets_ui/AlertWindowController.h"
#include "Dismora/presets_ui/ApplicationListWindow.h"
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"
#include "Dismora/presets_ui/MyApplicationPresetController.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/settings_ui/SettingsController.h"
#include "Dismora/settings_ui/TutorialViewController.h"

#include <QFileDialog>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

namespace fwuitest {
namespace {

// One dialog of the application: how the user opens it, where it shows.
struct Dialog {
    const char* name;
    std::function<void()> open;
    std::function<QWidget*()> window;  // null while it is not there
};

// The first hide of each watched window, in the order they happen.
class HideOrder : public QObject {
public:
    void watch(QWidget* w, const char* name)
    {
        m_names[w] = name;
        w->installEventFilter(this);
    }
    QStringList order;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && m_names.contains(watched) && !order.contains(m_names.value(watched)))
            order.append(m_names.value(watched));
        return false;
    }

private:
    QHash<QObject*, QString> m_names;
};

class CloseAllDialogs : public FirmwareUiFixture {
protected:
    void SetUp() override
    {
        FirmwareUiFixture::SetUp();
        tree.setEnv("DMR_CLI_PORT", "0");
        launch({MonitorSpec{}});
        mainWindow().window()->show();
        ASSERT_NE(IPCServerEngine::sharedInstance().server(), nullptr);
        client.connectToHost(QHostAddress::LocalHost, IPCServerEngine::sharedInstance().server()->serverPort());
        ASSERT_TRUE(spinUntil([this] { return client.state() == QAbstractSocket::ConnectedState; }));
    }
    void TearDown() override
    {
        client.abort();
        FirmwareUiFixture::TearDown();
    }

    // Whether the ping is answered; a dialog that opened may have told the
    // client of its own (the firmware dialog reports its results there).
    bool ping()
    {
        client.write(R"({"commandValue":"ping"})");
        return spinUntil([this] {
            while (client.canReadLine()) {
                if (client.readLine().trimmed() == R"({"MESSAGE":"JSON_KEY_PING_RESPONSE"})")
                    return true;
            }
            return false;
        });
    }

    ScreenSplitViewController* splitPage() const { return mainWindow().screenSplitPage(); }
    MyApplicationPresetController* presetPage() const { return mainWindow().readMyApplicationPresetController(); }

    // In the order the close-all takes them.
    std::vector<Dialog> dialogs()
    {
        return {
            {"firmware update offer", [this] { delegate->showMonitorUpdatePopUp(); },
             [this] { return static_cast<QWidget*>(delegate->readFirmwareUpdateObject()); }},
            {"firmware update dialog",
             [] { FirmwareUpdatePopUp::sharedFWUpdateWindowController().showLatestSoftwareInstalledMsg(); },
             [] { return static_cast<QWidget*>(&FirmwareUpdateWindow::shared()); }},
            {"firmware history", [] { FirmwareHistoryPopUp::sharedWindowController().showHistoryWindow(); },
             [] { return FirmwareHistoryPopUp::sharedWindowController().window(); }},
            {"application positions", [this] { splitPage()->ApplicationPositionWindow(); },
             [this] { return static_cast<QWidget*>(splitPage()->readAppPositionWindowController()); }},
            {"application position warning", [this] { splitPage()->showApplicationPositionAlertWindow(); },
             [this] { return static_cast<QWidget*>(splitPage()->readApplicationPositionAlertWindow()); }},
            {"application list", [this] { presetPage()->onEditButtonClicked(); },
             [this] { return static_cast<QWidget*>(presetPage()->readApplicationListWindow()); }},
            {"settings", [] { mainWindow().readNavigationViewController()->openSettingsWindow(); },
             [] { return static_cast<QWidget*>(mainWindow().readNavigationViewController()->readSettingsController()); }},
            {"package file panel", [this] { delegate->openFirmwareFileBrowser(); },
             [this] { return static_cast<QWidget*>(delegate->readOpenPanel()); }},
        };
    }
    static bool shown(const Dialog& d)
    {
        QWidget* w = d.window();
        return w && w->isVisible();
    }

    QTcpSocket client;
};

TEST_F(CloseAllDialogs, EachOpenDialogIsClosedBehindTheAnsweredRequest)
{
    const std::vector<Dialog> all = dialogs();
    ASSERT_EQ(all.size(), 8u);
    for (const Dialog& d : all) {
        SCOPED_TRACE(d.name);
        d.open();
        const bool shownNow = shown(d);
        EXPECT_TRUE(shownNow);
        if (!shownNow)
            continue;
        EXPECT_TRUE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(false));
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown(d)) << "only looked at";
        EXPECT_TRUE(ping());
        EXPECT_TRUE(spinUntil([&d] { return !shown(d); }));
        EXPECT_FALSE(greyed());
        EXPECT_FALSE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(true));
    }
}

TEST_F(CloseAllDialogs, OpenDialogsCloseInTheCloseAllsOrder)
{
    const std::vector<Dialog> all = dialogs();
    HideOrder hides;
    QStringList names;
    // Opened last to first, so that no dialog's order of opening helps.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        it->open();
        const bool shownNow = shown(*it);
        EXPECT_TRUE(shownNow) << it->name;
        if (!shownNow)
            continue;
        hides.watch(it->window(), it->name);
    }
    for (const Dialog& d : all)
        names.append(QString::fromLatin1(d.name));
    EXPECT_TRUE(ping());
    EXPECT_TRUE(spinUntil([&all] { return std::none_of(all.begin(), all.end(), shown); }));
    EXPECT_EQ(hides.order, names);
    EXPECT_FALSE(greyed());
}

// How a quit reaches the application: the signal's way (SIGTERM, SIGINT,
// SIGHUP at the session's end) or the command line's exit.
struct QuitRoad {
    const char* name;
    bool commandLine;
};

TEST_F(CloseAllDialogs, AQuitEndsTheRunWhateverDialogIsOpen)
{
    std::vector<Dialog> all = dialogs();
    all.push_back({"tutorial", [] { mainWindow().readNavigationViewController()->onHelpManualButtonClicked(); },
                   [] { return static_cast<QWidget*>(mainWindow().readNavigationViewController()->tutorialViewController()); }});
    const QuitRoad roads[] = {{"signal", false}, {"command line exit", true}};
    int runs = 0;
    for (const QuitRoad& road : roads) {
        for (const Dialog& d : all) {
            SCOPED_TRACE(std::string(road.name) + ", " + d.name);
            ++runs;
            mainWindow().window()->show();
            d.open();
            ASSERT_TRUE(shown(d));
            QTimer::singleShot(0, [this, &road] {
                if (road.commandLine)
                    client.write(R"({"commandValue":"exit"})");
                else
                    delegate->requestQuitFromSignal();
            });
            // Real time, bounded: a quit that is refused leaves the loop
            // running until this ends it with a failure.
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            watchdog.start(20000);
            EXPECT_EQ(QCoreApplication::exec(), 0);
            EXPECT_FALSE(shown(d));
            EXPECT_FALSE(mainWindow().window()->isVisible());
            // The process would end here; this one goes on with the next
            // case, with the shared dialog as its window's closing leaves it.
            FirmwareUpdatePopUp::sharedFWUpdateWindowController().windowClosed();
            if (road.commandLine) {
                EXPECT_TRUE(spinUntil([this] {
                    return client.canReadLine()
                           && client.readLine().trimmed() == R"({"MESSAGE":"Dismora process terminated."})";
                }));
            }
        }
    }
    EXPECT_EQ(runs, 18);
}

TEST_F(CloseAllDialogs, DuringAnUpdateExitIsRefusedAndASignalQuitsOnceItHasEnded)
{
    delegate->updateFWUpdateInProgress(true);
    client.write(R"({"commandValue":"exit"})");
    EXPECT_TRUE(spinUntil([this] {
        return client.canReadLine()
               && client.readLine().trimmed() == R"({"MESSAGE":"MESSAGE_FW_UPDATE_IN_PROGRESS","STATUS":"ERROR"})";
    }));
    // The signal waits for the update; once it has ended, the quit goes on.
    bool heldWhileUpdating = false;
    QTimer::singleShot(0, [this, &heldWhileUpdating] {
        delegate->requestQuitFromSignal();
        QTimer::singleShot(0, [this, &heldWhileUpdating] {
            heldWhileUpdating = mainWindow().window()->isVisible();
            delegate->updateFWUpdateInProgress(false);
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(heldWhileUpdating);
    EXPECT_FALSE(mainWindow().window()->isVisible());
}

}  // namespace
}  // namespace fwuitest
