#pragma once

#include <functional>

class QObject;

namespace dmr {

// Work that runs later from an event loop. Any thread may schedule it.
class DelayedCall {
public:
    // Runs call on context's thread, from its event loop, about ms
    // milliseconds from now (never earlier); dropped when context is destroyed
    // first.
    static void after(int ms, QObject* context, std::function<void()> call);
    // The same on the application's main thread; dropped when there is no
    // application object.
    static void onMainLoop(int ms, std::function<void()> call);

    // Multiplies every later delay, so that tests of code that waits seconds
    // run in milliseconds. 1.0 is real time.
    static void setTimeScale(double factor);
    static double timeScale();
};

}  // namespace dmr
