/*
 * Drives the installer's checks over real files in a temporary root. Each table row lays out what
 * is installed and scripts the user's answers, then compares the outcome, the alerts shown, the
 * log lines and the last alert text. Two smaller tests cover the lookup within a prefix and the
 * reading of a desktop entry.
 */
#include "installer/core/InstallerChecks.h"
#include "installer/core/DesktopEntry.h"
#include "installer/tests/InstallTreeFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using dmrinstall::Alert;
using dmrinstall::InstallerChecks;
using dmrinstall::InstallTree;

namespace {

using Outcome = InstallerChecks::Outcome;

// Answers alerts from a script and remembers what was shown.
class ScriptedPresenter : public dmrinstall::IAlertPresenter {
public:
    // Records the alert, runs the hook and only then takes the next scripted answer. When the
    // script is empty the answer is 0, the first button, so rows whose alert is simply
    // acknowledged can leave their answers out.
    int present(const Alert& alert) override
    {
        shown.push_back(alert.informative);
        if (onAlert)
            onAlert();
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return answer;
    }

    std::deque<int> answers;
    std::vector<std::string> shown;
    // Called while an alert counts as being up, which lets a row change the installed tree between
    // the check that raised the alert and the checks after it.
    std::function<void()> onAlert;
};

// Where the conflicting Tilewright is found: as a desktop entry under /usr/local, as a program
// under /usr/bin, or as an entry that disappears when the alert is shown.
enum class Conflict { None, EntryInLocal, ProgramInSystem, RemovedWhileAlertIsUp };

struct ChecksCase {
    const char* name;
    Conflict conflict;
    const char* installedApplication;  // null: not installed
    const char* installedAgent;        // null: not installed
    const char* newVersion;
    // Consumed in order, one for each alert; -1 stands for an alert closed without a button.
    std::vector<int> answers;
    Outcome expected;
    std::vector<std::string> alerts;
    std::vector<std::string> logs;
};

void PrintTo(const ChecksCase& c, std::ostream* os)
{
    *os << c.name;
}

// Taken from the alerts themselves, so rewording one needs no change in the table. Rows tell the
// alerts apart by this text alone.
const std::string kConflictText = Alert::conflictingApplication().informative;
const std::string kSameText = Alert::sameVersion().informative;
const std::string kHigherText = Alert::higherApplication().informative;
const std::string kHigherAgentText = Alert::higherAgent().informative;
const char* const kPrefix = "/usr";

class InstallerChecksTest : public ::testing::TestWithParam<ChecksCase> {};

TEST_P(InstallerChecksTest, DecidesOverTheInstalledTree)
{
    const ChecksCase& c = GetParam();
    InstallTreeFixture fixture;
    // Declared out here because the hook below captures it by reference and uses it while run() is
    // active.
    std::string conflictPath;
    // The entry is written without a version: its presence alone makes the conflict.
    if (c.conflict == Conflict::EntryInLocal || c.conflict == Conflict::RemovedWhileAlertIsUp)
        conflictPath = fixture.writeEntry("/usr/local", "Tilewright", nullptr);
    else if (c.conflict == Conflict::ProgramInSystem)
        conflictPath = fixture.writeProgram("/usr", "Tilewright");
    if (c.installedApplication)
        fixture.writeEntry(kPrefix, "Dismora", c.installedApplication);
    if (c.installedAgent)
        fixture.writeEntry(kPrefix, "DMRMultiMonitor", c.installedAgent);

    ScriptedPresenter presenter;
    presenter.answers.assign(c.answers.begin(), c.answers.end());
    // The hook runs at every alert. In ConflictRemovedHigherApplication a second alert follows,
    // and remove() on the path that is already gone just returns false.
    if (c.conflict == Conflict::RemovedWhileAlertIsUp)
        presenter.onAlert = [&] { std::filesystem::remove(conflictPath); };
    std::vector<std::string> logs;
    // The tree's own prefix is /usr, yet the conflict rows that use /usr/local must still be
    // noticed, so the conflict search reaches beyond that prefix.
    const InstallTree tree(fixture.root(), kPrefix);
    InstallerChecks checks(tree, c.newVersion, presenter, [&](const std::string& line) { logs.push_back(line); });

    EXPECT_EQ(checks.run(), c.expected);
    EXPECT_EQ(presenter.shown, c.alerts);
    EXPECT_EQ(logs, c.logs);
    // With no alert shown, the last text must be empty.
    EXPECT_EQ(checks.lastText(), c.alerts.empty() ? std::string() : c.alerts.back());
}

INSTANTIATE_TEST_SUITE_P(
    Installer, InstallerChecksTest,
    ::testing::Values(
        ChecksCase{"NothingInstalled", Conflict::None, nullptr, nullptr, "2.1", {}, Outcome::Proceed, {}, {}},
        ChecksCase{"OlderApplication", Conflict::None, "2.0", nullptr, "2.1", {}, Outcome::Proceed, {}, {}},
        ChecksCase{"HigherApplication", Conflict::None, "2.1", nullptr, "2.0", {}, Outcome::Stop, {kHigherText}, {}},
        ChecksCase{"ShorterNewOverLongerInstalled", Conflict::None, "2.1.5", nullptr, "2.1", {}, Outcome::Stop,
                   {kHigherText}, {}},
        ChecksCase{"SameApplicationProceed", Conflict::None, "2.1.5", nullptr, "2.1.5", {0}, Outcome::Proceed,
                   {kSameText}, {}},
        ChecksCase{"SameApplicationCancel", Conflict::None, "2.1.5", nullptr, "2.1.5", {1}, Outcome::Stop,
                   {kSameText}, {}},
        ChecksCase{"SameApplicationClosed", Conflict::None, "2.1", nullptr, "2.1", {-1}, Outcome::Stop, {kSameText},
                   {}},
        // The application's entry decides; the agent is not looked at then.
        ChecksCase{"OlderApplicationHigherAgent", Conflict::None, "2.0", "3.0", "2.1", {}, Outcome::Proceed, {}, {}},
        ChecksCase{"HigherAgent", Conflict::None, nullptr, "1.5", "1.4", {}, Outcome::Stop, {kHigherAgentText}, {}},
        ChecksCase{"SameAgent", Conflict::None, nullptr, "1.5", "1.5", {}, Outcome::Proceed, {}, {}},
        ChecksCase{"OlderAgent", Conflict::None, nullptr, "1.4", "1.5", {}, Outcome::Proceed, {}, {}},
        // The conflicting application blocks for as long as it is there.
        ChecksCase{"ConflictEntryStaysAfterOk", Conflict::EntryInLocal, nullptr, nullptr, "2.1", {0}, Outcome::Stop,
                   {kConflictText}, {"XXXXXX-----Terminating Installation"}},
        ChecksCase{"ConflictProgramStaysAfterOk", Conflict::ProgramInSystem, "2.0", nullptr, "2.1", {0},
                   Outcome::Stop, {kConflictText}, {"XXXXXX-----Terminating Installation"}},
        ChecksCase{"ConflictAlertClosed", Conflict::EntryInLocal, nullptr, nullptr, "2.1", {-1}, Outcome::Stop,
                   {kConflictText}, {}},
        ChecksCase{"ConflictRemovedNothingInstalled", Conflict::RemovedWhileAlertIsUp, nullptr, "9.9", "2.1", {0},
                   Outcome::Proceed, {kConflictText}, {}},
        ChecksCase{"ConflictRemovedOlderApplication", Conflict::RemovedWhileAlertIsUp, "2.1", nullptr, "2.1.5", {0},
                   Outcome::Proceed, {kConflictText},
                   {"XXXXXX-----Current version: 20105, installed version: 20100", "XXXXXX-----Snstalling"}},
        ChecksCase{"ConflictRemovedHigherApplication", Conflict::RemovedWhileAlertIsUp, "2.2.0", nullptr, "2.1.5",
                   {0, 0}, Outcome::Stop, {kConflictText, kHigherText},
                   {"XXXXXX-----Current version: 20105, installed version: 20200",
                    "XXXXXX-----Terminating Installation"}}),
    [](const ::testing::TestParamInfo<ChecksCase>& info) { return std::string(info.param.name); });

// One entry under /usr/local is looked up through two prefixes of the same root; the suite must be
// invisible from /usr, unlike the conflicting application.
TEST(InstallTreeTest, LooksForTheSuiteOnlyInItsOwnPrefix)
{
    InstallTreeFixture fixture;
    fixture.writeEntry("/usr/local", "Dismora", "9.0");
    EXPECT_FALSE(InstallTree(fixture.root(), "/usr").hasApplication("Dismora"));
    EXPECT_TRUE(InstallTree(fixture.root(), "/usr/local").hasApplication("Dismora"));
    EXPECT_EQ(InstallTree(fixture.root(), "/usr/local").applicationVersion("Dismora"), "9.0");
}

TEST(DesktopEntryTest, ReadsOnlyTheMainGroup)
{
    InstallTreeFixture fixture;
    const std::string path = fixture.root() + "/entry.desktop";
    // The key appears three times: in a comment, in an action group and in the main group. A
    // reader that took the first match outside comments would answer 7.0. The right line also has
    // blanks around key and value and a carriage return at its end, all of which must be trimmed.
    std::ofstream(path) << "# X-Dismora-BundleVersion=1.0\n[Desktop Action open]\nX-Dismora-BundleVersion=7.0\n"
                           "[Desktop Entry]\n  X-Dismora-BundleVersion = 2.1.5 \r\nName=Dismora\n";
    EXPECT_EQ(dmrinstall::DesktopEntry::value(path, "X-Dismora-BundleVersion"), "2.1.5");
    // A key that is absent and a file that is absent both give nullopt, so a caller cannot tell
    // them apart.
    EXPECT_EQ(dmrinstall::DesktopEntry::value(path, "Exec"), std::nullopt);
    EXPECT_EQ(dmrinstall::DesktopEntry::value(fixture.root() + "/missing.desktop", "Name"), std::nullopt);
}

}  // namespace
