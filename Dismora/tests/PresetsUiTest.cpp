// The windows of application presets and positions, the screen-split page,
// the status-bar menu and auto pivot, driven headless over a virtual world,
// with a picture of each window.
#include "Dismora/core/BackgroundWork.h"
#include "Dismora/core/CommandLineBridge.h"
#include "Dismora/core/LocalizedStrings.h"
#include "Dismora/presets_ui/AlertWindowController.h"
#include "Dismora/presets_ui/ApplicationListWindow.h"
#include "Dismora/presets_ui/ApplicationPositionWindowController.h"
#include "Dismora/presets_ui/MonitorSelectionWindowController.h"
#include "Dismora/presets_ui/MyApplicationPresetController.h"
#include "Dismora/presets_ui/QVAutoPivotManager.h"
#include "Dismora/presets_ui/ScreenSplitViewController.h"
#include "Dismora/presets_ui/StatusMenu.h"
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/DMRMainWindowController.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "Dismora/settings_ui/NavigationViewController.h"
#include "Dismora/settings_ui/SettingUIBackGroundWindows.h"
#include "Dismora/settings_ui/controls/CustomImageButton.h"
#include "Dismora/settings_ui/controls/CustomSplitViewButton.h"
#include "Dismora/settings_ui/controls/CustomSwitchButton.h"
#include "Dismora/tests/AppFixture.h"
#include "Dismora/tests/PageTestSupport.h"
#include "shared/PlistFile.h"
#include "platform/workspace/LinuxWorkspace.h"
#include "testsupport/Screenshots.h"
#include "util/Clock.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

using dmrtest::MonitorSpec;

// Custom (11), Photo (32) and the gamer mode (45).
const char* const kModesWithDefaults = "17#$#0#$#128";
// Photo only.
const char* const kModesWithoutDefaults = "16#$#0#$#0";

// Describes count installed applications for the simulated world, from "org.example.App00" named
// "App 00" upwards. storeList() and entry() spell the same identifiers, and the two digits must
// match there for stored entries to be found among the installed ones.
nlohmann::json applications(int count)
{
    nlohmann::json apps = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "org.example.App%02d", i);
        char name[32];
        std::snprintf(name, sizeof name, "App %02d", i);
        apps.push_back({{"bundleIdentifier", id}, {"displayName", name}});
    }
    return apps;
}

// Runs the whole application on a manual clock. A case calls start(), works the windows through
// their real buttons and handlers, then checks three things: the posts, the stored settings in
// plist(), and what the widgets show. Cases in a loop run TearDown and SetUp themselves; the last
// SetUp leaves a live fixture for the framework's own TearDown.
class PresetsUiTest : public dmrtest::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        clock = std::make_unique<dmr::ScopedClock>(manual);
    }
    void TearDown() override
    {
        // The pages live as long as the main window: a dialog a case left
        // open ends as its close button ends it, so the next case opens its own.
        if (delegate) {
            delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(true);
            // Lets closings that were put off to the event loop happen while the delegate still
            // exists.
            QCoreApplication::processEvents();
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The main window outlives the case; the others are only hidden, so that they cannot
            // show up in the next one.
            if (w != window().window())
                w->hide();
        }
        // Comes last, because closing the dialogs above still needs the delegate.
        AppFixture::TearDown();
    }

    DMRMainWindowController& window() { return DMRMainWindowController::sharedDMRMainWindowController(); }
    ApplicationLists& lists() { return window().applicationLists(); }
    // Asked for afresh at each use, since a new delegate comes with each restart.
    QString plist() { return delegate->m_cObjDMR_Plist_Path; }
    QString storage(std::uint32_t id = 1) { return delegate->getStorageID(id); }

    // Loads the world and launches on it. The two steps are separate so that a case can load the
    // world, swap a service, and only then call startLoaded().
    void start(std::vector<MonitorSpec> monitors, const nlohmann::json& apps, const char* modes = kModesWithDefaults)
    {
        loadWorld(monitors, "sdk", apps);
        startLoaded(modes);
    }
    // The application on the world loaded.
    void startLoaded(const char* modes = kModesWithDefaults)
    {
        makeDelegate();
        launchAndInitialise();
        // A fixed place and size, because the alert's position is checked against this window and
        // the pictures should come out alike.
        window().window()->setGeometry(100, 80, 900, 600);
        window().window()->show();
        // Stands in for monitor 1's answer about what it supports. Its mode list decides which
        // picture modes the preset page can offer, so cases choose it through the modes argument.
        window().handleDMRSupportedCommandReceiver({{"MonitorID", 1},
                                                    {"SupportedPictureModeList", QString::fromLatin1(modes)},
                                                    {"SupportedFreeSync", 0x4101},
                                                    {"ExtendedMonitorID", 0x12},
                                                    {"currentBlackStabilizer", 10},
                                                    {"IsDDCCIFailed", 0},
                                                    {"isAutoPivotMonitor", 0}});
        lists().updateInstalledApplications();
        // The first firmware check of a single monitor runs on a thread of its
        // own, and its prescribed waits move the manual clock: a case timing
        // a poller starts once it is over.
        dmrapp::finishRunningWork();
    }
    void advance(std::chrono::milliseconds ms)
    {
        manual->advance(ms);
        QCoreApplication::processEvents();
    }
    // Saves the widget as it looks now. A failure to save is recorded, but the case goes on.
    void shot(QWidget* w, const char* name)
    {
        // Lay out what changed since the last event loop turn, as the screen would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_TRUE(w->grab().save(dmrtest::screenshotPath(QStringLiteral("PresetsUi-%1.png").arg(name))));
    }
    // Runs the event loop so that queued posts arrive, then hands them over and empties the list.
    // A call whose result is dropped discards whatever came before the action of interest.
    QList<QPair<QString, QVariantMap>> takePosts()
    {
        QCoreApplication::processEvents();
        auto out = posted;
        posted.clear();
        return out;
    }
    // One stored entry in the order the settings expect: display name, identifier, picture mode.
    // The checks on stored lists read the same positions, 1 for the identifier and 2 for the mode.
    static QVariantList entry(const char* name, const char* id, int mode)
    {
        return {QString::fromUtf8(name), QString::fromLatin1(id), mode};
    }
    // Adds to the table's selection without clearing it, so rows picked earlier stay selected.
    void selectRows(QListWidget* table, std::initializer_list<int> rows)
    {
        for (int r : rows)
            table->item(r)->setSelected(true);
    }

    std::shared_ptr<dmr::ManualClock> manual = std::make_shared<dmr::ManualClock>();
    std::unique_ptr<dmr::ScopedClock> clock;
};

// ---- The preset page ----

TEST_F(PresetsUiTest, PresetPageFindsStoredEntriesByIdentifier)
{
    // Only App 00 to App 02 are installed, so the stored "Gone" has no row. Row 0 is the default
    // mode, followed by App 01 and App 02: three rows for three stored entries, but not the same
    // three.
    start({MonitorSpec{}}, applications(3));
    // An uninstalled application first in the store once shifted every row.
    MonitorSettingsStore::saveApplicationPresetList(plist(), storage(),
                                                    {entry("Gone", "org.example.Gone", 32),
                                                     entry("App 01", "org.example.App01", 45),
                                                     entry("App 02", "org.example.App02", 32)});
    MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(plist(), storage(), true);
    // A default the monitor does not offer becomes the first of Custom and 45 it lists.
    MonitorSettingsStore::saveApplicationDefaultPictureModeInPlist(plist(), storage(), 99);
    // The list was written straight to the settings; this makes the running application read it
    // before the page is built.
    lists().updateSelectedApplications();
    window().loadDesiredView(3);
    MyApplicationPresetController* page = window().readMyApplicationPresetController();
    page->initMyApplicationPresetUI();
    // The unusable 99 was replaced by 11, and the replacement is in the settings and not just on
    // screen.
    EXPECT_EQ(MonitorSettingsStore::getApplicationPresetDefaultPictureMode(plist(), storage()), 11u);
    ASSERT_EQ(page->table()->rowCount(), 3);
    EXPECT_EQ(page->table()->item(1, 0)->text(), QStringLiteral("App 01"));
    EXPECT_EQ(page->popup(1)->currentData().toULongLong(), 45u);
    EXPECT_EQ(page->popup(2)->currentData().toULongLong(), 32u);
    shot(window().window(), "preset-page");

    // Choosing in row 2 changes the entry of that application only.
    page->popup(2)->setCurrentIndex(page->popup(2)->findData(QVariant::fromValue<quint64>(11)));
    page->PopupButtonPressed(2);
    const QVariantList stored = MonitorSettingsStore::getApplicationPresetList(plist(), storage()).toList();
    // All three entries are compared, because a page that took the row for a position in the store
    // could change "Gone" or App 01 instead.
    EXPECT_EQ(stored.at(0).toList().value(2).toInt(), 32);
    EXPECT_EQ(stored.at(1).toList().value(2).toInt(), 45);
    EXPECT_EQ(stored.at(2).toList().value(2).toInt(), 11);

    // Row 0 stores the default picture mode.
    page->popup(0)->setCurrentIndex(page->popup(0)->findData(QVariant::fromValue<quint64>(32)));
    page->PopupButtonPressed(0);
    EXPECT_EQ(MonitorSettingsStore::getApplicationPresetDefaultPictureMode(plist(), storage()), 32u);
}

