// The settings window, the tutorial and the help manual, and the pages'
// font rules.
#include "Dismora/core/AutoStart.h"
#include "Dismora/core/LocalNotificationCenter.h"
#include "Dismora/settings_ui/PageFonts.h"
#include "Dismora/settings_ui/QVHelpManualWindowController.h"
#include "Dismora/settings_ui/SettingsController.h"
#include "Dismora/settings_ui/TutorialViewController.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/tests/AppFixture.h"
#include "shared/PlistFile.h"
#include "testsupport/Screenshots.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <array>

#include <sys/stat.h>

namespace {

using PageFonts::Face;
using PageFonts::Script;

// The language code decides the script by its leading part, whatever its case or region, and codes
// other than zh and ja in the table end up as Other. The script and a role together then give a
// font spec, which is checked against literal rows.
TEST(PageFontsTest, LanguagesPickTheirFaces)
{
    const std::pair<const char*, Script> scripts[] = {{"zh", Script::Chinese}, {"ZH", Script::Chinese},
                                                      {"zh-Hant-TW", Script::Chinese}, {"ja-JP", Script::Japanese},
                                                      {"en-US", Script::Other}, {"de", Script::Other}};
    for (const auto& c : scripts)
        EXPECT_EQ(PageFonts::scriptFor(QString::fromLatin1(c.first)), c.second) << c.first;

    using R = PageFonts::PictureRole;
    struct Case {
        Script script;
        R role;
        PageFonts::Spec spec;
    };
    // The role matters within one script. For Chinese, Info and PictureModeLabel share a spec,
    // Heading differs only in the flag, and FirmwareInfo also changes the face. For Other, Info
    // and PictureModeLabel use the Text face at 12, while FlashMessage and AutoPivotInfo drop to
    // the Heading face at 11.
    const Case picture[] = {
        {Script::Chinese, R::Info, {Face::System, false, 11}},
        {Script::Chinese, R::PictureModeLabel, {Face::System, false, 11}},
        {Script::Chinese, R::Heading, {Face::System, true, 11}},
        {Script::Chinese, R::FirmwareInfo, {Face::Heading, true, 11}},
        {Script::Japanese, R::Info, {Face::Heading, true, 11}},
        {Script::Other, R::Info, {Face::Text, false, 12}},
        {Script::Other, R::PictureModeLabel, {Face::Text, true, 12}},
        {Script::Other, R::FlashMessage, {Face::Heading, true, 11}},
        {Script::Other, R::AutoPivotInfo, {Face::Heading, true, 11}},
    };
    // The specs are compared through EXPECT_TRUE, so a failure prints only the role's number; the
    // script has to be found from the table.
    for (const Case& c : picture)
        EXPECT_TRUE(PageFonts::pictureFont(c.script, c.role) == c.spec) << static_cast<int>(c.role);
    using G = PageFonts::GameRole;
    // The second pair of parentheses is needed because the preprocessor would split the macro's
    // argument at the commas inside the braces.
    EXPECT_TRUE((PageFonts::gameFont(Script::Chinese, G::Info) == PageFonts::Spec{Face::System, false, 12}));
    EXPECT_TRUE((PageFonts::gameFont(Script::Chinese, G::Label) == PageFonts::Spec{Face::System, true, 12}));
    EXPECT_TRUE((PageFonts::gameFont(Script::Japanese, G::Info) == PageFonts::Spec{Face::Heading, true, 12}));
    EXPECT_TRUE((PageFonts::gameFont(Script::Other, G::Label) == PageFonts::Spec{Face::Text, true, 12}));
    EXPECT_TRUE((PageFonts::gameFont(Script::Other, G::Message) == PageFonts::Spec{Face::Heading, true, 12}));
}

// A language reads the manual of its folder where that holds one, else the
// English one: a language of no row, a row without its manual, the C locale.
TEST(HelpManualTest, EachLanguageFindsItsFolderOrEnglish)
{
    QTemporaryDir resources;
    // German gets no folder here, so the de-DE case below has to fall back to English.
    for (const char* folder :
         {"English", "Portuguese", "Portuguese_Brazil", "Chinese_Simplified", "Chinese_Traditional", "Japanese"}) {
        ASSERT_TRUE(QDir(resources.path()).mkpath(QStringLiteral("Help/%1").arg(QLatin1String(folder))));
        QFile page(resources.filePath(QStringLiteral("Help/%1/Overview.html").arg(QLatin1String(folder))));
        // Opening for writing creates an empty page, and the file closes as it leaves the loop
        // body. The lookup has only the file's presence to go by.
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    // The region decides between the two Portuguese folders: pt-PT gets the European one, while
    // pt-AO goes to the Brazilian one along with pt-BR. For Chinese the script part decides, Hans
    // or Hant.
    const std::pair<const char*, const char*> cases[] = {
        {"en-GB", "English"},
        {"EN", "English"},
        {"EN-GB", "English"},  // equality ignores case, containment does not
        {"pt-PT", "Portuguese"},
        {"pt-AO", "Portuguese_Brazil"},
        {"pt-BR", "Portuguese_Brazil"},
        {"zh-Hans-CN", "Chinese_Simplified"},
        {"zh-Hant", "Chinese_Traditional"},
        {"ja", "Japanese"},
        {"sv-SE", "English"},
        {"de-DE", "English"},  // a row whose manual is not installed
        {"C", "English"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVHelpManualWindowController::manualPath(resources.path(), QString::fromLatin1(c.first)),
                  resources.filePath(QStringLiteral("Help/%1/Overview.html").arg(QLatin1String(c.second))))
            << c.first;
}

TEST(TutorialTest, PagesStepForwardAndBackWithinOneToThree)
{
    // A QPixmap needs a running GUI application, so this comes before the pictures are made.
    ensureQtApp();
    // Each page shows its own picture, fitted to the room the page leaves.
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    // At 900 by 600 the pictures are larger than the 700 by 480 window, so the size checks below
    // pass only if they are scaled down.
    std::array<QPixmap, 3> pictures;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        pictures[i] = QPixmap(900, 600);
        pictures[i].fill(colours[i]);
    }
    TutorialViewController tutorial(pictures);
    tutorial.resize(700, 480);
    // isVisible is true only when the parents are shown too, so the button checks below need the
    // tour on screen first.
    tutorial.show();
    // A row names the action to take, then the state expected after it. The null action in the
    // first row checks the state right after construction. The last flag is the visibility of the
    // third explanation, which shows on page 2 and not on pages 1 or 3.
    struct Step {
        void (TutorialViewController::*action)();
        int page;
        bool back, forward, three;
    };
    const Step steps[] = {
        {nullptr, 1, false, true, false},
        {&TutorialViewController::forwardButtonPressed, 2, true, true, true},
        {&TutorialViewController::forwardButtonPressed, 3, true, false, false},
        {&TutorialViewController::backButtonPressed, 2, true, true, true},
        {&TutorialViewController::backButtonPressed, 1, false, true, false},
    };
    for (const Step& s : steps) {
        if (s.action)
            (tutorial.*s.action)();
        // The page number is static, shared by every tour rather than kept per object.
        EXPECT_EQ(TutorialViewController::currentPage(), s.page);
        EXPECT_EQ(tutorial.backButton()->isVisible(), s.back) << s.page;
        EXPECT_EQ(tutorial.forwardButton()->isVisible(), s.forward) << s.page;
        EXPECT_EQ(tutorial.explanation(3)->isVisible(), s.three) << s.page;
        EXPECT_TRUE(tutorial.picture()->text().isEmpty());
        const QPixmap shown = tutorial.picture()->pixmap();
        EXPECT_LE(shown.width(), tutorial.picture()->width()) << s.page;
        EXPECT_LE(shown.height(), tutorial.picture()->height()) << s.page;
        // The colour at the centre tells which picture is shown. Pages count from 1 and the array
        // from 0, so page 2 must show colours[1], green.
        EXPECT_EQ(shown.toImage().pixelColor(shown.rect().center()), colours[s.page - 1]) << s.page;
    }
    // The steps ended on page 1, so this brings up page 2, where both arrows and the third
    // explanation are in the picture.
    tutorial.forwardButtonPressed();
    EXPECT_TRUE(tutorial.grab().save(dmrtest::screenshotPath(QStringLiteral("Tutorial.png"))));

    QObject context;
    int closed = 0;
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("TUTORIAL_DIALOG_CLOSE_EVENT"), &context,
                                                     [&closed](const QVariantMap&) { ++closed; });
    QTest::mouseClick(tutorial.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    // Closing puts the shared page number at 0, which stands for no open tour.
    EXPECT_EQ(TutorialViewController::currentPage(), 0);
    // Constructing a tour sets the shared number back to 1, so a second tour starts from the
    // beginning.
    TutorialViewController again(pictures);
    EXPECT_EQ(TutorialViewController::currentPage(), 1);
}

// The tour covers the whole window: it takes the keyboard as it shows, and
// Tab and Shift+Tab go round its own controls, never to a covered one.
TEST(TutorialTest, TheKeyboardStaysInTheTour)
{
    ensureQtApp();
    QWidget window;
    window.resize(700, 480);
    auto* covered = new QPushButton(QStringLiteral("covered"), &window);
    window.show();
    // The covered button holds the focus before the tour appears, so the first check below passes
    // only if showing the tour takes the focus away from it.
    covered->setFocus();
    // Empty pictures are enough, since only the focus is tested. The window is the parent and
    // deletes the tour.
    auto* tutorial = new TutorialViewController({QPixmap(), QPixmap(), QPixmap()}, &window);
    tutorial->setGeometry(window.rect());
    tutorial->show();
    EXPECT_TRUE(tutorial->isAncestorOf(window.focusWidget()));
    const Qt::Key keys[] = {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab, Qt::Key_Backtab};
    int pressed = 0;
    for (Qt::Key key : keys) {
        ++pressed;
        // The key goes to whichever control has the focus now, so the presses form one walk: three
        // steps forward, then three back.
        QTest::keyClick(window.focusWidget(), key);
        EXPECT_TRUE(tutorial->isAncestorOf(window.focusWidget())) << "key " << pressed;
    }
    EXPECT_EQ(pressed, 6);
}

// Starts the application on a world of one monitor and gives each test a settings path with no
// file at it, so stored values from the launch don't count.
class SettingsWindowTest : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The order matters: the world must be loaded before the delegate is made and launched,
        // and the path is read from the delegate afterwards.
        loadWorld({dmrtest::MonitorSpec{}});
        makeDelegate();
        launchAndInitialise();
        plist = delegate->m_cObjDMR_Plist_Path;
        QFile::remove(plist);
    }
    void TearDown() override
    {
        // The opener is static and outlives a test, while the one set below captures a local list
        // by reference. Clearing it keeps a later test from calling into a list that is gone.
        SettingsController::setUrlOpener(nullptr);
        AppFixture::TearDown();
    }
    QString plist;
};

