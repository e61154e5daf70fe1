/*
 * Decides whether the installation may go on. run() looks for the conflicting application first;
 * once that alert is acknowledged, afterConflictAlert() takes over with rule B, while without a
 * conflict the installed versions are compared under rule A. The agent's version counts only where
 * Dismora itself is absent. Alerts go through show(), which also keeps the text that lastText()
 * returns.
 */
#include "installer/core/InstallerChecks.h"

#include "installer/core/VersionRules.h"

#include <utility>

namespace dmrinstall {

namespace {

const char* const kApplication = "Dismora";
const char* const kAgent = "DMRMultiMonitor";

}  // namespace

InstallerChecks::InstallerChecks(const InstallTree& tree, std::string newVersion, IAlertPresenter& presenter,
                                 LogSink log)
    : m_tree(tree), m_newVersion(std::move(newVersion)), m_presenter(presenter), m_log(std::move(log))
{
}

int InstallerChecks::show(const Alert& alert)
{
    m_lastText = alert.informative;
    return m_presenter.present(alert);
}

InstallerChecks::Outcome InstallerChecks::run()
{
    m_lastText.clear();
    if (m_tree.conflictingApplicationPresent()) {
        // Only button 0 leads to the second look; a closed alert (-1) stops the installation.
        if (show(Alert::conflictingApplication()) == 0)
            return afterConflictAlert();
        return Outcome::Stop;
    }

    if (m_tree.hasApplication(kApplication)) {
        // An entry without a version compares as zeros, so a new 2.1 counts as newer and goes
        // ahead without an alert.
        const int order = VersionRules::compareRuleA(m_newVersion, m_tree.applicationVersion(kApplication));
        if (order > 0)
            return Outcome::Proceed;
        if (order == 0)
            return show(Alert::sameVersion()) == 0 ? Outcome::Proceed : Outcome::Stop;
        show(Alert::higherApplication());
        return Outcome::Stop;
    }

    if (!m_tree.hasApplication(kAgent))
        return Outcome::Proceed;
    // Unlike for the application, an equal agent version passes without a question.
    if (VersionRules::compareRuleA(m_newVersion, m_tree.applicationVersion(kAgent)) >= 0)
        return Outcome::Proceed;
    show(Alert::higherAgent());
    return Outcome::Stop;
}

// The user has acknowledged the conflict. Installing beside the conflicting
// application is never allowed, so it must be gone by now; the version check
// then looks where the suite installs.
InstallerChecks::Outcome InstallerChecks::afterConflictAlert()
{
    // The tree is probed again, so an application removed while the alert was open no longer
    // blocks.
    if (m_tree.conflictingApplicationPresent()) {
        m_log("XXXXXX-----Terminating Installation");
        return Outcome::Stop;
    }
    if (!m_tree.hasApplication(kApplication))
        return Outcome::Proceed;

    const VersionNumbers numbers = VersionRules::ruleB(m_newVersion, m_tree.applicationVersion(kApplication));
    m_log("XXXXXX-----Current version: " + std::to_string(numbers.newNumber) +
          ", installed version: " + std::to_string(numbers.installedNumber));
    // Equal numbers go ahead without the same-version question that run() asks.
    if (numbers.newNumber >= numbers.installedNumber) {
        m_log("XXXXXX-----Snstalling");
        return Outcome::Proceed;
    }
    show(Alert::higherApplication());
    m_log("XXXXXX-----Terminating Installation");
    return Outcome::Stop;
}

}  // namespace dmrinstall
