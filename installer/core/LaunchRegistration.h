#pragma once

#include "installer/core/ICommandRunner.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dmrinstall {

// Registers the installed suite's desktop entry with the desktop database of
// the prefix the helper is installed in (the helper lives in <prefix>/bin).
class LaunchRegistration {
public:
    using LogSink = std::function<void(const std::string&)>;

    LaunchRegistration(ICommandRunner& runner, LogSink log);

    // "enable", "-enable" or "-e" in any case.
    static bool isEnableArgument(const std::string& argument);
    // The installation enclosing the helper: its path without the program
    // and its bin folder; absent when the path is too short to have one.
    static std::optional<std::string> enclosingInstall(const std::string& helperPath);

    // Registers once for every enable argument (the program path included)
    // and answers how many registrations were attempted.
    int handleArguments(const std::vector<std::string>& arguments, const std::string& helperPath);

    // 0 on success, else the status that was logged; nothing happens (and 0
    // is answered) when the helper has no enclosing installation.
    int startHelper(const std::string& helperPath);

private:
    ICommandRunner& m_runner;
    LogSink m_log;
};

}  // namespace dmrinstall