TEST_F(PresetsUiTest, PresetPageSwitchAndReset)
{
    struct Case {
        const char* modes;
        // The mode that reset writes, both as the default and for each listed application. With
        // Custom, Photo and 45 on offer that is 45; with Photo alone it is 0, and the popup then
        // shows an empty item.
        quint64 reset;
        bool emptyFirstItem;
    };
    const Case cases[] = {{kModesWithDefaults, 45, false}, {kModesWithoutDefaults, 0, true}};
    for (const Case& c : cases) {
        start({MonitorSpec{}}, applications(2), c.modes);
        MonitorSettingsStore::saveApplicationPresetList(plist(), storage(),
                                                        {QVariant(entry("App 00", "org.example.App00", 32))});
        // Starts with presets off, so the case can see the page greyed first and then switched on.
        MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(plist(), storage(), false);
        lists().updateSelectedApplications();
        window().loadDesiredView(3);
        MyApplicationPresetController* page = window().readMyApplicationPresetController();
        page->initMyApplicationPresetUI();
        // Off: nothing of the page can be used and nothing is sent.
        EXPECT_FALSE(page->table()->isEnabled());
        EXPECT_FALSE(page->editButton()->isEnabled());
        EXPECT_FALSE(page->resetButton()->isEnabled());
        EXPECT_FALSE(window().b_doesApplicationPresetUIEnable());
        // setChecked() only changes the button; the handler called next stores the state and
        // passes it on to the table and the main window.
        page->toggleButton()->setChecked(true);
        page->onToggleButtonClicked();
        EXPECT_TRUE(page->table()->isEnabled());
        EXPECT_TRUE(MonitorSettingsStore::checkApplicationPresetEnabled(plist(), storage()));
        EXPECT_TRUE(window().b_doesApplicationPresetUIEnable());

        page->onResetButtonClicked();
        EXPECT_EQ(MonitorSettingsStore::getApplicationPresetDefaultPictureMode(plist(), storage()), c.reset);
        const QVariantList stored = MonitorSettingsStore::getApplicationPresetList(plist(), storage()).toList();
        // The entry was stored with 32, so finding c.reset here proves that reset went beyond the
        // default mode.
        EXPECT_EQ(stored.at(0).toList().value(2).toULongLong(), c.reset);
        EXPECT_EQ(page->popup(1)->currentText().isEmpty(), c.emptyFirstItem) << c.modes;
        // The main window is kept for the next case, so its preset switch must not be left on.
        window().setB_doesApplicationPresetUIEnable(false);
        TearDown();
        SetUp();
    }
}

// ---- The application list editor ----