TEST_F(SettingsWindowTest, AutomaticUpdateShowsMissingAsOnAndKeepsWhatWasStored)
{
    SettingsController window;
    window.show();
    // The file was removed in SetUp, so there is no AutoUpdate value, and that reads as on.
    EXPECT_TRUE(window.autoUpdateSwitch()->isChecked());
    QTest::mouseClick(window.autoUpdateSwitch(), Qt::LeftButton);
    EXPECT_FALSE(window.autoUpdateSwitch()->isChecked());
    EXPECT_EQ(PlistFile::valueForKey(plist, "AutoUpdate"), QVariant(false));
    EXPECT_TRUE(window.grab().save(dmrtest::screenshotPath(QStringLiteral("Settings-general.png"))));

    // A settings file that cannot be written: the switch returns to the stored state.
    QFile::remove(plist);
    // A folder standing at the file's path makes the write fail. The file has to go first, because
    // a folder can't be made over it.
    ASSERT_TRUE(QDir().mkpath(plist));
    // The switch is off here, so a click that took effect would turn it on; staying off shows that
    // the failed write was noticed.
    QTest::mouseClick(window.autoUpdateSwitch(), Qt::LeftButton);
    EXPECT_FALSE(window.autoUpdateSwitch()->isChecked());
    QDir(plist).removeRecursively();
}

