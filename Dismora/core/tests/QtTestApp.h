#pragma once

#include <functional>

// The tests' application object (offscreen widgets), made once on the main thread.
void ensureQtApp();
// Runs the main loop until done() answers true or timeoutMs pass; returns done().
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);