class EditorTest : public PresetsUiTest {
protected:
    // Opens the editor the way a user does, from the preset page's edit button. The page keeps the
    // window and may have none to return, which is why one of the cases checks for null.
    ApplicationListWindow* openEditor()
    {
        window().loadDesiredView(3);
        MyApplicationPresetController* page = window().readMyApplicationPresetController();
        page->onEditButtonClicked();
        return page->readApplicationListWindow();
    }
    // A preset list of n installed applications.
    void storeList(int n)
    {
        QVariantList list;
        for (int i = 0; i < n; ++i)
            list.append(
                QVariant(QVariantList{QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')),
                                      QStringLiteral("org.example.App%1").arg(i, 2, 10, QLatin1Char('0')), 11}));
        // Goes through the settings and then has the lists read again, so that the editor opens on
        // this list and Cancel has something to come back to. Mode 11 is Custom.
        MonitorSettingsStore::saveApplicationPresetList(plist(), storage(), list);
        lists().updateSelectedApplications();
    }
    // Writes a minimal desktop entry into the test's file tree and returns its full path. The file
    // takes its name from the identifier, which is what the cases later look for in the list.
    QString desktopEntry(const char* id, const char* name)
    {
        const std::string path = std::string("drop/") + id + ".desktop";
        tree.writeFile(path, std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\n");
        return QString::fromStdString(tree.path(path));
    }
};

TEST_F(EditorTest, AddIsRefusedAsAWholeAtTheLimit)
{
    struct Case {
        int listed;
        std::initializer_list<int> selected;
        bool refused;
        int after;
    };
    // The limit is 15 applications. 14 + 2 = 16 is refused and stays at 14, without filling the
    // one free place; 14 + 1 and 13 + 2 both end exactly at 15.
    const Case cases[] = {{14, {0, 1}, true, 14}, {14, {0}, false, 15}, {13, {0, 1}, false, 15}};
    for (const Case& c : cases) {
        start({MonitorSpec{}}, applications(20));
        storeList(c.listed);
        ApplicationListWindow* editor = openEditor();
        EXPECT_TRUE(editor);
        if (!editor)
            continue;
        // The starting count has to be right, or the arithmetic of the case means nothing; a wrong
        // one skips the rest.
        EXPECT_EQ(editor->rightList().size(), c.listed);
        if (editor->rightList().size() != c.listed)
            continue;
        selectRows(editor->leftTable(), c.selected);
        editor->onAddBtnClicked();
        // The editor works on the shared list itself, so the application's list and the table's
        // must agree after adding.
        EXPECT_EQ(lists().m_cObjSelectedAppsListPtr().size(), c.after);
        EXPECT_EQ(editor->rightList().size(), c.after);
        EXPECT_EQ(editor->alertWindow() != nullptr, c.refused);
        if (c.refused) {
            // The warning greys the editor until it is confirmed. The event loop turn after the
            // click lets the closing take effect before the table is checked again.
            EXPECT_FALSE(editor->leftTable()->isEnabled());
            shot(editor->alertWindow(), "limit-warning");
            editor->alertWindow()->okButton()->click();
            QCoreApplication::processEvents();
            EXPECT_TRUE(editor->leftTable()->isEnabled());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(EditorTest, SeveralRowsAreAddedHighestFirstAndRemovedToTheEnd)
{
    start({MonitorSpec{}}, applications(5));
    storeList(1);
    ApplicationListWindow* editor = openEditor();
    shot(editor, "editor");
    // Left: App 01 .. App 04.
    selectRows(editor->leftTable(), {0, 2});
    EXPECT_EQ(editor->leftTable()->item(0)->text(), QStringLiteral("✓  App 01"));
    EXPECT_EQ(editor->leftTable()->item(1)->text(), QStringLiteral("     App 02"));
    EXPECT_TRUE(editor->addButton()->isEnabled());
    // The button's name for screen readers lists the applications in the order they will be added,
    // highest row first.
    EXPECT_EQ(editor->addButton()->accessibleName(),
              QStringLiteral("Add [App 03, App 01] to Dismora from All Application"));
    editor->onAddBtnClicked();
    QStringList ids;
    for (const QVariant& e : lists().m_cObjSelectedAppsListPtr())
        ids.append(e.toList().value(1).toString());
    // App 00 was there before; the two rows follow in falling order. A newly added entry starts
    // with mode 11, Custom.
    EXPECT_EQ(ids, (QStringList{"org.example.App00", "org.example.App03", "org.example.App01"}));
    EXPECT_EQ(lists().m_cObjSelectedAppsListPtr().last().toList().value(2).toInt(), 11);

    // Removed applications go to the end of the left list.
    selectRows(editor->rightTable(), {0});
    editor->onRemoveBtnClicked();
    EXPECT_EQ(editor->leftList().last().toMap().value("BundleIdentifier").toString(),
              QStringLiteral("org.example.App00"));

    // Cancel brings back what is stored.
    editor->cancelButton()->click();
    QCoreApplication::processEvents();
    // Adding and removing had left App 03 and App 01 in the list; after Cancel only the stored App
    // 00 remains, and the page has let go of the window.
    ASSERT_EQ(lists().m_cObjSelectedAppsListPtr().size(), 1);
    EXPECT_EQ(lists().m_cObjSelectedAppsListPtr().first().toList().value(1).toString(),
              QStringLiteral("org.example.App00"));
    EXPECT_FALSE(window().readMyApplicationPresetController()->readApplicationListWindow());
}

TEST_F(EditorTest, SaveInPresetModeStoresAndUngreysTheMainWindow)
{
    start({MonitorSpec{}}, applications(5));
    storeList(1);
    ApplicationListWindow* editor = openEditor();
    // While the editor is open a background window greys the main one; the pointer is null again
    // once the editor has closed.
    ASSERT_TRUE(delegate->readBackGroundWindow());
    EXPECT_TRUE(delegate->readBackGroundWindow()->isVisible());
    selectRows(editor->leftTable(), {0});
    editor->onAddBtnClicked();
    editor->saveButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->readBackGroundWindow());
    // Reads the settings and not the list in memory, since the latter holds the addition even
    // without a save.
    EXPECT_EQ(MonitorSettingsStore::getApplicationPresetList(plist(), storage()).toList().size(), 2);
}

TEST_F(EditorTest, TheApplicationsOwnEntryIsNeitherOfferedNorTakenFromADrop)
{
    nlohmann::json apps = applications(2);
    // Installed next to two ordinary applications, yet only those two are offered.
    apps.push_back({{"bundleIdentifier", "Dismora"}, {"displayName", "Dismora"}});
    start({MonitorSpec{}}, apps);
    const QVariantList& offered = lists().m_cObjAppsListPtr();
    ASSERT_EQ(offered.size(), 2);
    for (const QVariant& app : offered)
        EXPECT_NE(app.toMap().value(QStringLiteral("BundleIdentifier")).toString(), QStringLiteral("Dismora"));
    ApplicationListWindow* editor = openEditor();
    const int before = static_cast<int>(lists().m_cObjSelectedAppsListPtr().size());
    // The drag itself is acceptable, as its file is a proper desktop entry. The entry is left out
    // only on the drop, so the count stays the same.
    ASSERT_TRUE(editor->validateDrop({desktopEntry("Dismora", "Dismora")}));
    editor->acceptDrop();
    EXPECT_EQ(lists().m_cObjSelectedAppsListPtr().size(), before);
}

TEST_F(EditorTest, DropsOfDesktopEntriesCountBeforeDuplicates)
{
    struct Case {
        const char* what;
        int listed;
        bool lastIsEntry;
        bool includesDuplicate;
        bool sameEntryTwice;
        bool offered;
        bool accepted;
        int after;
    };
    // Each drag starts with a plain text file, followed by an entry and New2. From 10 listed, New1
    // and New2 give 12; with App 00, already listed, only New2 is added and the result is 11. At
    // 14 the two entries count as 16, over the limit of 15, although only one of them is new.
    const Case cases[] = {
        {"three files ending with an entry", 10, true, false, false, true, true, 12},
        {"a drag whose last file is no entry", 10, false, false, false, false, false, 10},
        {"a duplicate alone adds nothing", 10, true, true, false, true, true, 11},
        {"the limit counts the duplicate too", 14, true, true, false, true, false, 14},
        {"one entry dragged twice is added once", 10, true, false, true, true, true, 12},
    };
    for (const Case& c : cases) {
        start({MonitorSpec{}}, applications(20));
        storeList(c.listed);
        ApplicationListWindow* editor = openEditor();
        QVariantList& edited = lists().m_cObjSelectedAppsListPtr();
        QStringList paths{QString::fromStdString(tree.path("notes.txt"))};
        paths.append(c.includesDuplicate ? desktopEntry("org.example.App00", "App 00")
                                         : desktopEntry("org.example.New1", "New\u00A0One"));
        paths.append(desktopEntry("org.example.New2", "New Two"));
        if (c.sameEntryTwice)
            paths.append(desktopEntry("org.example.New2", "New Two"));
        // The last file decides whether the drag is offered at all, even with two good entries
        // before it.
        if (!c.lastIsEntry)
            paths.append(QString::fromStdString(tree.path("notes.txt")));
        // The path is already in the list; the file only has to exist by the time validateDrop()
        // looks at it.
        tree.writeFile("notes.txt", "not an entry");
        const bool offered = editor->validateDrop(paths);
        EXPECT_EQ(offered, c.offered) << c.what;
        // A drop can only follow a drag that was accepted, so acceptDrop() is not called
        // otherwise. At the limit the drag is offered and the drop is what fails.
        if (offered) {
            EXPECT_EQ(editor->acceptDrop(), c.accepted) << c.what;
        }
        EXPECT_EQ(edited.size(), c.after) << c.what;
        if (c.accepted && !c.includesDuplicate) {
            // The first new entry stands right behind the listed ones, at index c.listed. Its file
            // has a no-break space in the name, which must come out as an ordinary one.
            EXPECT_EQ(edited.at(c.listed).toList().value(0).toString(), QStringLiteral("New One"));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(EditorTest, TheRightTableTakesAnEntryDroppedOnIt)
{
    start({MonitorSpec{}}, applications(3));
    storeList(1);
    ApplicationListWindow* editor = openEditor();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(desktopEntry("org.example.Dropped", "Dropped"))});
    // Qt delivers drag and drop of a scrolling table to its viewport, so the events are sent there
    // and not to the table.
    QWidget* target = editor->rightTable()->viewport();
    // A drop needs the enter event before it, which is where the table checks the files and
    // accepts the copy.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(lists().m_cObjSelectedAppsListPtr().last().toList().value(1).toString(),
              QStringLiteral("org.example.Dropped"));
    EXPECT_EQ(editor->rightTable()->count(), 2);

    // Anything else is refused.
    QMimeData text;
    // Text that merely looks like an identifier carries no file address, so there is no entry to
    // take.
    text.setText(QStringLiteral("org.example.Text"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(EditorTest, SafariIsOfferedOnlyBesideAListedApplication)
{
    // Safari is not among the installed applications of this world. It is added at the end of the
    // left list when one application is listed, and left out when the right list is empty.
    for (int listed : {0, 1}) {
        start({MonitorSpec{}}, applications(3));
        storeList(listed);
        ApplicationListWindow* editor = openEditor();
        bool offered = false;
        for (const QVariant& r : editor->leftList())
            offered = offered || r.toMap().value("BundleIdentifier") == QStringLiteral("com.apple.Safari");
        EXPECT_EQ(offered, listed == 1);
        if (offered) {
            EXPECT_EQ(editor->leftList().last().toMap().value("DisplayName").toString(), QStringLiteral("Safari"));
        }
        TearDown();
        SetUp();
    }
}

// ---- The status-bar menu ----

TEST_F(PresetsUiTest, MenuRebuildsWithAndWithoutMonitors)
{
    struct Case {
        std::vector<MonitorSpec> monitors;
        // Without a usable monitor the menu has Open, Exit and the separators, 4 in all; the two
        // submenus make it 6.
        int items;  // Open, separators, submenus, Exit
        QString image;
    };
    MonitorSpec other;
    // A monitor of another vendor is connected but not listed, so the menu must look the same as
    // with none.
    other.vendor = "ABC";
    const MonitorSpec second = dmrtest::secondMonitor();
    const Case cases[] = {{{}, 4, "DMR_D_128_128"},
                          {{other}, 4, "DMR_D_128_128"},
                          {{MonitorSpec{}, second}, 6, "DMR_128_128"}};
    for (const Case& c : cases) {
        start(c.monitors, applications(1));
        StatusMenu* menu = delegate->statusMenu();
        // Builds the menu twice in a row: a rebuild has to replace the items, not add to them.
        for (int build = 0; build < 2; ++build) {
            QList<StatusMenu::Monitor> monitors;
            for (const auto& r : delegate->m_cObjMonitorListPtr)
                monitors.append({r->m_cDisplayId, r->m_cObjDisplayNamePtr});
            menu->initTrayMenu(monitors, delegate->m_cCurrentDisplayID);
            EXPECT_EQ(menu->menu()->actions().size(), c.items);
            EXPECT_EQ(menu->trayImage(), c.image);
            EXPECT_TRUE(menu->openItem()->isEnabled());
            EXPECT_TRUE(menu->exitItem()->isEnabled());
            if (c.items == 6) {
                const QList<QAction*> layouts = menu->screenSplitSubmenu()->actions();
                // 13 layouts and a closing separator. The count is checked before any is picked by
                // its index.
                EXPECT_EQ(layouts.size(), 14);
                if (layouts.size() != 14)
                    continue;
                EXPECT_TRUE(layouts.last()->isSeparator());
                // An item's data and its text differ: "RightTriple" is shown as "3 Screen Left".
                // The data is what gets sent and stored, so compare that and never the label.
                EXPECT_EQ(layouts.at(4)->data().toString(), QStringLiteral("RightTriple"));
                EXPECT_EQ(layouts.at(4)->text(), QStringLiteral("3 Screen Left"));
                EXPECT_EQ(menu->monitorSubmenu()->actions().at(1)->data().toString(), QStringLiteral("2"));
            }
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PresetsUiTest, MenuLayoutChoiceAndEnableRules)
{
    const MonitorSpec second = dmrtest::secondMonitor();
    start({MonitorSpec{}, second}, applications(1));
    // Begins after the launch, so that posts made while starting up are not counted.
    record({"ApplicationPosition", "applyScreenSplitMode"});
    StatusMenu* menu = delegate->statusMenu();
    QAction* rightTriple = menu->screenSplitSubmenu()->actions().at(4);
    rightTriple->trigger();
    auto posts = takePosts();
    // A change of layout first posts an empty ApplicationPosition, which clears the positions made
    // for the old regions, and then the layout. The order matters, because positions belong to a
    // layout.
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].first, QStringLiteral("ApplicationPosition"));
    EXPECT_EQ(posts[0].second.value("Value").toString(), QString());
    EXPECT_EQ(posts[1].second.value("Value").toString(), QStringLiteral("RightTriple"));
    EXPECT_TRUE(rightTriple->isChecked());
    // One choice has to show in three places: the delegate's current layout, the one kept for
    // monitor 1, and the button on the page. Buttons count from 1 and menu items from 0.
    EXPECT_EQ(delegate->getCurrentScreenSpliMode(), QStringLiteral("RightTriple"));
    EXPECT_EQ(window().getScreenSplitModeOfMonitor(1), QStringLiteral("RightTriple"));
    EXPECT_TRUE(window().screenSplitPage()->layoutButton(5)->isChecked());
    rightTriple->trigger();
    posts = takePosts();
    // The same layout again is applied once more, but the positions still fit it and are not
    // cleared.
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].first, QStringLiteral("applyScreenSplitMode"));

    // Choosing the current monitor's item does nothing; another switches.
    menu->monitorSubmenu()->actions().at(0)->trigger();
    EXPECT_EQ(delegate->m_cCurrentDisplayID, 1u);
    // From here on monitor 2 is current, which the reports at the end depend on.
    menu->monitorSubmenu()->actions().at(1)->trigger();
    EXPECT_EQ(delegate->m_cCurrentDisplayID, 2u);
    EXPECT_TRUE(menu->monitorSubmenu()->actions().at(1)->isChecked());

    // During a popup Open and Exit stay; during a firmware update only Open.
    menu->enableDisableMenuItem(false);
    EXPECT_TRUE(menu->openItem()->isEnabled());
    EXPECT_TRUE(menu->exitItem()->isEnabled());
    EXPECT_FALSE(menu->screenSplitSubmenu()->menuAction()->isEnabled());
    // The layouts are greyed themselves, in addition to the submenu that holds them.
    EXPECT_FALSE(menu->screenSplitSubmenu()->actions().at(0)->isEnabled());
    menu->enableDisableMenuItem(true);
    menu->enableDisableAllMenuDuringFWUPdate(false);
    EXPECT_TRUE(menu->openItem()->isEnabled());
    EXPECT_FALSE(menu->exitItem()->isEnabled());
    EXPECT_FALSE(menu->monitorSubmenu()->menuAction()->isEnabled());
    menu->enableDisableAllMenuDuringFWUPdate(true);
    EXPECT_TRUE(menu->exitItem()->isEnabled());
    menu->hideMenu(true);
    EXPECT_FALSE(menu->isMenuAttached());
    menu->hideMenu(false);
    EXPECT_TRUE(menu->isMenuAttached());

    // A report of the current display's agent moves the tick; another's does not.
    center->post(QStringLiteral("UpdateScreenSplitView"), QString(), {{"MonitorID", "1"}, {"Value", "Quad"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->getCurrentScreenSpliMode(), QStringLiteral("RightTriple"));
    center->post(QStringLiteral("UpdateScreenSplitView"), QString(), {{"MonitorID", "2"}, {"Value", "Quad"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->getCurrentScreenSpliMode(), QStringLiteral("Quad"));
    // Index 9 is Quad in the menu.
    EXPECT_TRUE(menu->screenSplitSubmenu()->actions().at(9)->isChecked());
}

TEST_F(PresetsUiTest, MenuFollowsTheGreyOutOfPopupsAndFirmwareUpdates)
{
    const MonitorSpec second = dmrtest::secondMonitor();
    start({MonitorSpec{}, second}, applications(1));
    StatusMenu* menu = delegate->statusMenu();
    // The same call greys for both reasons and the second argument tells them apart: Exit stays
    // usable under a popup but not during a firmware update.
    const struct {
        bool firmware;
        bool exit;  // Exit usable while greyed
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware ? "firmware update" : "popup");
        // False greys the menu and puts up the background window; the same call with true, further
        // down, takes both back. The firmware flag is the same in each pair.
        delegate->enableDisbaleUIDuringPopupOpen(false, c.firmware);
        EXPECT_TRUE(menu->openItem()->isEnabled());
        EXPECT_EQ(menu->exitItem()->isEnabled(), c.exit);
        EXPECT_FALSE(menu->monitorSubmenu()->menuAction()->isEnabled());
        EXPECT_FALSE(menu->screenSplitSubmenu()->menuAction()->isEnabled());
        // Without the window the remaining checks would go through a null pointer, so the case
        // ends here.
        const bool holds = delegate->readBackGroundWindow();
        EXPECT_TRUE(holds);
        if (!holds)
            continue;
        EXPECT_TRUE(delegate->readBackGroundWindow()->isVisible());
        delegate->enableDisbaleUIDuringPopupOpen(true, c.firmware);
        // Covers the whole menu, so an item that stayed grey is named in the failure.
        for (QAction* item : menu->menu()->actions())
            EXPECT_TRUE(item->isEnabled()) << qPrintable(item->text());
        EXPECT_FALSE(delegate->readBackGroundWindow());
    }
}

// ---- The screen-split page ----

TEST_F(PresetsUiTest, ScreenSplitPageChoosesAndAppliesToAll)
{
    const MonitorSpec second = dmrtest::secondMonitor();
    start({MonitorSpec{}, second}, applications(1));
    window().loadDesiredView(1);
    ScreenSplitViewController* page = window().screenSplitPage();
    EXPECT_TRUE(page->layoutButton(1)->isChecked());  // no layout known: "off"
    EXPECT_TRUE(page->applyAllButton()->isEnabled());
    record({"ApplicationPosition", "applyScreenSplitMode"});
    // Button 8 is TopTriple, which the menu has at index 6, while button 5 matches index 4. The
    // page and the menu are ordered differently, so an index cannot be carried over by subtracting
    // one.
    page->layoutButton(8)->click();
    auto posts = takePosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[1].second.value("Value").toString(), QStringLiteral("TopTriple"));
    EXPECT_EQ(posts[1].second.value("MonitorID").toString(), QStringLiteral("1"));
    EXPECT_TRUE(page->layoutButton(8)->isChecked());
    // As in the menu, the label speaks of the other side: TopTriple is "3 Screen Bottom".
    EXPECT_EQ(page->layoutButton(8)->accessibleName(), QStringLiteral("3 Screen Bottom"));
    EXPECT_TRUE(delegate->statusMenu()->screenSplitSubmenu()->actions().at(6)->isChecked());
    shot(window().window(), "screen-split-page");

    // Two posts again and not two per monitor: the value "ApplyAllMonitor" stands for all of them.
    // The application itself then records TopTriple for monitor 2 as well.
    page->applyAllButton()->click();
    posts = takePosts();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].first, QStringLiteral("ApplicationPosition"));
    EXPECT_EQ(posts[1].second.value("Value").toString(), QStringLiteral("ApplyAllMonitor"));
    EXPECT_EQ(window().getScreenSplitModeOfMonitor(2), QStringLiteral("TopTriple"));
    EXPECT_EQ(delegate->getCurrentScreenSpliMode(), QStringLiteral("TopTriple"));
}

TEST_F(PresetsUiTest, OnWaylandThePagesThatNeedWindowsSaySoInOneLine)
{
    start({MonitorSpec{}}, applications(1));
    // Replaces the workspace with one whose environment reads as a Wayland session and is
    // otherwise empty, so the real session of the machine running the test has no influence.
    dmr::Workspace::setInstance(std::make_shared<dmr::LinuxWorkspace>(
        std::vector<std::string>{}, [](const char* name) {
            return std::string(name) == "XDG_SESSION_TYPE" ? std::string("wayland") : std::string();
        }));
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        const char* line;
        // Text that stays above the notice: the preset page keeps its title, the split page has
        // nothing but the line.
        QString kept;
    };
    const std::vector<Case> cases = {
        {"screen-split", [] { return new ScreenSplitViewController(nullptr); }, "SCREEN_SPLIT_NEEDS_X11_LOC_REF", QString()},
        {"presets", [] { return new MyApplicationPresetController(nullptr); }, "APPLICATION_PRESET_NEEDS_X11_LOC_REF",
         LocalizedStrings::localizedString(QStringLiteral("MY_APPLICATION_PRESET_LOC_REF"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> page(c.make());
        page->resize(660, 420);
        // The page has to be shown, or none of its children would count as visible below.
        page->show();
        QStringList shown;
        // Collects what the user would see: the text of labels and the object name of anything
        // else. A control left on the page thus turns up by name in the failure.
        for (const QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isVisible())
                shown.append(qobject_cast<const QLabel*>(w) ? qobject_cast<const QLabel*>(w)->text() : w->objectName());
        }
        QStringList expected;
        if (!c.kept.isEmpty())
            expected.append(c.kept);
        expected.append(LocalizedStrings::localizedString(QString::fromLatin1(c.line)));
        EXPECT_EQ(shown, expected) << "no control that would do nothing is offered";
        shot(page.get(), (std::string("wayland-") + c.name).c_str());
    }
    // Nor does the status-bar menu offer layouts.
    StatusMenu* menu = delegate->statusMenu();
    // The menu was built before the workspace changed, so it is built again. It gets a monitor, so
    // that the missing layouts can only come from Wayland.
    menu->initTrayMenu({{1, QStringLiteral("ZRT 27Q900")}}, 1);
    QStringList items;
    for (const QAction* item : menu->menu()->actions())
        items.append(item->text());
    EXPECT_FALSE(items.contains(LocalizedStrings::localizedString(QStringLiteral("TRAY_MENU_SCREENSPLIT_LOC_REF"))))
        << items.join(QLatin1Char('|')).toStdString();
    // The instance is shared by the whole process; later cases must not run on the pretended
    // Wayland session.
    dmr::Workspace::setInstance(nullptr);
}

TEST_F(PresetsUiTest, ApplyAllWithOneMonitorAndTheSixScreenWarning)
{
    start({MonitorSpec{}}, applications(1));
    window().loadDesiredView(1);
    ScreenSplitViewController* page = window().screenSplitPage();
    EXPECT_FALSE(page->applyAllButton()->isEnabled());
    // Button 12 is a layout of six regions, for which no application positions can be set: the
    // position button brings up a warning in place of the window.
    page->layoutButton(12)->click();
    page->positionButton()->click();
    AlertWindowController* warning = page->readApplicationPositionAlertWindow();
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(page->readAppPositionWindowController());
    EXPECT_TRUE(page->positionButton()->isEnabled());
    const QRect main = window().window()->geometry();
    // The warning is centred on the main window and set 12 pixels lower. With the main window at y
    // = 80 and 600 high, a warning 100 high would be at 80 + 300 - 50 + 12 = 342.
    EXPECT_EQ(warning->y(), static_cast<int>(main.y() + main.height() * 0.5 - warning->height() * 0.5 + 12));
    ASSERT_TRUE(delegate->readBackGroundWindow());
    EXPECT_TRUE(delegate->readBackGroundWindow()->isVisible());
    shot(warning, "six-screen-warning");
    warning->okButton()->click();
    EXPECT_FALSE(delegate->readBackGroundWindow());
}

// ---- The application-position window and the chooser ----

class PositionTest : public PresetsUiTest {
protected:
    // Applies the layout, stores three applications to choose from and opens the position window
    // by its button. Layout and list come first because the window reads them on opening.
    // Recording starts before the click, so the posts made on opening are included.
    void open(const QString& layout)
    {
        window().loadDesiredView(1);
        page = window().screenSplitPage();
        page->onSplitViewButtonClicked(layout);
        MonitorSettingsStore::saveApplicationPosEditList(plist(), storage(),
                                                         {entry("App 00", "org.example.App00", 11),
                                                          entry("App\u00A001", "org.example.App01", 11),
                                                          entry("App 02", "org.example.App02", 11)});
        record({"ApplicationPosition", "NotifyToUpdateAppPosData"});
        page->positionButton()->click();
        apw = page->readAppPositionWindowController();
        // Ends only this helper when it fails; the calling case runs on.
        ASSERT_TRUE(apw);
    }
    // Plays the agent's answer about positions: one identifier per region, joined by "#$#", with
    // the display it speaks for.
    void answer(std::uint32_t id, const char* value)
    {
        center->post(QStringLiteral("applicationPositionSender"), QString(),
                     {{"MonitorID", QString::number(id)}, {"Value", QString::fromLatin1(value)}});
        QCoreApplication::processEvents();
    }
    // Does what a user's choice does, in two steps: the box takes the entry with that title, then
    // the handler for the region is called. Regions count from 1.
    void choose(int region, const QString& title)
    {
        QComboBox* box = apw->popUp(region);
        box->setCurrentIndex(box->findText(title));
        apw->onAppPosComboSelChange(region);
    }
    // The entries a region's popup lists at the moment, "None" included, which shows what the
    // other regions have already taken.
    QStringList offered(int region)
    {
        QStringList out;
        for (int i = 0; i < apw->popUp(region)->count(); ++i)
            out.append(apw->popUp(region)->itemText(i));
        return out;
    }

    ScreenSplitViewController* page = nullptr;
    // Owned by the application, not by the case. Once the window closes this pointer must not be
    // used; the cases ask the page for its window instead.
    ApplicationPositionWindowController* apw = nullptr;
};

TEST_F(PositionTest, RegionsTakeExclusiveChoicesAndCloseApplies)
{
    start({MonitorSpec{}}, applications(3));
    open(QStringLiteral("Quad"));
    EXPECT_EQ(apw->screenPartition(), 4);
    EXPECT_FALSE(page->positionButton()->isEnabled());
    auto posts = takePosts();
    ASSERT_FALSE(posts.isEmpty());
    // Opening the window ends with a request for the agent's current positions.
    EXPECT_EQ(posts.last().first, QStringLiteral("NotifyToUpdateAppPosData"));
    EXPECT_EQ(offered(2), (QStringList{"None", "App 00", "App 01", "App 02"}));

    choose(1, QStringLiteral("App 01"));
    // An application taken by region 1 disappears from the others, and choosing "None" gives it
    // back in its old place.
    EXPECT_EQ(offered(2), (QStringList{"None", "App 00", "App 02"}));
    choose(1, QStringLiteral("None"));
    EXPECT_EQ(offered(2), (QStringList{"None", "App 00", "App 01", "App 02"}));
    choose(3, QStringLiteral("App 02"));
    shot(apw, "application-position");

    apw->closeButton()->click();
    QCoreApplication::processEvents();
    posts = takePosts();
    ASSERT_EQ(posts.size(), 1);
    // One value per region in their order, so the choice in region 3 comes third and the untouched
    // regions say "None".
    EXPECT_EQ(posts[0].second.value("Value").toString(), QStringLiteral("None#$#None#$#org.example.App02#$#None"));
    // The monitor the positions were applied to is remembered as well, by its storage id.
    EXPECT_EQ(PlistFile::getDataFromPath(plist(), QStringLiteral("ApplicationPositionDeviceInfo")).toString(),
              storage());
    EXPECT_FALSE(page->readAppPositionWindowController());
    EXPECT_TRUE(page->positionButton()->isEnabled());
}

TEST_F(PositionTest, TheAgentsListIsTakenOverWhenItFitsOrTheMonitorChanged)
{
    start({MonitorSpec{}}, applications(3));
    open(QStringLiteral("DoubleBalanced"));
    // Makes monitor 1 the one last applied to, which is the condition under which the length of an
    // answer is checked.
    delegate->m_pPreviousAppPosMonitorId = 1;
    // A list of the wrong length from the monitor of the last apply is not taken.
    answer(1, "org.example.App00#$#org.example.App01#$#org.example.App02#$#None");
    EXPECT_EQ(apw->slotChoice(1), QStringLiteral("None"));
    // One that fits is; an identifier the edit list lacks shows "None".
    answer(1, "org.example.Gone#$#org.example.App01");
    EXPECT_EQ(apw->slotChoice(1), QStringLiteral("None"));
    // Region 2 shows its application although region 1 was unknown: one missing identifier does
    // not spoil the whole answer.
    EXPECT_EQ(apw->popUp(2)->currentText(), QStringLiteral("App 01"));
    // An answer for another display leaves the stored list alone.
    answer(7, "org.example.App00#$#org.example.App02");
    // The list keeps "org.example.Gone" as the agent sent it; only the popup turns it into "None".
    EXPECT_EQ(delegate->m_cObjApplicatioNPositionList, (QStringList{"org.example.Gone", "org.example.App01"}));

    // Right after a change of monitor the last list is the starting point.
    delegate->m_pPreviousAppPosMonitorId = 5;
    delegate->m_cApplicationPosMonitorId = 5;
    delegate->m_cObjApplicatioNPositionList = {"org.example.App00", "org.example.App01", "org.example.App02", "None"};
    apw->updateApplicationComboBox();
    EXPECT_EQ(apw->popUp(1)->currentText(), QStringLiteral("App 00"));
    // Slot 3 has no popup in this layout but keeps its application, so App 02 is not offered in
    // region 1 either.
    EXPECT_EQ(apw->slotChoice(3), QStringLiteral("App 02"));
    EXPECT_FALSE(offered(1).contains(QStringLiteral("App 02")));
}

TEST_F(PositionTest, ChooserMarksTheMonitorAndStoresOnOk)
{
    const MonitorSpec second = dmrtest::secondMonitor();
    MonitorSpec third;
    third.id = 3;
    third.serial = 3;
    third.name = "ZRT 24Q";
    nlohmann::json apps = applications(2);
    // Safari is installed here, so that monitor 2 gets it as its default list further down.
    apps.push_back({{"bundleIdentifier", "com.apple.Safari"}, {"displayName", "Safari"}});
    start({MonitorSpec{}, second, third}, apps);
    // Puts monitor 3 on a six-region layout before the chooser opens; such a monitor cannot be
    // chosen for positions.
    window().updateSSmode(QStringLiteral("Six_3_2"), 3);
    open(QStringLiteral("Quad"));
    EXPECT_TRUE(apw->changeMonitorButton()->isEnabled());
    apw->changeMonitorButton()->click();
    MonitorSelectionWindowController* chooser = apw->chooser();
    ASSERT_TRUE(chooser);
    // The position window must not close under its own chooser, so its close button is off until
    // OK.
    EXPECT_FALSE(apw->closeButton()->isEnabled());
    // The picture tells the state of each place: 1 is chosen and shows its four regions, 2 has no
    // layout yet, 3 is greyed for its six regions, and 4 is an empty place without a monitor.
    EXPECT_EQ(chooser->monitorButton(1)->property("image").toString(), QStringLiteral("img_monitor_preview_4screen_f"));
    EXPECT_EQ(chooser->monitorButton(2)->property("image").toString(), QStringLiteral("popup_img_monitor_on"));
    EXPECT_FALSE(chooser->monitorButton(3)->isEnabled());
    EXPECT_EQ(chooser->monitorButton(3)->property("image").toString(), QStringLiteral("img_monitor_preview_6screen_d"));
    EXPECT_FALSE(chooser->monitorButton(4)->isEnabled());
    EXPECT_EQ(chooser->monitorButton(4)->property("image").toString(), QStringLiteral("img_monitor_dot"));
    shot(chooser, "monitor-chooser");

    chooser->monitorButton(2)->click();
    EXPECT_EQ(chooser->monitorButton(2)->property("image").toString(), QStringLiteral("popup_img_monitor_on"));
    // Choosing 2 takes the mark off 1: its picture changes from the "_f" to the "_n" form of the
    // same layout.
    EXPECT_EQ(chooser->monitorButton(1)->property("image").toString(), QStringLiteral("img_monitor_preview_4screen_n"));
    chooser->okButton()->click();
    QCoreApplication::processEvents();
    // Nothing is stored by the click alone; OK sets the delegate's monitor and writes the storage
    // id of monitor 2.
    EXPECT_EQ(delegate->m_pAppPosMonitorID, 2u);
    EXPECT_EQ(PlistFile::getDataFromPath(plist(), QStringLiteral("ApplicationPositionDeviceInfo")).toString(),
              storage(2));
    const QVariantList defaults = MonitorSettingsStore::getApplicationPosEditList(plist(), storage(2)).toList();
    // Monitor 2 had no list of its own, so it was given one. Of the installed applications only
    // Safari is in it, with mode 11.
    ASSERT_EQ(defaults.size(), 1);
    EXPECT_EQ(defaults.at(0).toList(), (QVariantList{"Safari", "com.apple.Safari", 11}));
    EXPECT_TRUE(apw->closeButton()->isEnabled());
    EXPECT_FALSE(apw->chooser());
    // Half a second later the window shows the new monitor.
    advance(std::chrono::milliseconds(500));
    EXPECT_EQ(apw->screenPartition(), 1);
}

// A window that neither got the agent's answer nor a choice from the user does not know the real
// positions; applying its "None" entries would wipe them. Closing therefore sends nothing in that
// case, and in the other three what the window shows.
TEST_F(PositionTest, CloseSendsOnlyWhatTheWindowShowsFromTheAgentOrTheUser)
{
    start({MonitorSpec{}}, applications(3));
    struct Case {
        const char* what;
        const char* answer;  // the agent's, or none when it has not come
        int chosen;          // the region the user sets to "App 02", or 0
        const char* sent;    // the apply's Value, or none when nothing is sent
    };
    const Case cases[] = {
        {"no answer, no choice", nullptr, 0, nullptr},
        {"the answer", "org.example.App00#$#org.example.App01", 0, "org.example.App00#$#org.example.App01"},
        {"no answer, a choice", nullptr, 2, "None#$#org.example.App02"},
        {"the answer and a choice", "org.example.App00#$#org.example.App01", 2,
         "org.example.App00#$#org.example.App02"},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++runs;
        // Nothing the application applied before stands in for the answer,
        // and the window about to open records the posts anew.
        delegate->m_cObjApplicatioNPositionList.clear();
        // open() registers the recorder again on each pass; without removing it first, one post
        // would be recorded several times.
        center->removeObservers(&recorder);
        open(QStringLiteral("DoubleBalanced"));
        if (c.answer)
            answer(1, c.answer);
        if (c.chosen)
            choose(c.chosen, QStringLiteral("App 02"));
        // Throws away the posts from opening and choosing, so that only those caused by closing
        // remain.
        takePosts();
        apw->closeButton()->click();
        QCoreApplication::processEvents();
        QStringList sent;
        for (const auto& p : takePosts()) {
            // Only the apply itself is of interest; other posts made while closing are passed
            // over.
            if (p.first == QLatin1String("ApplicationPosition"))
                sent.append(p.second.value("Value").toString());
        }
        EXPECT_EQ(sent, c.sent ? QStringList{QString::fromLatin1(c.sent)} : QStringList());
        EXPECT_FALSE(page->readAppPositionWindowController());
    }
    // Makes sure that all four cases were really reached, as the loop's own checks say nothing
    // about a pass that never ran.
    EXPECT_EQ(runs, 4);
}

TEST_F(PositionTest, DisplayChangeClosesWithoutSending)
{
    start({MonitorSpec{}}, applications(2));
    open(QStringLiteral("DoubleBalanced"));
    takePosts();
    // A change of displays starts the application over. The position window closes with it, but
    // its contents belong to the old arrangement and must not be applied.
    delegate->reinitApplication();
    QCoreApplication::processEvents();
    QStringList sent;
    for (const auto& p : takePosts())
        sent.append(p.first);
    EXPECT_FALSE(sent.contains(QStringLiteral("ApplicationPosition"))) << sent.join(u' ').toStdString();
    EXPECT_FALSE(page->readAppPositionWindowController());
}

TEST_F(PositionTest, CloseAllAppliesAndClosesTheOpenDialogs)
{
    start({MonitorSpec{}}, applications(2));
    // With no dialog open the call answers false; below it answers true and closes what it finds.
    EXPECT_FALSE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(false));
    open(QStringLiteral("DoubleBalanced"));
    choose(2, QStringLiteral("App 01"));
    takePosts();
    EXPECT_TRUE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(true));
    QCoreApplication::processEvents();
    const auto posts = takePosts();
    ASSERT_EQ(posts.size(), 1);
    // Closing from outside works like the close button: the choice in region 2 is applied and
    // region 1 goes out as "None".
    EXPECT_EQ(posts[0].second.value("Value").toString(), QStringLiteral("None#$#org.example.App01"));
    EXPECT_FALSE(page->readAppPositionWindowController());

    // The list editor is closed by the same call, so it has to know more than one kind of dialog.
    window().loadDesiredView(3);
    window().readMyApplicationPresetController()->onEditButtonClicked();
    EXPECT_TRUE(delegate->cliBridge().checkAndCloseIfAnyPopUpIsOpen(true));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window().readMyApplicationPresetController()->readApplicationListWindow());
}

TEST_F(PositionTest, EveryPageAndWindowShowsItsInformationIconToTheKeyboard)
{
    start({MonitorSpec{}}, applications(3));
    open(QStringLiteral("Quad"));
    // The editor is opened from the position window this time, so both windows are open together
    // and can be checked in one pass.
    apw->editButton()->click();
    ASSERT_TRUE(apw->editor());
    std::vector<std::pair<const char*, QWidget*>> holders{{"position window", apw}, {"list editor", apw->editor()}};
    const std::pair<int, const char*> pages[] = {
        {1, "split page"}, {2, "picture page"}, {3, "preset page"}, {4, "game page"}};
    for (const auto& [view, name] : pages) {
        window().loadDesiredView(view);
        // Loads each page in turn and keeps it. The earlier ones are hidden again by the time they
        // are checked.
        holders.emplace_back(name, window().currentView());
    }
    const QString label = LocalizedStrings::localizedString(QStringLiteral("SETTINGS_LINK_BTN_HELPMANUAL_LOC_REF"));
    for (const auto& [name, holder] : holders) {
        SCOPED_TRACE(name);
        QList<QWidget*> icons;
        // The icon is found by its accessible name, the help label in the current language.
        // Exactly one per holder is expected, so a doubled icon fails as well.
        for (QWidget* w : holder->findChildren<QWidget*>()) {
            if (w->accessibleName() == label)
                icons.append(w);
        }
        EXPECT_EQ(icons.size(), 1);
        for (QWidget* icon : icons) {
            // Asks whether the icon would be visible if its holder were, which also works for the
            // pages that are not in front now.
            EXPECT_TRUE(icon->isVisibleTo(holder));
            EXPECT_TRUE(icon->focusPolicy() & Qt::TabFocus) << "the keyboard passes over the icon";
            EXPECT_FALSE(icon->grab().isNull());
        }
    }
    shot(apw, "PositionWindow");
    shot(apw->editor(), "ListEditor");
    window().loadDesiredView(1);
    shot(window().window(), "SplitPage");
    window().loadDesiredView(3);
    shot(window().window(), "PresetPage");
}

TEST_F(PositionTest, TheKeyboardWalksThePageTheRegionsAndTheChooserInOrder)
{
    const MonitorSpec second = dmrtest::secondMonitor();
    start({MonitorSpec{}, second}, applications(3));
    // Tab from each widget of a chain reaches the next one.
    auto walks = [](const std::vector<QWidget*>& chain) {
        QWidget* top = chain.front()->window();
        // Focus only moves within an active window, and no window manager activates one in a
        // headless run.
        QApplication::setActiveWindow(top);
        top->activateWindow();
        chain.front()->setFocus(Qt::TabFocusReason);
        for (std::size_t i = 1; i < chain.size(); ++i) {
            // The key goes to whichever widget has the focus, as on a real keyboard, so one wrong
            // step also shows in those after it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), chain[i])
                << "step " << i << " of " << qPrintable(top->objectName()) << " reached a "
                << QApplication::focusWidget()->metaObject()->className();
        }
    };
    window().loadDesiredView(1);
    ScreenSplitViewController* split = window().screenSplitPage();
    std::vector<QWidget*> buttons;
    // The buttons are numbered from 1 to kButtons, and that is the expected order of the walk.
    for (int k = 1; k <= ScreenSplitViewController::kButtons; ++k)
        buttons.push_back(split->layoutButton(k));
    walks(buttons);

    open(QStringLiteral("Quad"));
    walks({apw->popUp(1), apw->popUp(2), apw->popUp(3), apw->popUp(4)});
    apw->changeMonitorButton()->click();
    MonitorSelectionWindowController* chooser = apw->chooser();
    ASSERT_TRUE(chooser);
    // Two monitors are connected, so only the first two places can take the focus; from there Tab
    // goes on to OK and Cancel.
    walks({chooser->monitorButton(1), chooser->monitorButton(2), chooser->okButton(), chooser->cancelButton()});
}

// ---- Auto pivot ----

TEST(AutoPivotOptions, AnglesMapOntoTheRotationRequest)
{
    // The options share the low part 0x400, and a turn adds its own part above it, as 0x300000
    // does for 90 degrees. An angle that is no quarter turn, such as 45, is treated as upright.
    const std::pair<int, unsigned> cases[] = {{360, 0x400},    {90, 0x300400}, {180, 0x600400},
                                              {270, 0x500400}, {0, 0x400},     {45, 0x400}};
    for (const auto& c : cases) {
        EXPECT_EQ(QVAutoPivotManager::angle2options(c.first), c.second) << c.first;
        // The way back cannot tell 360, 0 and 45 apart, since all three gave 0x400: they return 0,
        // while 90, 180 and 270 return themselves.
        EXPECT_EQ(QVAutoPivotManager::degreesOfOptions(c.second), c.first % 360 == 0 || c.first == 45 ? 0 : c.first);
    }
}

class AutoPivotTest : public PresetsUiTest {
protected:
    // An agent's answer to the poller: which display, which orientation, and what the monitor can
    // do. Index 0 is upright and 1 a turn of 90 degrees; the default capability 0x10 allows
    // pivoting.
    QVariantMap response(std::uint32_t id, int index, int capability = 0x10)
    {
        return {{"MonitorID", id}, {"autoPivotMonitorStatus", index}, {"isAutoPivotMonitor", capability}};
    }
    // Reads the simulated display itself, so a turn counts only once it has really been carried
    // out.
    int rotation() { return services->display(1)->rotation; }
};

TEST_F(AutoPivotTest, AnswersTurnTheDisplayOnlyWhenTheyMay)
{
    start({MonitorSpec{}}, applications(1));
    QVAutoPivotManager manager;
    struct Step {
        const char* what;
        QVariantMap answer;
        int rotation;
    };
    // The steps build on each other: after "pivoted" the display is at 90, and the three answers
    // that must be ignored leave it there. Starting those from 0 would not show whether the
    // display was kept or reset to upright.
    const Step steps[] = {
        {"same orientation", response(1, 0), 0},           {"pivoted", response(1, 1), 90},
        {"no pivot capability", response(1, 2, 0x01), 90}, {"another display", response(2, 2), 90},
        {"never answered", response(1, 65535), 90},        {"upright again", response(1, 0), 0},
    };
    for (const Step& s : steps) {
        manager.onCommandAutoPivotResponse(s.answer);
        // Lets the display service take in the change before the rotation is read.
        services->poll();
        EXPECT_EQ(rotation(), s.rotation) << s.what;
    }
    // Index 3 would turn the display, so a rotation of 0 shows that the pending FreeSync change
    // held it back.
    delegate->m_bIsFreeSyncChanged = true;
    manager.onCommandAutoPivotResponse(response(1, 3));
    services->poll();
    EXPECT_EQ(rotation(), 0);
    // Cleared before the next check, so that only the stored setting can be what stops the same
    // answer there.
    delegate->m_bIsFreeSyncChanged = false;
    MonitorSettingsStore::saveAutoPivotEnableValueInPlist(plist(), storage(), false);
    manager.onCommandAutoPivotResponse(response(1, 3));
    services->poll();
    EXPECT_EQ(rotation(), 0);
}

TEST_F(AutoPivotTest, PollingAsksEveryThreeSecondsUntilStopped)
{
    start({MonitorSpec{}}, applications(1));
    QVAutoPivotManager manager;
    record({"IsAutoPivotSupported"});
    manager.startService();
    EXPECT_TRUE(manager.isAutoServiceRunning());
    // One millisecond short of the interval, then the last one: the first request comes after 3 s
    // and not at the start.
    advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(takePosts().isEmpty());
    advance(std::chrono::milliseconds(1));
    auto posts = takePosts();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].second.value("MonitorID").toInt(), 1);

