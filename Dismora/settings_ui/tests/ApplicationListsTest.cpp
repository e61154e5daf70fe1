// The installed-application list, the keep rules of the stored lists and the
// per-monitor store, on a temporary settings file.
#include "Dismora/settings_ui/ApplicationLists.h"
#include "Dismora/settings_ui/MonitorSettingsStore.h"
#include "testsupport/QtTestApp.h"
#include "util/Clock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using App = dmr::InstalledApplication;

// The shape of an installed application in the lists under test: a map read by key, unlike the
// stored entries, which are read by position.
QVariantMap record(const char* name, const char* id)
{
    return {{"DisplayName", name}, {"BundleIdentifier", id}};
}

// A stored entry is name, identifier and picture mode, in that order. The default of 11 is the
// mode that the default lists are expected to carry.
QVariant entry(const char* name, const char* id, int mode = 11)
{
    return QVariantList{name, id, mode};
}

TEST(ApplicationListsTest, InstalledListLeavesOutOursAndSortsByName)
{
    // Four of the eight are expected to go: "own.id" because it is passed as the own identifier,
    // and Dismora, Huescout and Huebench although their identifiers differ from it. The editor's
    // name holds a UTF-8 no-break space that must come out as a plain space. Its literal is split
    // because a hex escape takes in each hex digit that follows, and the E of "Editor" is one.
    const std::vector<App> apps = {
        {"org.gnome.Weather", "Weather"},      {"qvx.Dismora", "Dismora"},
        {"org.kde.Huescout", "Huescout"},      {"QVTR.Huebench", "Huebench"},
        {"com.apple.Safari", "Safari"},        {"org.example.Editor", std::string("Text\xC2\xA0" "Editor")},
        {"own.id", "Own"},                     {"org.gnome.Calculator", "Calculator"},
    };
    const QVariantList expected = {record("Calculator", "org.gnome.Calculator"), record("Safari", "com.apple.Safari"),
                                   record("Text Editor", "org.example.Editor"), record("Weather", "org.gnome.Weather")};
    EXPECT_EQ(ApplicationLists::installedList(apps, "own.id"), expected);
}

TEST(ApplicationListsTest, KeepRules)
{
    // The two lists differ only in Safari, which is a default application. That alone decides
    // whether an entry whose application is gone is kept.
    const QVariantList withDefault = {record("Safari 17", "com.apple.Safari"), record("Calculator", "org.gnome.Calculator")};
    const QVariantList without = {record("Calculator", "org.gnome.Calculator")};
    struct Case {
        const char* what;
        QVariant entry;
        QVariantList installed;
        bool kept;
        QString shownName;
    };
    // The first case matches by identifier and takes over the installed name; the second has a
    // foreign identifier and matches by name. The last two match nothing, so their name stays as
    // it was.
    const Case cases[] = {
        {"renamed application", entry("Safari", "com.apple.Safari"), withDefault, true, "Safari 17"},
        {"found by name", entry("Calculator", "other.id"), without, true, "Calculator"},
        {"gone, a default installed", entry("Gone", "gone.id"), withDefault, true, "Gone"},
        {"gone, no default installed", entry("Gone", "gone.id"), without, false, "Gone"},
    };
    for (const Case& c : cases) {
        // A copy is needed because the call writes the current name into the entry it is given.
        QVariantList e = c.entry.toList();
        EXPECT_EQ(ApplicationLists::updateSelectedInstalledApp(e, c.installed), c.kept) << c.what;
        EXPECT_EQ(e.value(0).toString(), c.shownName) << c.what;
    }
    // Calculator is installed too but is no default, so the list holds Safari alone, under its
    // installed name.
    EXPECT_EQ(ApplicationLists::defaultAppList(withDefault), QVariantList{entry("Safari 17", "com.apple.Safari")});
}

class ApplicationListsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureQtApp();
        context.plist = [this] { return dir.filePath("Dismora2.plist"); };
        context.currentStorageId = [] { return QStringLiteral("ZRT 27Q.9:1001"); };
        context.appPosStorageId = [] { return QStringLiteral("ZRT 27Q.9:1001"); };
        // Read at each call, not copied, so a test can change the installed applications after it
        // has built its ApplicationLists.
        context.installed = [this] { return installed; };
        context.ownIdentifier = "own.id";
    }
    QTemporaryDir dir;
    ApplicationLists::Context context;
    std::vector<App> installed;
};

