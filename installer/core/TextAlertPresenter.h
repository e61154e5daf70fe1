#pragma once

#include "installer/core/IAlertPresenter.h"

#include <istream>
#include <ostream>

namespace dmrinstall {

// Alerts on a terminal. When nobody can answer (input is not a terminal), a
// one-button alert is acknowledged and a question takes its last button, so
// an unattended installation never confirms on the user's behalf.
class TextAlertPresenter : public IAlertPresenter {
public:
    TextAlertPresenter(std::istream& in, std::ostream& out, bool interactive);

    int present(const Alert& alert) override;

private:
    int ask(const Alert& alert);

    std::istream& m_in;
    std::ostream& m_out;
    bool m_interactive;
};

}  // namespace dmrinstall
