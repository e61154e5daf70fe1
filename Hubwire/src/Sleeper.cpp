/*
 * Blocks the calling thread for at least the given number of milliseconds.
 */
#include "Hubwire/src/Sleeper.h"

#include <chrono>
#include <thread>

namespace hubwire {

void ThreadSleeper::sleepMs(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace hubwire
