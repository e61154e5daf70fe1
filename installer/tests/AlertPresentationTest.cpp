/*
 * Runs two tables of cases: one for choosing between dialog and text alerts from the display
 * settings and the terminal flag, the other for what the text presenter prints and answers. The
 * text cases feed a string stream in place of the keyboard and compare the whole output, so a
 * changed prompt or line break fails them. Each row reaches its test body through GetParam, and
 * its name becomes part of the test's name.
 */
#include "installer/core/AlertFrontEnd.h"
#include "installer/core/TextAlertPresenter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <ostream>
#include <string>

using dmrinstall::Alert;
using dmrinstall::AlertFrontEnd;
using dmrinstall::TextAlertPresenter;

namespace {

struct FrontEndCase {
    // Goes into the gtest test name, so it must be unique in its table and made of letters and
    // digits only.
    const char* name;
    // Null and "" are both tried for the two display settings, and both must count as no display.
    const char* x11;
    const char* wayland;
    bool terminal;
    AlertFrontEnd expected;
};

// gtest finds this function through the type's namespace, so it has to stay beside the struct.
// Without it a failing case is printed as raw bytes.
void PrintTo(const FrontEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlertFrontEndTest : public ::testing::TestWithParam<FrontEndCase> {};

TEST_P(AlertFrontEndTest, DialogsOnlyOnADesktopWithoutTerminal)
{
    const FrontEndCase& c = GetParam();
    EXPECT_EQ(dmrinstall::chooseAlertFrontEnd(c.x11, c.wayland, c.terminal), c.expected);
}

// A terminal outweighs a desktop: TerminalOnDesktop sets both displays and still expects Text. One
// display setting alone is enough for Dialog when there is no terminal.
INSTANTIATE_TEST_SUITE_P(Installer, AlertFrontEndTest,
                         ::testing::Values(FrontEndCase{"X11Desktop", ":0", nullptr, false, AlertFrontEnd::Dialog},
                                           FrontEndCase{"WaylandDesktop", nullptr, "wayland-0", false,
                                                        AlertFrontEnd::Dialog},
                                           FrontEndCase{"TerminalOnDesktop", ":0", "wayland-0", true,
                                                        AlertFrontEnd::Text},
                                           FrontEndCase{"NoDisplay", nullptr, nullptr, false, AlertFrontEnd::Text},
                                           FrontEndCase{"EmptyDisplay", "", "", false, AlertFrontEnd::Text},
                                           FrontEndCase{"Terminal", nullptr, nullptr, true, AlertFrontEnd::Text}),
                         [](const ::testing::TestParamInfo<FrontEndCase>& info) {
                             return std::string(info.param.name);
                         });

struct TextCase {
    const char* name;
    Alert alert;
    bool interactive;
    const char* input;
    // Place of the chosen button in the alert: for the same-version alert 0 is Proceed and 1 is
    // Cancel.
    int expected;
    const char* output;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextAlertPresenterTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextAlertPresenterTest, PrintsTheAlertAndReadsTheAnswer)
{
    const TextCase& c = GetParam();
    std::istringstream in(c.input);
    std::ostringstream out;
    TextAlertPresenter presenter(in, out, c.interactive);
    EXPECT_EQ(presenter.present(c.alert), c.expected);
    EXPECT_EQ(out.str(), c.output);
}

const Alert kSame = Alert::sameVersion();
const Alert kHigher = Alert::higherApplication();
// The two alert lines without a prompt, which is all that may be printed when the presenter is not
// interactive.
const char* const kSameLines = "Same version already exists\nThis version of 'Dismora' Software is already installed.\n";

// The number of prompts in the expected output counts the reads. In AsksAgainUntilAnswered "yes"
// and the empty line are refused and "P" is taken, which makes three prompts and answer 0. In
// EndOfInputCancels "maybe" is refused and the second prompt meets the end of the stream, which
// gives 1, the last button. FirstLetter shows that surrounding blanks and letter case do not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Installer, TextAlertPresenterTest,
    ::testing::Values(
        TextCase{"UnattendedOk", kHigher, false, "", 0,
                 "Dismora\nHigher version of 'Dismora' Software is already installed.\n"},
        TextCase{"InteractiveOk", kHigher, true, "\n", 0,
                 "Dismora\nHigher version of 'Dismora' Software is already installed.\nPress Enter for OK. "},
        // Nobody to ask: never confirm on the user's behalf.
        TextCase{"UnattendedQuestionCancels", kSame, false, "proceed\n", 1, kSameLines},
        TextCase{"Proceed", kSame, true, "Proceed\n", 0,
                 "Same version already exists\nThis version of 'Dismora' Software is already installed.\n"
                 "Proceed/Cancel? "},
        TextCase{"FirstLetter", kSame, true, " c \n", 1,
                 "Same version already exists\nThis version of 'Dismora' Software is already installed.\n"
                 "Proceed/Cancel? "},
        TextCase{"AsksAgainUntilAnswered", kSame, true, "yes\n\nP\n", 0,
                 "Same version already exists\nThis version of 'Dismora' Software is already installed.\n"
                 "Proceed/Cancel? Proceed/Cancel? Proceed/Cancel? "},
        TextCase{"EndOfInputCancels", kSame, true, "maybe\n", 1,
                 "Same version already exists\nThis version of 'Dismora' Software is already installed.\n"
                 "Proceed/Cancel? Proceed/Cancel? "}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