TEST_F(SettingsWindowTest, VersionLineShowsTheBuildsVersion)
{
    SettingsController window;
    const QString line = QStringLiteral("Version " DMR_PROJECT_VERSION);
    // The label is looked for by its text among all descendants, so the test doesn't depend on
    // where the line is placed.
    const QList<QLabel*> labels = window.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&line](const QLabel* l) { return l->text() == line; }))
        << qPrintable(line);
}

TEST_F(SettingsWindowTest, StartAtLoginFollowsTheAutostartFolder)
{
    SettingsController window;
    window.show();
    EXPECT_FALSE(window.autoStartSwitch()->isChecked());
    QTest::mouseClick(window.autoStartSwitch(), Qt::LeftButton);
    EXPECT_TRUE(AutoStart::isLoginItemExists());
    EXPECT_TRUE(window.autoStartSwitch()->isChecked());
    // A second controller, never shown, reads the login item while it is being constructed.
    SettingsController reopened;
    EXPECT_TRUE(reopened.autoStartSwitch()->isChecked());
    QTest::mouseClick(window.autoStartSwitch(), Qt::LeftButton);
    EXPECT_FALSE(AutoStart::isLoginItemExists());

    // An autostart folder that cannot be made: the switch shows what is there.
    const QString dir = AutoStart::autostartDir();
    // The folder exists from the clicks above, so it is removed and a plain file put in its place.
    // The login item then has nowhere to be written.
    QDir(dir).removeRecursively();
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::mouseClick(window.autoStartSwitch(), Qt::LeftButton);
    EXPECT_FALSE(window.autoStartSwitch()->isChecked());
    QFile::remove(dir);
}

