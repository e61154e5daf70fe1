/*
 * Picks the alert front end from two display names and a terminal flag; null and empty names count
 * as unset.
 */
#include "installer/core/AlertFrontEnd.h"

namespace dmrinstall {

AlertFrontEnd chooseAlertFrontEnd(const char* x11Display, const char* waylandDisplay, bool inputIsTerminal)
{
    const bool hasDisplay = (x11Display && *x11Display) || (waylandDisplay && *waylandDisplay);
    return hasDisplay && !inputIsTerminal ? AlertFrontEnd::Dialog : AlertFrontEnd::Text;
}

}  // namespace dmrinstall
