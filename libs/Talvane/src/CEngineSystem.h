// Process-wide seams of the engine: every bus wait and the lookup of the
// active display pass through here, so that tests and benchmarks inside the
// build can replace them. Nothing here is exported from the shared library.
#pragma once

#include <Corbisel/Corbisel.h>

#include <functional>

class CEngineSystem {
public:
    using Sleeper = std::function<void(unsigned long microseconds)>;
    using DisplaySource = std::function<int(Corbisel::IDisplay** out)>;

    // Blocks the calling thread; a wait of 0 does nothing.
    static void SleepMicroseconds(unsigned long microseconds);
    static void SleepMilliseconds(unsigned long milliseconds);

    // The display object of the active display (QueryInterface id 1).
    static int QueryDisplay(Corbisel::IDisplay** out);

    // An empty function restores the real sleep or QueryInterface.
    static void SetSleeper(Sleeper sleeper);
    static void SetDisplaySource(DisplaySource source);
};