TEST_F(SettingsWindowTest, TabsAndTheHomePageLink)
{
    QList<QUrl> opened;
    // Records the address instead of starting a browser, and returns true to report success.
    SettingsController::setUrlOpener([&opened](const QUrl& url) {
        opened.append(url);
        return true;
    });
    SettingsController window;
    window.show();
    // View 3 counts as general, just as view 0 does below.
    window.displaySettingsView(3);
    EXPECT_TRUE(window.isGeneral());
    QTest::mouseClick(window.linkButton(), Qt::LeftButton);
    EXPECT_FALSE(window.isGeneral());
    EXPECT_TRUE(window.linkButton()->isChecked());
    window.displaySettingsView(0);
    EXPECT_TRUE(window.isGeneral());
    window.displaySettingsView(2);
    EXPECT_TRUE(window.grab().save(dmrtest::screenshotPath(QStringLiteral("Settings-link.png"))));

    QTest::mouseClick(window.homePageButton(), Qt::LeftButton);
    // The assertion stops the test before opened[0] is read from an empty list. No address is
    // stored at this point, so this one is the default.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "https");

    // Only the first row may be opened. The others differ from it in the scheme, the host, a user
    // part or a port; the host must match as a whole, so one that merely begins with the right
    // name is refused.
    const std::pair<const char*, bool> addresses[] = {
        {"https://www.qvelectronics.com/support", true}, {"http://www.qvelectronics.com/", false},
        {"https://www.qvelectronics.com.evil.test/", false}, {"https://user@www.qvelectronics.com/", false},
        {"file:///etc/passwd", false}, {"https://www.qvelectronics.com:8443/", false},
    };
    for (const auto& a : addresses) {
        opened.clear();
        const bool written = PlistFile::setValueForKey(plist, QString::fromLatin1(a.first), "HomePageURL");
        EXPECT_TRUE(written);
        // If the write failed, the address of the row before would still be stored, and the check
        // below would judge the wrong one.
        if (!written)
            continue;
        // The stored address is read at the press, so the same window serves every row.
        window.onHomepageButtonClick();
        EXPECT_EQ(opened.size(), a.second ? 1 : 0) << a.first;
        EXPECT_EQ(SettingsController::isHomePageAddress(QUrl(QString::fromLatin1(a.first))), a.second) << a.first;
    }

    // The help manual opens beside the settings window, from the resources.
    QTest::mouseClick(window.helpManualButton(), Qt::LeftButton);
    QVHelpManualWindowController& help = QVHelpManualWindowController::sharedInstance();
    EXPECT_TRUE(help.isVisible());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(help.loadedPath().endsWith("/Overview.html"));
    // The manual is a single shared window, so it is closed here rather than left open for the
    // tests that follow.
    help.closeHelpManualWindow();
    EXPECT_FALSE(help.isVisible());

    QObject context;
    int closed = 0;
    LocalNotificationCenter::defaultCenter().observe(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"), &context,
                                                     [&closed](const QVariantMap&) { ++closed; });
    QTest::mouseClick(window.closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(window.isVisible());
}

// Under the C locale (LANG=C.UTF-8) the shipped English manual shows, in a
// dialog of the main window that goes with the settings window.
TEST_F(SettingsWindowTest, HelpManualShowsEnglishUnderTheCLocale)
{
    // A default-constructed QLocale copies the current default, which is put back at the end
    // because it holds for the whole process.
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    QVHelpManualWindowController& help = QVHelpManualWindowController::sharedInstance();
    help.showHelpManualWindow();
    EXPECT_TRUE(help.loadedPath().endsWith(QStringLiteral("/Help/English/Overview.html")))
        << help.loadedPath().toStdString();
    // The path alone doesn't prove that the page loaded, so its text is checked as well.
    EXPECT_FALSE(help.browser()->toPlainText().trimmed().isEmpty());
    EXPECT_EQ(help.parentWidget(), DMRMainWindowController::sharedDMRMainWindowController().window());
    EXPECT_TRUE(help.grab().save(dmrtest::screenshotPath(QStringLiteral("HelpManual-C-locale.png"))));
    // No settings window exists in this test; posting its close event by hand is enough to hide
    // the manual.
    LocalNotificationCenter::defaultCenter().post(QStringLiteral("SETTINGS_DIALOG_CLOSE_EVENT"));
    EXPECT_FALSE(help.isVisible());
    // Escape closes it as it closes every popup.
    help.showHelpManualWindow();
    help.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    // The key is sent to the browser inside the dialog, so Escape must work from there too.
    QTest::keyClick(help.browser(), Qt::Key_Escape);
    EXPECT_FALSE(help.isVisible());
    QLocale::setDefault(before);
}

TEST_F(SettingsWindowTest, HelpManualStaysInsideItsFolder)
{
    QTemporaryDir resources;
    ASSERT_TRUE(QDir(resources.path()).mkpath("Help/English"));
    // ASSERT_TRUE returns from the function it stands in, so it needs a lambda that returns void,
    // and a failure leaves only the lambda. The file is flushed and closed as the lambda ends.
    auto write = [](const QString& path, const char* html) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(html);
    };
    write(resources.filePath("Help/English/Overview.html"), "<a href='Two.html'>two</a>");
    write(resources.filePath("Help/English/Two.html"), "<p>second</p>");
    // This page really exists two levels above the manual's folder, so the link to it below can't
    // fail merely because there is no file.
    write(resources.filePath("Secret.html"), "<p>secret</p>");
    // Points the resource lookup at the temporary folder, which must happen before the manual is
    // shown and picks its page.
    tree.setEnv("DISMORA_RESOURCE_DIR", resources.path().toUtf8().constData());
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    QVHelpManualWindowController& help = QVHelpManualWindowController::sharedInstance();
    help.showHelpManualWindow();
    // The window is shared with other tests, so this makes sure it has loaded the page from this
    // folder and not kept an earlier one.
    ASSERT_TRUE(help.loadedPath().startsWith(resources.path()));
    const QUrl start = help.browser()->source();
    // Emitting the signal drives the link handler directly, without having to find the link on the
    // page. The unchanged source shows that the handler refused it.
    emit help.browser()->anchorClicked(QUrl("../../Secret.html"));
    EXPECT_EQ(help.browser()->source(), start);
    emit help.browser()->anchorClicked(QUrl("https://example.com/"));
    EXPECT_EQ(help.browser()->source(), start);
    emit help.browser()->anchorClicked(QUrl("Two.html"));
    EXPECT_TRUE(help.browser()->source().toLocalFile().endsWith("Help/English/Two.html"));
    // A page that is no regular file is refused at once instead of blocking the window.
    ASSERT_EQ(::mkfifo(QFile::encodeName(resources.filePath("Help/English/Fifo.html")).constData(), 0600), 0);
    emit help.browser()->anchorClicked(QUrl("Fifo.html"));
    // The text of Two.html must be gone, so a refused page doesn't leave the previous one
    // standing.
    EXPECT_FALSE(help.browser()->toPlainText().contains(QStringLiteral("second")));
    EXPECT_TRUE(help.grab().save(dmrtest::screenshotPath(QStringLiteral("HelpManual.png"))));
    help.closeHelpManualWindow();
    QLocale::setDefault(before);
}

}  // namespace
