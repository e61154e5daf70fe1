#include "CEngineSystem.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

CEngineSystem::Sleeper& SleeperHook() {
    static CEngineSystem::Sleeper hook;
    return hook;
}

CEngineSystem::DisplaySource& DisplayHook() {
    static CEngineSystem::DisplaySource hook;
    return hook;
}

void RealSleep(unsigned long microseconds) {
    timespec remaining{static_cast<time_t>(microseconds / 1000000UL),
                       static_cast<long>((microseconds % 1000000UL) * 1000UL)};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace

void CEngineSystem::SleepMicroseconds(unsigned long microseconds) {
    if (microseconds == 0) {
        return;
    }
    Sleeper hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
        hook = SleeperHook();
    }
    if (hook) {
        hook(microseconds);
    } else {
        RealSleep(microseconds);
    }
}

void CEngineSystem::SleepMilliseconds(unsigned long milliseconds) {
    SleepMicroseconds(milliseconds * 1000UL);
}

int CEngineSystem::QueryDisplay(Corbisel::IDisplay** out) {
    DisplaySource hook;
    {
        std::lock_guard<std::mutex> guard(HookLock());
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

void CEngineSystem::SetSleeper(Sleeper sleeper) {
    std::lock_guard<std::mutex> guard(HookLock());
    SleeperHook() = std::move(sleeper);
}

void CEngineSystem::SetDisplaySource(DisplaySource source) {
    std::lock_guard<std::mutex> guard(HookLock());
    DisplayHook() = std::move(source);
}
