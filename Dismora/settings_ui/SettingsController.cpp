/*
 * Builds the settings window with its General and Link pages and carries out what their controls
 * ask for. The General switches start from the login items and the property list, and after a
 * click each is redrawn from the state that really holds, not from the click. The Link page opens
 * the help manual, or the home page once its address has passed a check. Closing the window gives
 * the main window its controls back and posts the notification that other windows listen for.
 */
#include "Dismora/settings_ui/SettingsController.h"

#include "Dismora/core/AppDelegate.h"
#include "Dismora/core/AppResources.h"
#include "Dismora/core/AutoStart.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/QVHelpManualWindowController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "shared/PlistFile.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcSettings, "dismora.settings")

namespace {

// The host that isHomePageAddress() accepts. The default address below has to stay on it, or the
// home page button would refuse its own default.
const char* const kHomePageHost = "www.qvelectronics.com";
const char* const kHomePage = "https://www.qvelectronics.com/";

QString text(const char* key)
{
    return LocalizedStrings::localizedString(QString::fromLatin1(key));
}

// One opener shared by the whole process, created on first use and returned by reference so that
// setUrlOpener() can replace it.
SettingsController::UrlOpener& opener()
{
    static SettingsController::UrlOpener open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return open;
}

// Also makes the two action buttons of the Link page, which is why their click handlers clear the
// checked state.
CustomImageButton* tabButton(const QString& title, QWidget* parent)
{
    auto* button = new CustomImageButton(parent);
    button->setText(title);
    button->setMinimumSize(120, 30);
    button->cornerRadius = 6;
    button->setLookColours(QColor(60, 60, 66), QColor(90, 90, 96), QColor(200, 200, 204), QColor(255, 255, 255),
                           QColor(150, 150, 150));
    return button;
}

QLabel* heading(const char* key, QWidget* parent)
{
    auto* label = new QLabel(text(key), parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* info(const char* key, QWidget* parent)
{
    auto* label = new QLabel(text(key), parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

void SettingsController::setUrlOpener(UrlOpener open)
{
    // An empty function brings back the desktop's own opener, so opener() can be called without a
    // test for null.
    opener() = open ? std::move(open) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QUrl SettingsController::homePage(const QString& plist)
{
    const QString stored = PlistFile::valueForKey(plist, QStringLiteral("HomePageURL")).toString();
    // A missing or empty setting gives the built-in address. Strict parsing turns a malformed one
    // into an invalid QUrl, which isHomePageAddress() then refuses instead of opening a repaired
    // guess.
    return QUrl(stored.isEmpty() ? QString::fromLatin1(kHomePage) : stored, QUrl::StrictMode);
}

// The stored address comes from an editable file, so it must match in every part. The host has to
// be equal as a whole, ignoring case; a longer name that merely contains it fails. User
// information is refused because text before an "@" can pass for a host. Qt gives port -1 when
// none is written, so no port and an explicit 443 pass, while 8443 does not.
bool SettingsController::isHomePageAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && url.host().compare(QLatin1String(kHomePageHost), Qt::CaseInsensitive) == 0
        && (url.port() == -1 || url.port() == 443);
}

SettingsController::SettingsController(QWidget* parent) : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("SettingsController"));
    setAccessibleName(text("Settings"));
    setWindowTitle(text("SettingHeader"));
    resize(560, 360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(this);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("background: #2a2a2a; color: white;"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->addWidget(new QLabel(text("SettingHeader"), bar), 1);
    m_pBtnClose = CustomImageButton::closeButton(this, bar);
    m_pBtnClose->setAccessibleName(QStringLiteral("%1 %2").arg(text("Settings"), text("close")));
    barLayout->addWidget(m_pBtnClose);
    layout->addWidget(bar);
    auto* tabsRow = new QHBoxLayout;
    m_pSettingsGeneralBtn = tabButton(text("SETTING_GENERAL_HEADER_LOC_REF"), this);
    m_pSettingsLinkBtn = tabButton(text("SETTING_LINK_HEADER_LOC_REF"), this);
    tabsRow->addWidget(m_pSettingsGeneralBtn);
    tabsRow->addWidget(m_pSettingsLinkBtn);
    tabsRow->addStretch();
    layout->addLayout(tabsRow);
    m_tabs = new QStackedWidget(this);
    // Both pages, both tab buttons and the stack must exist before displaySettingsView() runs at
    // the end of the constructor, as it touches them all.
    m_pViewSettingsGeneral = buildGeneral();
    m_pViewSettingsLink = buildLink();
    m_tabs->addWidget(m_pViewSettingsGeneral);
    m_tabs->addWidget(m_pViewSettingsLink);
    layout->addWidget(m_tabs, 1);

    connect(m_pSettingsGeneralBtn, &QAbstractButton::clicked, this, [this] { displaySettingsView(1); });
    connect(m_pSettingsLinkBtn, &QAbstractButton::clicked, this, [this] { displaySettingsView(2); });
    connect(m_pBtnClose, &QAbstractButton::clicked, this, [this] { onCloseButtonClick(); });
    displaySettingsView(1);
}

SettingsController::~SettingsController()
{
    // Covers a window destroyed without a close event, which would otherwise leave the main
    // window's controls disabled.
    removeModalProperty();
}

// Empty when there is no application delegate.
QString SettingsController::plistPath() const
{
    return AppDelegate::sharedInstance() ? AppDelegate::sharedInstance()->m_cObjDMR_Plist_Path : QString();
}

QWidget* SettingsController::buildGeneral()
{
    auto* view = new QWidget(this);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("background: white;"));
    auto* grid = new QGridLayout(view);
    m_pBtnAutoStart = new CustomSwitchButton(view);
    m_pBtnAutoUpdate = new CustomSwitchButton(view);
    grid->addWidget(heading("SETTINGS_GENERAL_AUTO_START_HEADING_LOC_REF", view), 0, 0);
    grid->addWidget(m_pBtnAutoStart, 0, 1, Qt::AlignRight);
    grid->addWidget(info("SETTINGS_GENERAL_AUTO_START_INFO_LOC_REF", view), 1, 0, 1, 2);
    grid->addWidget(heading("SETTINGS_GENERAL_AUTO_UPDATE_HEADIN_LOC_REF", view), 2, 0);
    grid->addWidget(m_pBtnAutoUpdate, 2, 1, Qt::AlignRight);
    grid->addWidget(info("SETTINGS_GENERAL_AUTO_UPDATE_INFO_LOC_REF", view), 3, 0, 1, 2);
    grid->addWidget(heading("APPLICATION_VERSION_INFO_HEADER_LOC_REF", view), 4, 0);
    grid->addWidget(new QLabel(QStringLiteral("%1 %2").arg(text("APPLICATION_VERSION_INFO_PART1_LOC_REF"),
                                                           AppResources::applicationVersion()),
                               view),
                    5, 0, 1, 2);
    grid->addWidget(info("APPLICATION_VERSION_INFO_PART2_LOC_REF", view), 6, 0, 1, 2);
    // The empty row below the content takes the spare height, so the rows above stay together at
    // the top.
    grid->setRowStretch(7, 1);

    showSwitch(m_pBtnAutoStart, "SETTINGS_GENERAL_AUTO_START_HEADING_LOC_REF", AutoStart::isLoginItemExists());
    // The update check takes a missing setting as on; the switch says the same.
    const QVariant stored = PlistFile::valueForKey(plistPath(), QStringLiteral("AutoUpdate"), QMetaType::Bool);
    // Holds the last value known to be stored. onAutoUpdateClick() goes back to it when a write
    // fails.
    m_bIsAutoUpdateOn = stored.isValid() ? stored.toBool() : true;
    showSwitch(m_pBtnAutoUpdate, "SETTINGS_GENERAL_AUTO_UPDATE_HEADIN_LOC_REF", m_bIsAutoUpdateOn);
    connect(m_pBtnAutoStart, &QAbstractButton::clicked, this, [this] { onAutoStartClick(); });
    connect(m_pBtnAutoUpdate, &QAbstractButton::clicked, this, [this] { onAutoUpdateClick(); });
    return view;
}

QWidget* SettingsController::buildLink()
{
    auto* view = new QWidget(this);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("background: white;"));
    auto* grid = new QGridLayout(view);
    m_pBtnHelpManual = tabButton(text("SETTINGS_LINK_BTN_HELPMANUAL_LOC_REF"), view);
    m_pBtnHomepage = tabButton(text("SETTINGS_LINK_BTN_HOMEPAGE_LOC_REF"), view);
    m_pBtnHelpManual->setAccessibleName(text("Help, Run button to open New web browser window"));
    m_pBtnHomepage->setAccessibleName(
        text("Home Page, Go to QV electronics. Run button to open New web browser window"));
    grid->addWidget(heading("SETTINGS_LINK_HELPPAGE_HEADING_LOC_REF", view), 0, 0);
    grid->addWidget(m_pBtnHelpManual, 0, 1, Qt::AlignRight);
    grid->addWidget(info("SETTINGS_LINK_HELPPAGE_INFO_LOC_REF", view), 1, 0, 1, 2);
    grid->addWidget(heading("SETTINGS_LINK_HOMEPAGE_HEADING_LOC_REF", view), 2, 0);
    grid->addWidget(m_pBtnHomepage, 2, 1, Qt::AlignRight);
    grid->addWidget(info("SETTINGS_LINK_HOMEPAGE_INFO_LOC_REF", view), 3, 0, 1, 2);
    grid->setRowStretch(4, 1);
    connect(m_pBtnHelpManual, &QAbstractButton::clicked, this, [this] { onHelpManualButtonClick(); });
    connect(m_pBtnHomepage, &QAbstractButton::clicked, this, [this] { onHomepageButtonClick(); });
    return view;
}

QWidget* SettingsController::currentTab() const
{
    return m_tabs->currentWidget();
}

// Tab 2 is Link; 1 shows General, and so does 0. Other numbers are ignored and leave the current
// page in place.
void SettingsController::displaySettingsView(int tab)
{
    if (tab < 0 || tab > 2)
        return;
    m_isGeneral = tab != 2;
    // The two buttons are set as opposites here, so a click on the tab already shown leaves it
    // checked.
    m_pSettingsGeneralBtn->setChecked(m_isGeneral);
    m_pSettingsGeneralBtn->textSelectedColor = Qt::black;
    m_pSettingsLinkBtn->setChecked(!m_isGeneral);
    m_pSettingsLinkBtn->textSelectedColor = Qt::black;
    m_tabs->setCurrentWidget(m_isGeneral ? m_pViewSettingsGeneral : m_pViewSettingsLink);
    m_pSettingsGeneralBtn->setAccessibleName(m_pSettingsGeneralBtn->text());
    m_pSettingsLinkBtn->setAccessibleName(m_pSettingsLinkBtn->text());
}

// The accessible name carries the state as well as the heading, so a switch has to be changed
// through here or a screen reader would announce the old state. setChecked() does not emit
// clicked(), so the click handlers are not entered again.
void SettingsController::showSwitch(CustomSwitchButton* toggle, const char* headingKey, bool on)
{
    toggle->setChecked(on);
    toggle->setAccessibleName(QStringLiteral("%1 %2").arg(text(headingKey), text(on ? "On" : "Off")));
}

void SettingsController::onAutoStartClick()
{
    // Qt has already flipped the switch when clicked() arrives, so this is the state the user
    // wants, not the one before.
    const bool on = m_pBtnAutoStart->isChecked();
    AutoStart::onAutoStartToggleButtonPressed(on);
    // The login items are the truth: a change that did not take shows the
    // state that is really there.
    const bool now = AutoStart::isLoginItemExists();
    if (now != on)
        qCWarning(lcSettings, "start at login could not be turned %s", on ? "on" : "off");
    // If the user asks for on and no login item exists afterwards, the switch drops back to off.
    showSwitch(m_pBtnAutoStart, "SETTINGS_GENERAL_AUTO_START_HEADING_LOC_REF", now);
}

void SettingsController::onAutoUpdateClick()
{
    const bool on = m_pBtnAutoUpdate->isChecked();
    // The member changes only after the file has been written. If the setting was on, the user
    // turns it off and the write fails, the member stays true and the switch returns to on.
    if (PlistFile::createFileAtPath(plistPath(), on, QStringLiteral("AutoUpdate"))) {
        m_bIsAutoUpdateOn = on;
    } else {
        qCWarning(lcSettings, "the automatic-update setting could not be stored");
    }
    showSwitch(m_pBtnAutoUpdate, "SETTINGS_GENERAL_AUTO_UPDATE_HEADIN_LOC_REF", m_bIsAutoUpdateOn);
}

void SettingsController::onHomepageButtonClick()
{
    // Clears the checked look a click can leave, since this button starts an action and does not
    // select a page.
    m_pBtnHomepage->setChecked(false);
    // Read again at each click, so a changed setting counts without reopening the window.
    const QUrl url = homePage(plistPath());
    if (!isHomePageAddress(url)) {
        qCWarning(lcSettings, "the home page setting is not an https address of the maker; not opened");
        return;
    }
    opener()(url);
}

void SettingsController::onHelpManualButtonClick()
{
    m_pBtnHelpManual->setChecked(false);
    // The first use creates the manual's window; later clicks bring the same one back.
    QVHelpManualWindowController::sharedInstance().showHelpManualWindow();
}

void SettingsController::onCloseButtonClick()
{
    m_pBtnClose->setChecked(false);
    // Goes through closeEvent(), so the button and the window manager's close end in the same
    // steps.
    close();
}

void SettingsController::closeEvent(QCloseEvent* event)
{
    // The main window is handed back before the notification goes out, so observers are called
    // with the settings state already ended. The help manual is one of them and hides itself.
    removeModalProperty();
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"));
    QWidget::closeEvent(event);
}

// Runs from both closeEvent() and the destructor, so twice for a window that is closed and then
// destroyed; the call below has to stand being repeated.
void SettingsController::removeModalProperty()
{
    DMRMainWindowController::sharedDMRMainWindowController().enableDisbaleControlDuringSettingUI(false);
}
