#pragma once

#include <functional>

// The tests' application object (widgets on the offscreen platform unless the
// environment names another), made once on the main thread.
void ensureQtApp();
// Runs the main thread's event loop until done() answers true or timeoutMs
// pass; returns done().
bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs the main thread's event loop until every call posted to it so far has
// run (a call posted after them has): what a manual clock handed on as it
// moved has then happened. False when that did not come within timeoutMs.
bool runPostedCalls(int timeoutMs = 10000);
