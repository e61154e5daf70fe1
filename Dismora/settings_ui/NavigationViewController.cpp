/*
 * Builds the bar at the top of the main window and runs the two things opened from it, the
 * tutorial overlay and the settings window. Opening settings greys the main window, disables the
 * bar and refuses the main window's close; the tutorial is simply laid over the window. Both are
 * closed by events from the notification centre, whose handlers delete the object and reset its
 * pointer so that the next click builds a new one. An event filter on the main window ties this
 * together by resizing the tutorial and blocking the close.
 */
#include "Dismora/settings_ui/NavigationViewController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/SettingsController.h"
#include "Dismora/settings_ui/TutorialPictures.h"
#include "Dismora/settings_ui/TutorialViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

NavigationViewController::NavigationViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("NavigationView"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    m_titleView = new QLabel(LocalizedStrings::localizedString(QStringLiteral("DISMORA_LOC_REF")), this);
    m_titleView->setObjectName(QStringLiteral("title"));
    // The window's title is where the keyboard loop comes back to after a page.
    m_titleView->setFocusPolicy(Qt::TabFocus);
    m_titleView->setAccessibleName(m_titleView->text());
    layout->addWidget(m_titleView);
    layout->addStretch(1);
    const QString topMenu = LocalizedStrings::localizedString(QStringLiteral("Top Menu"));
    // Each call appends to the layout, so the order of the calls is the order on screen. The
    // accessible name gets the menu's name in front, as in "Top Menu Settings".
    auto make = [this, layout, &topMenu](const char* key) {
        const QString name = LocalizedStrings::localizedString(QString::fromLatin1(key));
        auto* button = new QPushButton(name, this);
        button->setAccessibleName(QStringLiteral("%1 %2").arg(topMenu, name));
        layout->addWidget(button);
        return button;
    };
    m_playButtonPtr = make("Tutorial");
    m_settingsButtonPtr = make("Settings");
    connect(m_playButtonPtr, &QPushButton::clicked, this, &NavigationViewController::onHelpManualButtonClicked);
    connect(m_settingsButtonPtr, &QPushButton::clicked, this, &NavigationViewController::onSettingButtonClicked);
    // Made without the helper, as it has no click handler of its own: it opens the menu given to
    // setStatusMenu and stays hidden until there is one.
    m_menuButtonPtr = new QPushButton(LocalizedStrings::localizedString(QStringLiteral("Menu")), this);
    m_menuButtonPtr->setVisible(false);
    layout->addWidget(m_menuButtonPtr);

    LocalNotificationCenter& centre = LocalNotificationCenter::defaultCenter();
    centre.observe(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"), this,
                   [this](const QVariantMap&) { onSettingsDialogClose(); });
    centre.observe(QStringLiteral("TUTORIAL_DIALOG_CLOSE_EVENT"), this,
                   [this](const QVariantMap&) { onTutorialUIClose(); });
}

NavigationViewController::~NavigationViewController()
{
    // The handlers capture this, so they have to be gone before the object is.
    LocalNotificationCenter::defaultCenter().removeObservers(this);
}

// Passing null takes the menu away and hides the button again.
void NavigationViewController::setStatusMenu(QMenu* menu)
{
    m_menuButtonPtr->setMenu(menu);
    m_menuButtonPtr->setVisible(menu != nullptr);
}

SettingsController* NavigationViewController::readSettingsController() const
{
    return m_pSettingsController;
}

TutorialViewController* NavigationViewController::tutorialViewController() const
{
    return m_cObjTutorialViewController;
}

// A tutorial that is still open is reused and only laid over the window again, so its pictures are
// not drawn a second time.
void NavigationViewController::onHelpManualButtonClicked()
{
    if (!m_cObjTutorialViewController) {
        // Drawn before the tutorial covers the window it pictures.
        const DMRMainWindowController& main = DMRMainWindowController::sharedDMRMainWindowController();
        m_cObjTutorialViewController = new TutorialViewController(
            {TutorialPictures::render(main, 1).image, TutorialPictures::render(main, 2).image,
             TutorialPictures::render(main, 3).image},
            window());
    }
    coverMainWindow(m_cObjTutorialViewController);
}

void NavigationViewController::onTutorialUIClose()
{
    if (!m_cObjTutorialViewController)
        return;
    m_cObjTutorialViewController->hide();
    // The close arrives from the tutorial's own button handler.
    m_cObjTutorialViewController->deleteLater();
    // Reset at once, although the object lives until the event loop deletes it, so that neither a
    // resize nor a new click touches the old overlay.
    m_cObjTutorialViewController = nullptr;
}

void NavigationViewController::onSettingButtonClicked()
{
    openSettingsWindow();
}

