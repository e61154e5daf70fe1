#pragma once

#include "installer/core/IAlertPresenter.h"

#include <memory>

class QMessageBox;

// Alerts as modal informational message boxes on the desktop.
class DialogAlertPresenter : public dmrinstall::IAlertPresenter {
public:
    int present(const dmrinstall::Alert& alert) override;

    // The box for one alert, its buttons in the alert's order; the last
    // button answers Escape.
    static std::unique_ptr<QMessageBox> makeBox(const dmrinstall::Alert& alert);
    // Which of the alert's buttons the box was closed with, or -1.
    static int pressedButton(const QMessageBox& box);
};
