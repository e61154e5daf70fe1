// The process-wide instance of one engine facade and its reference count.
// libVantoric may start and stop the engine from different threads, so the
// two statics are serialised by a lock of their own.
#pragma once

#include "CEngineLog.h"

#include <Talvane/TalvaneResult.h>

#include <cstdint>
#include <mutex>
#include <new>

template <class TFacade>
class CInstanceHolder {
public:
    static std::uint32_t Acquire(TFacade** out) {
        std::lock_guard<std::mutex> guard(s_Lock);
        if (s_pInstance == nullptr) {
            s_pInstance = new (std::nothrow) TFacade();
            if (s_pInstance == nullptr) {
                CEngineLog::Write(CEngineLog::kError, "~Talvane GetInstance() - Memory allocation failed");
                return eMONERR_EXCEPTION;
            }
        }
        *out = s_pInstance;
        ++s_sRefCount;
        return 0;
    }

    static std::uint32_t Release() {
        std::lock_guard<std::mutex> guard(s_Lock);
        if (s_sRefCount == 0) {
            return 0;
        }
        if (--s_sRefCount == 0) {
            // Destroying does not uninitialise: only UnInitialize gives the display back.
            delete s_pInstance;
            s_pInstance = nullptr;
        }
        return 0;
    }

private:
    static inline std::mutex s_Lock;
    static inline TFacade* s_pInstance = nullptr;
    static inline std::int16_t s_sRefCount = 0;
};