    // Restarting replaces the poller: one request per tick.
    manager.startService();
    advance(std::chrono::milliseconds(3000));
    EXPECT_EQ(takePosts().size(), 1);
    // A tick asks nothing while a FreeSync change is pending or auto pivot is turned off, yet the
    // poller keeps running. Both are put back afterwards.
    delegate->m_bIsFreeSyncChanged = true;
    advance(std::chrono::milliseconds(3000));
    EXPECT_TRUE(takePosts().isEmpty());
    delegate->m_bIsFreeSyncChanged = false;
    MonitorSettingsStore::saveAutoPivotEnableValueInPlist(plist(), storage(), false);
    advance(std::chrono::milliseconds(3000));
    EXPECT_TRUE(takePosts().isEmpty());
    MonitorSettingsStore::saveAutoPivotEnableValueInPlist(plist(), storage(), true);

    manager.stopService();
    // Stopping only marks the poller; it ends at its next tick, and without asking. Until then it
    // still counts as running.
    EXPECT_TRUE(manager.isAutoServiceRunning());
    advance(std::chrono::milliseconds(3000));
    EXPECT_FALSE(manager.isAutoServiceRunning());
    EXPECT_TRUE(takePosts().isEmpty());
}

// Displays whose graphics stack refuses every turn, as a CRTC that cannot
// rotate does; each refused request is counted.
class UnturnableDisplays : public dmr::SimDisplayServices {
public:
    using SimDisplayServices::SimDisplayServices;
    // Never passes the request on, so the simulated display keeps its rotation of 0 throughout.
    bool setRotation(std::uint32_t, int) override
    {
        ++refused;
        return false;
    }
    int refused = 0;
};

