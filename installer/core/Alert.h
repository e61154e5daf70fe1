#pragma once

#include <string>
#include <vector>

namespace dmrinstall {

// One informational alert of the installer checks; buttons[0] is the default.
struct Alert {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;

    static Alert conflictingApplication();
    static Alert sameVersion();
    static Alert higherApplication();
    static Alert higherAgent();
};

}  // namespace dmrinstall
