#pragma once

#include "installer/core/Alert.h"

namespace dmrinstall {

// Shows an alert and waits for the user.
class IAlertPresenter {
public:
    virtual ~IAlertPresenter() = default;
    // The index of the button pressed, or -1 when the alert was closed
    // without one.
    virtual int present(const Alert& alert) = 0;
};

}  // namespace dmrinstall