TEST_F(AutoPivotTest, ARefusedTurnWaitsForTheMonitorOrTheDisplaysToChange)
{
    loadWorld({MonitorSpec{}}, "sdk", applications(1));
    auto unturnable = std::make_shared<UnturnableDisplays>(access);
    // Shares the fixture's display access, so moving the display through access is seen by this
    // service too. It is installed between loading the world and startLoaded(), so the application
    // never meets the ordinary one.
    services = unturnable;
    dmr::DisplayServices::setInstance(services);
    startLoaded();
    QVAutoPivotManager manager;
    record({"IsAutoPivotSupported"});
    manager.startService();
    struct Step {
        const char* what;
        std::function<void()> meanwhile;
        int index;    // the monitor's orientation in the answer
        int refused;  // turns asked for (and refused) so far
    };
    // A refused turn is not tried again while neither the monitor's answer nor the displays
    // change; each of the two makes one new attempt. An upright answer matches the display and
    // asks for nothing, but it ends the waiting: the pivot after it is tried anew, the fifth time.
    const Step steps[] = {
        {"pivoted", [] {}, 1, 1},
        {"the same answer, 3 s on", [] {}, 1, 1},
        {"and 3 s later still", [] {}, 1, 1},
        {"the monitor turned on", [] {}, 2, 2},
        {"and back", [] {}, 1, 3},
        {"unchanged", [] {}, 1, 3},
        {"the display moved", [this] { EXPECT_EQ(access->setBounds(1, {100, 0, 2560, 1440}), 0); }, 1, 4},
        {"unchanged after the move", [] {}, 1, 4},
        {"upright, as the display is", [] {}, 0, 4},
        {"pivoted once more", [] {}, 1, 5},
    };
    for (const Step& s : steps) {
        // The display is moved before the tick, so the answer that follows already finds the new
        // arrangement.
        s.meanwhile();
        advance(std::chrono::milliseconds(QVAutoPivotManager::kPollMs));
        // Refusals must not slow down or stop the polling, which is the only way to notice that
        // the monitor has been turned.
        EXPECT_EQ(takePosts().size(), 1) << s.what << ": the poller asks every 3 s whatever was refused";
        manager.onCommandAutoPivotResponse(response(1, s.index));
        EXPECT_EQ(unturnable->refused, s.refused) << s.what;
    }
    EXPECT_EQ(rotation(), 0);
    manager.stopService();
}

TEST_F(AutoPivotTest, SecondRoadAsksButNeverTurns)
{
    loadWorld({MonitorSpec{}}, "i2c-service");
    // Launches without startLoaded(), as the case needs neither the window nor a list of
    // applications.
    makeDelegate();
    launchAndInitialise();
    ASSERT_TRUE(delegate->isAppleSiliconChip());
    QVAutoPivotManager manager;
    // The answer that turns the display to 90 degrees on the "sdk" road; here the rotation has to
    // stay at 0.
    manager.onCommandAutoPivotResponse(response(1, 1));
    services->poll();
    EXPECT_EQ(rotation(), 0);
}

}  // namespace
