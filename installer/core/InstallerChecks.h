#pragma once

#include "installer/core/IAlertPresenter.h"
#include "installer/core/InstallTree.h"

#include <functional>
#include <string>

namespace dmrinstall {

// The checks that decide whether the suite may be installed over what a
// machine already holds: the conflicting screen-split application, and the
// installed versions of Dismora and of its agent DMRMultiMonitor.
class InstallerChecks {
public:
    enum class Outcome {
        Proceed,  // go on with the installation
        Stop,     // the user stays before the installation and may only go back
    };

    using LogSink = std::function<void(const std::string&)>;

    InstallerChecks(const InstallTree& tree, std::string newVersion, IAlertPresenter& presenter, LogSink log);

    // Runs every check, showing alerts where the user must know or decide.
    Outcome run();

    // The informative text of the last alert shown (empty when none was).
    const std::string& lastText() const { return m_lastText; }

private:
    Outcome afterConflictAlert();
    int show(const Alert& alert);

    const InstallTree& m_tree;
    std::string m_newVersion;
    IAlertPresenter& m_presenter;
    LogSink m_log;
    std::string m_lastText;
};

}  // namespace dmrinstall
