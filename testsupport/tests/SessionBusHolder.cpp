// A test program that holds a session bus of its own (testsupport's
// SessionBus, where it listens by default) until it is killed: what the
// launcher's tests kill as ctest kills a test at its time-out. It prints the
// bus's address, and "ready", once the bus accepts clients.
#include "testsupport/SessionBus.h"

#include <QCoreApplication>

#include <cstdio>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    dmrtest::SessionBus bus;
    if (!bus.start())
        return 1;
    std::printf("bus %s\nready\n", bus.address().toUtf8().constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
