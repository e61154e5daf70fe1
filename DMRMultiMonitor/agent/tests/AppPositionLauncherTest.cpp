// Opening the applications of the application-position display: who is
// started, who is left alone, and that a notification alone never starts an
// application the user did not choose.
#include "DMRMultiMonitor/agent/AppPositionLauncher.h"
#include "platform/windows/SimWindowServices.h"
#include "shared/PlistFile.h"
#include "sim/WindowServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

// A workspace that records what it was asked to start.
class RecordingWorkspace : public dmr::Workspace {
public:
    std::vector<dmr::InstalledApplication> installedApplications() const override { return {}; }
    WindowControl windowControl(bool) const override { return WindowControl::Granted; }
    bool hasUserInterface(int) const override { return true; }
    bool launchApplication(const std::string& identifier, std::string* error) const override
    {
        asked.push_back(identifier);
        if (failing.count(identifier)) {
            if (error)
                *error = "refused";
            return false;
        }
        return true;
    }
    mutable std::vector<std::string> asked;
    std::set<std::string> failing;
};

QVariantMap record(const QString& name, const QString& identifier)
{
    return {{"DisplayName", name}, {"BundleIdentifier", identifier}};
}

// An entry of a stored list as the main application writes it.
QVariantList entry(const QString& name, const QString& identifier)
{
    return {name, identifier, 11};
}

struct AppPositionLauncherTest : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings = dir.filePath("Dismora2.plist");
        // The user's lists of two monitors in the main application's settings.
        ASSERT_TRUE(PlistFile::setValueForKey(settings,
                                              QVariantList{entry("Editor", "org.example.Editor"),
                                                           entry("Browser", "org.example.Browser")},
                                              "ZRT 27Q900_16469_4321_AppPosAppList"));
        ASSERT_TRUE(PlistFile::setValueForKey(settings, QVariantList{entry("Ghost", "org.example.Ghost")},
                                              "Other_1_2_AppPosAppList"));
        ASSERT_TRUE(PlistFile::setValueForKey(settings, QVariantList{entry("Mail", "org.example.Mail")},
                                              "ZRT 27Q900_16469_4321_AutoPictureMode"));
        const int editor = server->addApplication({0, "org.example.Editor", "regular"});
        dmrsim::SimWindow window;
        window.pid = editor;
        window.frame = {10, 40, 400, 300};
        server->openWindow(window);
    }

    QTemporaryDir dir;
    QString settings;
    std::shared_ptr<dmrsim::WindowServer> server = std::make_shared<dmrsim::WindowServer>();
    dmr::SimWindowServices windows{server};
    RecordingWorkspace workspace;
    const QVariantList installed{record("Editor", "org.example.Editor"), record("Browser", "org.example.Browser"),
                                 record("Terminal", "org.example.Terminal"), record("Mail", "org.example.Mail")};
};

TEST_F(AppPositionLauncherTest, OnlyChosenInstalledApplicationsWithoutAWindowAreStartedOnce)
{
    AppPositionLauncher launcher(workspace, windows, settings);
    const QStringList positions{"org.example.Editor",   "org.example.Browser", "org.example.Terminal",
                                "None",                 "org.example.Ghost",   "org.example.Browser",
                                "org.example.Mail"};
    // Editor shows a window already; Terminal and Mail were never chosen by
    // the user (Mail only for presets); Ghost is not installed.
    EXPECT_EQ(launcher.LaunchAppPosApplications(positions, installed, true), QStringList{"org.example.Browser"});
    EXPECT_EQ(workspace.asked, std::vector<std::string>{"org.example.Browser"});
    EXPECT_EQ(launcher.isAppInstalled("org.example.Terminal"), std::optional<QString>("Terminal"));
    EXPECT_EQ(launcher.isAppInstalled("org.example.Ghost"), std::nullopt);
    EXPECT_FALSE(launcher.isAppInstalledBasedOnBundleIdentifier("None"));
}

TEST_F(AppPositionLauncherTest, NothingStartsUnlessTheMainApplicationLaunchedTheAgentForIt)
{
    AppPositionLauncher launcher(workspace, windows, settings);
    EXPECT_TRUE(launcher.LaunchAppPosApplications({"org.example.Browser"}, installed, false).isEmpty());
    EXPECT_TRUE(launcher.LaunchAppPosApplications({}, installed, true).isEmpty());
    EXPECT_TRUE(workspace.asked.empty());
    // The installed list is kept for the lookups all the same.
    EXPECT_TRUE(launcher.isAppInstalledBasedOnBundleIdentifier("org.example.Browser"));

    // Without the user's settings nothing is chosen.
    AppPositionLauncher unchosen(workspace, windows, dir.filePath("missing.plist"));
    EXPECT_TRUE(unchosen.LaunchAppPosApplications({"org.example.Browser"}, installed, true).isEmpty());
    EXPECT_TRUE(workspace.asked.empty());
}

TEST_F(AppPositionLauncherTest, AFailedStartIsSkippedAndTheRestGoOn)
{
    ASSERT_TRUE(PlistFile::setValueForKey(settings,
                                          QVariantList{entry("Browser", "org.example.Browser"),
                                                       entry("Terminal", "org.example.Terminal")},
                                          "ZRT 27Q900_16469_4321_AppPosAppList"));
    workspace.failing.insert("org.example.Browser");
    AppPositionLauncher launcher(workspace, windows, settings);
    EXPECT_EQ(launcher.LaunchAppPosApplications({"org.example.Browser", "org.example.Terminal"}, installed, true),
              QStringList{"org.example.Terminal"});
    EXPECT_EQ(workspace.asked, (std::vector<std::string>{"org.example.Browser", "org.example.Terminal"}));
}

}  // namespace
