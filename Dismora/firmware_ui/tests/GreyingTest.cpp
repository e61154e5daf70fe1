// The main window greyed around popups: the overlay and where it and the
// firmware offer sit, the overlay kept while another popup is still up, the
// status-bar items each kind of popup switches, and the window's own buttons.
#include "Dismora/firmware_ui/tests/DialogFixture.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/NavigationViewController.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace fwuitest {
namespace {

class Greying : public DialogFixture {
protected:
    QWidget* popup()
    {
        auto* w = new QWidget(mainWindow().window(), Qt::Tool | Qt::FramelessWindowHint);
        w->resize(200, 100);
        w->show();
        return w;
    }
    QAction* exitItem() const { return delegate->statusMenu()->exitItem(); }
    QAction* openItem() const { return delegate->statusMenu()->openItem(); }
};

TEST_F(Greying, PlacementsFollowTheMainWindow)
{
    // Frames in the y-up frame the placements are written in (origin at the
    // bottom left of the screen): each popup centred, 12 points lower; the
    // overlay, inside the main window, over the whole of it.
    struct Case {
        const char* what;
        QRect main;
        QSize popup;
        QPoint origin;
    } cases[] = {
        {"overlay", {100, 100, 900, 600}, {900, 600}, {0, 0}},
        {"offer", {100, 100, 900, 600}, {300, 200}, {400, 288}},
        {"dialog", {0, 50, 1000, 700}, {556, 250}, {222, 263}},
        {"overlay", {0, 50, 1000, 700}, {1000, 700}, {0, 0}},
    };
    // No smaller than its content needs: the layout holds it there once the
    // overlay has been shown inside it.
    QWidget* main = mainWindow().window();
    for (const Case& c : cases) {
        main->setGeometry(fromBottomLeft(c.main.x(), c.main.y(), c.main.width(), c.main.height()));
        EXPECT_EQ(main->size(), c.main.size()) << c.what;
        if (main->size() != c.main.size())
            continue;
        if (QLatin1String(c.what) != QLatin1String("overlay")) {
            const QPoint expected =
                fromBottomLeft(c.origin.x(), c.origin.y(), c.popup.width(), c.popup.height()).topLeft();
            delegate->createFirmwareUpdateObject();
            delegate->readFirmwareUpdateObject()->setFixedSize(c.popup);
            delegate->createFirmwareUpdateObject();
            EXPECT_EQ(delegate->readFirmwareUpdateObject()->pos(), expected) << c.what;
        } else {
            delegate->enableDisbaleUIDuringPopupOpen(false, true);
            EXPECT_EQ(delegate->readBackGroundWindow()->geometry(), QRect(c.origin, c.popup)) << c.what;
            EXPECT_EQ(delegate->readBackGroundWindow()->geometry(), main->rect()) << c.what;
            delegate->enableDisbaleUIDuringPopupOpen(true, true);
        }
    }
}

TEST_F(Greying, TheOverlayStaysWhileAnotherPopupIsUp)
{
    delegate->enableDisbaleUIDuringPopupOpen(false, true);
    SettingUIBackGroundWindows* overlay = delegate->readBackGroundWindow();
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    // A second greying call reuses the overlay.
    delegate->enableDisbaleUIDuringPopupOpen(false, true);
    EXPECT_EQ(delegate->readBackGroundWindow(), overlay);
    EXPECT_FALSE(mainWindow().monitorButton(0)->isEnabled());
    EXPECT_FALSE(mainWindow().readWindowButtonsEnabled());
    EXPECT_FALSE(mainWindow().window()->close());
    // The top bar lies under it as well.
    const QWidget* bar = mainWindow().readNavigationViewController();
    EXPECT_TRUE(overlay->geometry().contains(bar->geometry()));
    shot(mainWindow().window(), "greyed-main-window");

    // Two child windows: the popup that closes and one more.
    QWidget* closing = popup();
    QWidget* other = popup();
    delegate->enableDisbaleUIDuringPopupOpen(true, true);
    EXPECT_EQ(delegate->readBackGroundWindow(), overlay);
    EXPECT_FALSE(mainWindow().monitorButton(0)->isEnabled());
    // The menu and the window's own buttons are switched all the same.
    EXPECT_TRUE(exitItem()->isEnabled());
    EXPECT_TRUE(mainWindow().readWindowButtonsEnabled());

    closing->hide();
    delegate->enableDisbaleUIDuringPopupOpen(true, true);
    EXPECT_FALSE(delegate->readBackGroundWindow());
    EXPECT_TRUE(mainWindow().monitorButton(0)->isEnabled());
    delete closing;
    delete other;
}

TEST_F(Greying, AFirmwarePopupSwitchesEveryMenuItem)
{
    struct Case {
        bool firmware;
        bool exitEnabledWhileGrey;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        delegate->enableDisbaleUIDuringPopupOpen(false, c.firmware);
        EXPECT_EQ(exitItem()->isEnabled(), c.exitEnabledWhileGrey) << c.firmware;
        EXPECT_TRUE(openItem()->isEnabled()) << c.firmware;
        EXPECT_FALSE(delegate->statusMenu()->screenSplitSubmenu()->menuAction()->isEnabled()) << c.firmware;
        delegate->enableDisbaleUIDuringPopupOpen(true, c.firmware);
        EXPECT_TRUE(exitItem()->isEnabled()) << c.firmware;
        EXPECT_TRUE(delegate->statusMenu()->screenSplitSubmenu()->menuAction()->isEnabled()) << c.firmware;
    }
}

}  // namespace
}  // namespace fwuitest
