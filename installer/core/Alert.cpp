/*
 * Builds the fixed alerts of the installer checks, each as message, informative text and button
 * labels in that order. Their order matters, since an answer comes back as a button's index and
 * not as its label.
 */
#include "installer/core/Alert.h"

namespace dmrinstall {

Alert Alert::conflictingApplication()
{
    return {"Checking Requirements for Dismora Installation.",
            "Tilewright is already installed. Please un-install to proceed with the Dismora installation.",
            {"OK"}};
}

Alert Alert::sameVersion()
{
    // Proceed has to stay first: index 0 is the answer that lets the installation go on.
    return {"Same version already exists", "This version of 'Dismora' Software is already installed.",
            {"Proceed", "Cancel"}};
}

Alert Alert::higherApplication()
{
    return {"Dismora", "Higher version of 'Dismora' Software is already installed.", {"OK"}};
}

Alert Alert::higherAgent()
{
    return {"Dismora",
            "Higher Version of 'DMRMultiMonitor' Software is already installed. Please un-install to proceed with "
            "the Dismora installation.",
            {"OK"}};
}

}  // namespace dmrinstall
