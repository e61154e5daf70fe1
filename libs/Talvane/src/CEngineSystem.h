// Process-wide seam of the engine: the lookup of the active display passes
// through here, so that tests and benchmarks inside the build can put a
// scripted display in its place. Waits go through the suite's clock
// (util/Clock.h). Nothing here is exported from the shared library.
#pragma once

#include <Corbisel/Corbisel.h>

#include <functional>

class CEngineSystem {
public:
    using DisplaySource = std::function<int(Corbisel::IDisplay** out)>;

    // The display object of the active display (QueryInterface id 1).
    static int QueryDisplay(Corbisel::IDisplay** out);

    // An empty function restores the real QueryInterface.
    static void SetDisplaySource(DisplaySource source);
};
