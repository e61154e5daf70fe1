#pragma once

#include "platform/core/Paths.h"

#include <QString>

#include <cstdint>

// Whether the Dismora this tool serves runs: a process of this user named
// Dismora whose data folder (where the trackers lie) and command-line port
// are this tool's. Both are compared as they take effect, so the same folder
// written another way (a trailing slash, a symbolic link, XDG_DATA_HOME
// spelled out as its default) is the same, and a Dismora of another home or
// port is not the one to talk to. A Dismora that has ended but is not yet
// reaped runs no more.
//
// Running is not serving: a Dismora that is starting has not opened its
// port yet, one that is quitting has stopped taking connections. Whether
// one serves is asked on its port, with no request, so that nothing runs in
// it: a serving Dismora closes a connection whose client has closed its
// side, at once.
class RunningCheck {
public:
    struct Target {
        QString dataFolder;
        std::uint16_t port = 0;

        bool operator==(const Target& o) const { return dataFolder == o.dataFolder && port == o.port; }
    };

    // The folder and port an environment gives Dismora.
    static Target targetIn(const dmr::Paths::Environment& env);
    static bool isDismoraRunning();

    enum class Presence {
        Serves,  // it took a connection on port and closed it when told
        Ended,   // no Dismora of this tool runs (any more)
        Silent,  // one runs, but served nobody within the time
    };
    // Asks, until one of them is so or timeoutMs have passed on the clock,
    // whether a Dismora serves on port or none runs any more.
    static Presence awaitServingOrEnd(std::uint16_t port, int timeoutMs);
};