TEST_F(ApplicationListsStoreTest, DefaultsAreWrittenOnceAndStoredEntriesAreKept)
{
    installed = {{"com.apple.Photos", "Photos"}, {"com.apple.Safari", "Safari"}, {"org.gnome.Maps", "Maps"}};
    ApplicationLists lists(context);
    lists.updateInstalledApplications();
    // The applications are installed in the order Photos, Safari, Maps, yet the preset list puts
    // Safari first, so its order does not follow the installed one. The list for application
    // positions has the two the other way round, and Maps is in neither.
    const QVariantList defaults = {entry("Safari", "com.apple.Safari"), entry("Photos", "com.apple.Photos")};
    EXPECT_EQ(lists.m_cObjSelectedAppsListPtr(), defaults);
    const QString plist = context.plist();
    // The name holds a dot: the key is stored whole.
    EXPECT_EQ(MonitorSettingsStore::getApplicationPresetList(plist, "ZRT 27Q.9:1001").toList(), defaults);
    EXPECT_EQ(lists.m_cObjSelectedAppsListAppPosPtr(),
              (QVariantList{entry("Photos", "com.apple.Photos"), entry("Safari", "com.apple.Safari")}));

    // An emptied preset list stays empty.
    lists.m_cObjSelectedAppsListPtr().clear();
    // Saving the empty list is the point of this step: the next update must tell a stored empty
    // list from one never stored, or it would fill in the defaults again.
    ASSERT_TRUE(lists.saveSelectedApplicationInPlist());
    lists.updateInstalledApplications();
    EXPECT_TRUE(lists.m_cObjSelectedAppsListPtr().isEmpty());

    // Nothing has been stored for these two settings yet: the pivot mode is an invalid QVariant
    // and the preset counts as off.
    EXPECT_FALSE(MonitorSettingsStore::getAutoPivotMode(plist, "ZRT 27Q.9:1001").isValid());
    EXPECT_FALSE(MonitorSettingsStore::checkApplicationPresetEnabled(plist, "ZRT 27Q.9:1001"));
    ASSERT_TRUE(MonitorSettingsStore::saveApplicationPresetEnableValueInPlist(plist, "ZRT 27Q.9:1001", true));
    EXPECT_TRUE(MonitorSettingsStore::checkApplicationPresetEnabled(plist, "ZRT 27Q.9:1001"));
    ASSERT_TRUE(MonitorSettingsStore::saveApplicationDefaultPictureModeInPlist(plist, "ZRT 27Q.9:1001", 32));
    EXPECT_EQ(MonitorSettingsStore::getApplicationPresetDefaultPictureMode(plist, "ZRT 27Q.9:1001"), 32u);
    // An identifier with nothing stored gives 0, which shows that the 32 was saved for the one
    // monitor only.
    EXPECT_EQ(MonitorSettingsStore::getApplicationPresetDefaultPictureMode(plist, "other"), 0u);
}

TEST_F(ApplicationListsStoreTest, AnEmptyIndexIsAskedAgainABoundedNumberOfTimes)
{
    // The manual clock lets the retry delays pass without real waiting.
    auto manual = std::make_shared<dmr::ManualClock>();
    dmr::ScopedClock clock(manual);
    ApplicationLists lists(context);
    lists.updateInstalledApplications();
    // Each round moves the clock by one retry delay and lets the event loop run what has come due.
    // The five extra rounds would expose a query that goes on past the limit.
    for (int i = 0; i < ApplicationLists::kQueryRetries + 5; ++i) {
        manual->advance(std::chrono::milliseconds(ApplicationLists::kQueryRetryMs));
        QCoreApplication::processEvents();
    }
    // The one added is the first query, made by the update itself before the retries.
    EXPECT_EQ(lists.queriesRun(), ApplicationLists::kQueryRetries + 1);

    // An index that fills up during the retries is taken.
    lists.updateInstalledApplications();
    // Filled only after the update has met an empty index, so the application can come in only
    // through a retry.
    installed = {{"org.gnome.Maps", "Maps"}};
    manual->advance(std::chrono::milliseconds(ApplicationLists::kQueryRetryMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(lists.m_cObjAppsListPtr(), QVariantList{record("Maps", "org.gnome.Maps")});
}

}  // namespace
