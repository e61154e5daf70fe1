/*
 * Checks where the program's files and folders go, with HOME pointed at a temporary tree and the
 * XDG variables under test control. The tests go from the defaults, through variables that
 * override them and the user-dirs file that names the documents folder, to creating the folders on
 * disk. Locations are computed from the environment at each call, so a test changes variables
 * first and then asks.
 */
#include "platform/core/Paths.h"
#include "platform/core/tests/TempTree.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using dmr::Paths;

namespace {

// Cleared before each test; a variable left out here would let the settings of whoever runs the
// tests decide the result.
const char* const kXdgVariables[] = {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS",
                                     "XDG_DOCUMENTS_DIR", "XDG_RUNTIME_DIR"};

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.setEnv("HOME", tree.root().c_str());
        for (const char* name : kXdgVariables)
            tree.setEnv(name, nullptr);
    }
    std::string home() const { return tree.root(); }
    // A fresh one for each test, since gtest builds a new fixture object; its destructor puts the
    // environment back.
    TempTree tree;
};

TEST_F(PathsTest, EveryLocationFollowsHomeWhenNoXdgVariableIsSet)
{
    const std::string h = home();
    const std::pair<std::string, std::string> cases[] = {
        {Paths::supportDir(), h + "/.local/share/Dismora"},
        {Paths::firmwareHistoryFile(), h + "/.local/share/Dismora/Dismora2_FW_History.plist"},
        {Paths::logsDir(), h + "/.local/state/Dismora"},
        {Paths::screenSplitLogFile(), h + "/.local/state/Dismora/ScreenSplit.log"},
        {Paths::hubwireLogFile(), h + "/.local/state/Dismora/Hubwire.log"},
        {Paths::appSettingsFile(), h + "/.config/Dismora/Dismora2.plist"},
        {Paths::appUserDefaultsFile(), h + "/.config/Dismora/UserDefaults.plist"},
        {Paths::agentSettingsFile(), h + "/.config/Dismora/DMRMultiMonitor/Dismora2.plist"},
        {Paths::agentUserDefaultsFile(), h + "/.config/Dismora/DMRMultiMonitor/UserDefaults.plist"},
        {Paths::downloadDir(), h + "/Documents/DMR"},
        {Paths::runtimeDir(), h + "/.local/state/Dismora/run"},
        {Paths::autostartDir(), h + "/.config/autostart"},
        {Paths::userApplicationsDir(), h + "/.local/share/applications"},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
    // Order matters: the user's own folder comes first, then the system folders used when
    // XDG_DATA_DIRS is unset.
    EXPECT_EQ(Paths::applicationsDirs(),
              (std::vector<std::string>{h + "/.local/share/applications", "/usr/local/share/applications",
                                        "/usr/share/applications"}));
}

TEST_F(PathsTest, AbsoluteXdgVariablesWinAndRelativeOnesAreIgnored)
{
    tree.setEnv("XDG_DATA_HOME", "/x/data");
    // A relative value counts as unset, so logsDir() below falls back to .local/state under HOME.
    tree.setEnv("XDG_STATE_HOME", "relative/state");
    tree.setEnv("XDG_CONFIG_HOME", "/x/config");
    tree.setEnv("XDG_RUNTIME_DIR", "/run/user/4242");
    // The relative entry in the middle is dropped and the other two keep their order.
    tree.setEnv("XDG_DATA_DIRS", "/opt/share:relative:/usr/share");
    tree.setEnv("XDG_DOCUMENTS_DIR", "/x/docs");

    EXPECT_EQ(Paths::supportDir(), "/x/data/Dismora");
    EXPECT_EQ(Paths::logsDir(), home() + "/.local/state/Dismora");
    EXPECT_EQ(Paths::appSettingsFile(), "/x/config/Dismora/Dismora2.plist");
    EXPECT_EQ(Paths::agentSettingsFile(), "/x/config/Dismora/DMRMultiMonitor/Dismora2.plist");
    EXPECT_EQ(Paths::autostartDir(), "/x/config/autostart");
    EXPECT_EQ(Paths::runtimeDir(), "/run/user/4242/Dismora");
    EXPECT_EQ(Paths::downloadDir(), "/x/docs/DMR");
    EXPECT_EQ(Paths::applicationsDirs(), (std::vector<std::string>{"/x/data/applications", "/opt/share/applications",
                                                                   "/usr/share/applications"}));
}

TEST_F(PathsTest, DocumentsFolderComesFromUserDirsFile)
{
    struct Case {
        const char* file;
        std::string expected;
    };
    const std::string h = home();
    // $HOME is expanded and a trailing slash is not doubled: "/srv/docs/" gives "/srv/docs/DMR". A
    // relative path, an unquoted value or an empty file falls back to Documents under HOME.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", h + "/Dokumente/DMR"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs/DMR"},
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", h + "/Documents/DMR"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", h + "/Documents/DMR"},
        {"", h + "/Documents/DMR"},
    };
    for (const Case& c : cases) {
        // Each write replaces the file of the case before, so downloadDir() has to read it anew at
        // every call.
        tree.writeFile(".config/user-dirs.dirs", c.file);
        EXPECT_EQ(Paths::downloadDir(), c.expected) << c.file;
    }
}

TEST_F(PathsTest, EnsureDirCreatesPrivateFoldersAndRefusesFiles)
{
    // The cfg folder does not exist yet, so ensureParentDir() has to create several levels at
    // once.
    tree.setEnv("XDG_CONFIG_HOME", tree.path("cfg").c_str());
    const std::string file = Paths::agentSettingsFile();
    ASSERT_TRUE(Paths::ensureParentDir(file));
    struct stat st {};
    ASSERT_EQ(::stat(Paths::agentConfigDir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A folder that is already there counts as success.
    EXPECT_TRUE(Paths::ensureDir(Paths::agentConfigDir()));

    tree.writeFile("plain", "x");
    EXPECT_FALSE(Paths::ensureDir(tree.path("plain")));
    // Here the file stands where a parent folder would have to be.
    EXPECT_FALSE(Paths::ensureDir(tree.path("plain/below")));
    EXPECT_FALSE(Paths::ensureDir(""));
}

}  // namespace
