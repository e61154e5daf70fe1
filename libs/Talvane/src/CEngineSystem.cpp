/*
 * Looks up the active display, either through a replaceable hook or, when none is set, through
 * QueryInterface; one lock guards the hook.
 */
#include "CEngineSystem.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

CEngineSystem::DisplaySource& DisplayHook() {
    static CEngineSystem::DisplaySource hook;
    return hook;
}

}  // namespace

int CEngineSystem::QueryDisplay(Corbisel::IDisplay** out) {
    DisplaySource hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        // The copy lets the hook run outside the lock, so it may itself call SetDisplaySource
        // without deadlock.
        hook = DisplayHook();
    }
    if (hook) {
        return hook(out);
    }
    void* object = nullptr;
    const int result = QueryInterface(Corbisel::kActiveDisplayId, &object);
    *out = static_cast<Corbisel::IDisplay*>(object);
    return result;
}

void CEngineSystem::SetDisplaySource(DisplaySource source) {
    std::lock_guard<std::mutex> guard(HookLock());
    DisplayHook() = std::move(source);
}
