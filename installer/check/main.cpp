// DismoraInstallCheck: decides whether Dismora may be installed over what the
// machine holds, showing its alerts as dialogs on a desktop and as text on a
// terminal. Exit status 0: go on; 1: the installation stops; 2: usage.
//   DismoraInstallCheck [--root DIR] [--prefix DIR]
#include "installer/check/DialogAlertPresenter.h"
#include "installer/core/AlertFrontEnd.h"
#include "installer/core/InstallTree.h"
#include "installer/core/InstallerChecks.h"
#include "installer/core/TextAlertPresenter.h"

#include <QApplication>

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: DismoraInstallCheck [--root DIR] [--prefix DIR]\n");
    return 2;
}

void logLine(const std::string& line)
{
    ::syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string root;
    std::string prefix = DMR_INSTALL_PREFIX;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--root" || arg == "--prefix") && i + 1 < argc)
            (arg == "--root" ? root : prefix) = argv[++i];
        else
            return usage();
    }

    ::openlog("DismoraInstallCheck", LOG_PID, LOG_USER);
    const dmrinstall::InstallTree tree(root, prefix);
    const bool onTerminal = ::isatty(STDIN_FILENO) == 1;
    const dmrinstall::AlertFrontEnd frontEnd =
        dmrinstall::chooseAlertFrontEnd(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), onTerminal);

    std::unique_ptr<QApplication> app;
    std::unique_ptr<dmrinstall::IAlertPresenter> presenter;
    if (frontEnd == dmrinstall::AlertFrontEnd::Dialog) {
        app = std::make_unique<QApplication>(argc, argv);
        presenter = std::make_unique<DialogAlertPresenter>();
    } else {
        presenter = std::make_unique<dmrinstall::TextAlertPresenter>(std::cin, std::cout, onTerminal);
    }
    dmrinstall::InstallerChecks checks(tree, DMR_SUITE_VERSION, *presenter, logLine);
    return checks.run() == dmrinstall::InstallerChecks::Outcome::Proceed ? 0 : 1;
}