// The main window is greyed before the settings window is created and placed, and the settings
// window is raised last so that it ends up above the grey. onSettingsDialogClose is the
// counterpart.
void NavigationViewController::openSettingsWindow()
{
    QWidget* main = window();
    enableDisbaleMainWindowUI(false);
    showGrayWindow();
    if (!m_pSettingsController)
        m_pSettingsController = new SettingsController(main);
    // Centres the settings window on the main one: with the main window at x 100 and 1000 wide, a
    // 600 wide settings window goes to 100 + 500 - 300 = 300.
    const QRect frame = main->geometry();
    const QSize size = m_pSettingsController->size();
    // Placed by the inner rectangles, since the frames are only known once shown.
    m_pSettingsController->setGeometry(frame.x() + frame.width() / 2 - size.width() / 2,
                                       frame.y() + frame.height() / 2 - size.height() / 2, size.width(),
                                       size.height());
    DMRMainWindowController::sharedDMRMainWindowController().enableDisbaleControlDuringSettingUI(true);
    // Out of use under the grey, and looking it.
    enableButtons(false);
    m_pSettingsController->show();
    m_pSettingsController->raise();
    m_pSettingsController->activateWindow();
}

// The grey window is made on first use and afterwards only hidden and covered again. Installing
// the same event filter repeatedly is harmless, since Qt keeps one entry per filter object.
void NavigationViewController::showGrayWindow()
{
    if (!m_grayWindow)
        m_grayWindow = new SettingUIBackGroundWindows(window());
    // Where the main window's close is refused while it is grey.
    window()->installEventFilter(this);
    m_grayWindow->cover();
}

void NavigationViewController::closeGrayWindow()
{
    if (m_grayWindow)
        m_grayWindow->hide();
}

// The event may arrive when no settings window is visible; then only the grey window is hidden and
// the buttons keep their state.
void NavigationViewController::onSettingsDialogClose()
{
    if (m_pSettingsController && m_pSettingsController->isVisible()) {
        enableDisbaleMainWindowUI(true);
        m_pSettingsController->hide();
        // The close arrives from inside the settings window's close event.
        m_pSettingsController->deleteLater();
        m_pSettingsController = nullptr;
        // Unless another popup greys the main window still.
        const AppDelegate* delegate = AppDelegate::sharedInstance();
        // Without a delegate there is no other grey window to respect, and the buttons come back.
        const QWidget* otherGrey = delegate ? delegate->readBackGroundWindow() : nullptr;
        if (!otherGrey || !otherGrey->isVisible())
            enableButtons(true);
    }
    closeGrayWindow();
}

// Disabling remembers the window's opacity and enabling puts it back, so an enabling call should
// follow a disabling one. The greyed flag set at the end is what eventFilter reads to refuse a
// close.
void NavigationViewController::enableDisbaleMainWindowUI(bool enable)
{
    if (AppDelegate* delegate = AppDelegate::sharedInstance())
        delegate->enableDisableMenuItem(enable);
    QWidget* main = window();
    if (enable) {
        main->setWindowOpacity(m_fCurrentTransparencyVal);
    } else {
        m_fCurrentTransparencyVal = main->windowOpacity();
    }
    m_mainWindowGreyed = !enable;
}

void NavigationViewController::coverMainWindow(QWidget* overlay)
{
    QWidget* main = window();
    main->installEventFilter(this);
    // rect() starts at 0, 0, which suits an overlay that is a child of the window; geometry()
    // would shift it by the window's screen position.
    overlay->setGeometry(main->rect());
    overlay->raise();
    overlay->show();
}

// Resizing is only observed, and returning false lets the window handle it as usual. A close while
// greyed is the one event swallowed: ignore() refuses the close and true keeps it from reaching
// the window.
bool NavigationViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window())
        return false;
    if (event->type() == QEvent::Resize) {
        const QRect area = window()->rect();
        if (m_cObjTutorialViewController)
            m_cObjTutorialViewController->setGeometry(area);
    } else if (event->type() == QEvent::Close && m_mainWindowGreyed) {
        // The main window's close button is out of use while it is greyed.
        event->ignore();
        return true;
    }
    return false;
}

void NavigationViewController::enableButtons(bool enable)
{
    for (QPushButton* b : {m_playButtonPtr, m_settingsButtonPtr, m_menuButtonPtr})
        b->setEnabled(enable);
}

QWidget* NavigationViewController::titleView() const
{
    return m_titleView;
}

QWidget* NavigationViewController::firstView() const
{
    return m_playButtonPtr;
}

// The settings button counts as the last view even while the menu button is shown after it.
QWidget* NavigationViewController::lastView() const
{
    return m_settingsButtonPtr;
}
