/*
 * Tests the registration of the installed desktop entry with a runner that records commands
 * instead of starting them, and then the real runner on its own. The fixture joins a temporary
 * tree, the recorder and a list of log lines, and each registration() call builds a fresh object
 * on top of them. Calls and log lines therefore add up within one test. Results are plain
 * integers: 0 for success, a command's exit status, or a negative errno value when there was
 * nothing to run.
 */
#include "installer/core/LaunchRegistration.h"
#include "installer/core/SpawnCommandRunner.h"
#include "installer/tests/InstallTreeFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

using dmrinstall::LaunchRegistration;

namespace {

class RecordingRunner : public dmrinstall::ICommandRunner {
public:
    // Keeps the command and returns the preset status, so a test can make the tool fail without
    // starting a process.
    int run(const std::vector<std::string>& argv) override
    {
        calls.push_back(argv);
        return status;
    }

    std::vector<std::vector<std::string>> calls;
    int status = 0;
};

struct ArgumentCase {
    const char* argument;
    bool enables;
};

void PrintTo(const ArgumentCase& c, std::ostream* os)
{
    *os << '"' << c.argument << '"';
}

class EnableArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(EnableArgumentTest, IgnoresCaseButNotSpelling)
{
    EXPECT_EQ(LaunchRegistration::isEnableArgument(GetParam().argument), GetParam().enables) << GetParam().argument;
}

// Only enable, -enable and -e are accepted, in either letter case. A second dash, a value after
// the word, a bare "e" and an empty argument are refused.
INSTANTIATE_TEST_SUITE_P(Installer, EnableArgumentTest,
                         ::testing::Values(ArgumentCase{"enable", true}, ArgumentCase{"ENABLE", true},
                                           ArgumentCase{"-enable", true}, ArgumentCase{"-E", true},
                                           ArgumentCase{"-e", true}, ArgumentCase{"--enable", false},
                                           ArgumentCase{"enable=1", false}, ArgumentCase{"e", false},
                                           ArgumentCase{"", false}));

TEST(LaunchRegistrationTest, EnclosingInstallIsAboveTheBinFolder)
{
    // The file name and its folder are taken off: /usr/bin/Kindlestart leaves /usr. A doubled
    // slash before bin leaves no trace, and /bin/Kindlestart gives "/" rather than an empty
    // string. A relative path, or one without a folder above the program, has no enclosing
    // install.
    EXPECT_EQ(LaunchRegistration::enclosingInstall("/usr/bin/Kindlestart"), "/usr");
    EXPECT_EQ(LaunchRegistration::enclosingInstall("/opt/dis mora//bin/Kindlestart"), "/opt/dis mora");
    EXPECT_EQ(LaunchRegistration::enclosingInstall("/bin/Kindlestart"), "/");
    EXPECT_EQ(LaunchRegistration::enclosingInstall("bin/Kindlestart"), std::nullopt);
    EXPECT_EQ(LaunchRegistration::enclosingInstall("/Kindlestart"), std::nullopt);
}

class LaunchRegistrationFixture : public ::testing::Test {
protected:
    LaunchRegistration registration()
    {
        // The callback captures this and the runner belongs to the fixture, so the returned object
        // must not outlive the test.
        return LaunchRegistration(m_runner, [this](const std::string& line) { m_logs.push_back(line); });
    }

    std::string helperPath() const { return m_tree.root() + "/usr/bin/Kindlestart"; }
    // Must agree with helperPath(): both lie under the same /usr, since the folder is worked out
    // from the helper's path.
    std::string folder() const { return m_tree.root() + "/usr/share/applications"; }

    InstallTreeFixture m_tree;
    RecordingRunner m_runner;
    std::vector<std::string> m_logs;
};

TEST_F(LaunchRegistrationFixture, RefreshesThePrefixsDesktopDatabaseOncePerEnableArgument)
{
    m_tree.writeEntry("/usr", "Dismora", "2.0.0");
    // The result counts the enable arguments: ENABLE and -E make 2, while the helper's own path
    // and --enable add nothing. Each one counted runs the command again.
    EXPECT_EQ(registration().handleArguments({helperPath(), "ENABLE", "--enable", "-E"}, helperPath()), 2);
    // The tool is given the folder of the entries, not the entry's file.
    const std::vector<std::string> expected{"update-desktop-database", "-q", folder()};
    EXPECT_EQ(m_runner.calls, (std::vector<std::vector<std::string>>{expected, expected}));
    EXPECT_TRUE(m_logs.empty());
}

TEST_F(LaunchRegistrationFixture, DoesNothingWithoutAnEnableArgument)
{
    m_tree.writeEntry("/usr", "Dismora", "2.0.0");
    EXPECT_EQ(registration().handleArguments({helperPath()}, helperPath()), 0);
    EXPECT_TRUE(m_runner.calls.empty());
}

TEST_F(LaunchRegistrationFixture, FailuresAreLoggedOnly)
{
    // No desktop entry installed: nothing to register.
    EXPECT_EQ(registration().startHelper(helperPath()), -ENOENT);
    // The missing entry is noticed before any command is started.
    EXPECT_TRUE(m_runner.calls.empty());

    m_tree.writeEntry("/usr", "Dismora", "2.0.0");
    // A failing tool's status comes back unchanged and is logged, but nothing is thrown.
    m_runner.status = 3;
    EXPECT_EQ(registration().startHelper(helperPath()), 3);
    const std::string url = "file://" + folder() + "/Dismora.desktop";
    // Both calls logged into the same list. The first line ends in -2 because ENOENT is 2 on
    // Linux, the second in the status set above.
    EXPECT_EQ(m_logs, (std::vector<std::string>{"QVTR_LAUNCH>>>Failed to LSRegisterURL '" + url + "': -2",
                                                "QVTR_LAUNCH>>>Failed to LSRegisterURL '" + url + "': 3"}));
}

TEST_F(LaunchRegistrationFixture, HelperWithoutEnclosingInstallRegistersNothing)
{
    // No enclosing install is not an error: the result is 0 and nothing is logged, unlike a
    // missing entry.
    EXPECT_EQ(registration().startHelper("/Kindlestart"), 0);
    EXPECT_TRUE(m_runner.calls.empty());
    EXPECT_TRUE(m_logs.empty());
}

// The registration tool gets its arguments as they are: no shell sees them.
TEST(SpawnCommandRunnerTest, PassesArgumentsVerbatimAndReportsStatus)
{
    InstallTreeFixture tree;
    const std::string out = tree.root() + "/args";
    const std::string script = tree.writeProgram("/usr", "record");
    // Rewriting the file keeps the executable mode that writeProgram set. The temporary stream
    // closes at the end of the statement; a script still open for writing could not be executed.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$DMR_ARGS_OUT\"\nexit 7\n";
    ::setenv("DMR_ARGS_OUT", out.c_str(), 1);

    dmrinstall::SpawnCommandRunner runner;
    // The first element is the program, the rest its arguments. The script writes each argument on
    // a line of its own, so splitting at the blank or expanding "*" would show up in the file.
    EXPECT_EQ(runner.run({script, "a b", "$(touch x); `id`", "*"}), 7);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a b\n$(touch x); `id`\n*\n");

    // Failures to start are negative, which keeps them apart from exit statuses such as the 7
    // above. An empty command has no program to start and gives -EINVAL.
    EXPECT_EQ(runner.run({tree.root() + "/no-such-program"}), -ENOENT);
    EXPECT_EQ(runner.run({}), -EINVAL);
    ::unsetenv("DMR_ARGS_OUT");
}

}  // namespace
