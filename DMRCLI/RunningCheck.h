#pragma once

#include "platform/core/Paths.h"

#include <QString>

#include <cstdint>

// Whether the Dismora this tool serves runs: a process of this user named
// Dismora whose data folder (where the trackers lie) and command-line port
// are this tool's. Both are compared as they take effect, so the same folder
// written another way (a trailing slash, a symbolic link, XDG_DATA_HOME
// spelled out as its default) is the same, and a Dismora of another home or
// port is not the one to talk to.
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
};
