#pragma once

#include <functional>

class QObject;

namespace dmr {

// Work that runs later from an event loop, timed by the process-wide clock
// (util/Clock.h), so that tests move time instead of waiting. Any thread may
// schedule it.
class DelayedCall {
public:
    // Runs call on context's thread, from its event loop, ms milliseconds from
    // now on the clock (never earlier); dropped when context is destroyed
    // first.
    static void after(int ms, QObject* context, std::function<void()> call);
    // The same on the application's main thread; dropped when there is no
    // application object.
    static void onMainLoop(int ms, std::function<void()> call);
};

}  // namespace dmr
