#pragma once

#include <functional>

// The tests' application object, made on first use on the main thread.
void ensureQtApp();
// Runs the main thread's event loop until done() answers true or timeoutMs
// pass; returns done().
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);
