#pragma once

namespace dmrinstall {

enum class AlertFrontEnd { Text, Dialog };

// Dialogs when a desktop session is there and nobody sits at a terminal (a
// graphical package installer); text whenever a terminal runs the checks or
// no display is set.
AlertFrontEnd chooseAlertFrontEnd(const char* x11Display, const char* waylandDisplay, bool inputIsTerminal);

}  // namespace dmrinstall
