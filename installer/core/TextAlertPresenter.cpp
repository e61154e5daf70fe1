/*
 * Writes alerts as text and reads answers as lines from the input stream. present() handles a
 * single button itself and hands a real choice to ask(), which repeats its prompt until a line
 * matches a button or the input ends. When not interactive, nothing is read and the answer follows
 * from the number of buttons alone.
 */
#include "installer/core/TextAlertPresenter.h"

#include <cctype>
#include <string>

namespace dmrinstall {

namespace {

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

TextAlertPresenter::TextAlertPresenter(std::istream& in, std::ostream& out, bool interactive)
    : m_in(in), m_out(out), m_interactive(interactive)
{
}

int TextAlertPresenter::present(const Alert& alert)
{
    m_out << alert.message << '\n' << alert.informative << '\n';
    if (alert.buttons.size() == 1) {
        if (m_interactive) {
            m_out << "Press Enter for " << alert.buttons[0] << ". " << std::flush;
            std::string line;
            // What was typed is ignored, and the end of the input acknowledges the alert too.
            std::getline(m_in, line);
        }
        m_out.flush();
        return 0;
    }
    // For Proceed/Cancel an unattended run answers 2 - 1 = 1, which is Cancel.
    const int answer = m_interactive ? ask(alert) : static_cast<int>(alert.buttons.size()) - 1;
    m_out.flush();
    return answer;
}

// Asks until one button is named (its first letter will do); the end of the
// input counts as the last button.
int TextAlertPresenter::ask(const Alert& alert)
{
    std::string prompt;
    for (const std::string& button : alert.buttons)
        prompt += (prompt.empty() ? "" : "/") + button;
    for (;;) {
        m_out << prompt << "? " << std::flush;
        std::string line;
        if (!std::getline(m_in, line))
            return static_cast<int>(alert.buttons.size()) - 1;
        const std::string answer = lowered(trimmed(line));
        // An empty line matches nothing, so the prompt comes again instead of a default being
        // taken.
        for (std::size_t i = 0; i < alert.buttons.size() && !answer.empty(); ++i) {
            const std::string name = lowered(alert.buttons[i]);
            // With Proceed/Cancel, P gives 0 and cancel gives 1; of two labels sharing a first
            // letter, the earlier wins.
            if (answer == name || (answer.size() == 1 && answer[0] == name[0]))
                return static_cast<int>(i);
        }
    }
}

}  // namespace dmrinstall
