// One error-checking mutex per engine facade: a second lock by the owning
// thread fails instead of deadlocking.
#pragma once

#include <pthread.h>

class CEngineMutex {
public:
    CEngineMutex();
    ~CEngineMutex();
    CEngineMutex(const CEngineMutex&) = delete;
    CEngineMutex& operator=(const CEngineMutex&) = delete;

    // 0 on success, else the pthread error.
    int Lock();
    int Unlock();

    // Holds the mutex for the span of one facade operation.
    class CScopedLock {
    public:
        explicit CScopedLock(CEngineMutex& mutex) : m_rMutex(mutex), m_bLocked(mutex.Lock() == 0) {}
        ~CScopedLock() {
            if (m_bLocked) {
                m_rMutex.Unlock();
            }
        }
        CScopedLock(const CScopedLock&) = delete;
        CScopedLock& operator=(const CScopedLock&) = delete;
        bool Locked() const { return m_bLocked; }

    private:
        CEngineMutex& m_rMutex;
        bool m_bLocked;
    };

private:
    pthread_mutex_t m_Mutex;
    bool m_bCreated;
};
