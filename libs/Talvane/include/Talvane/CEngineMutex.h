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

private:
    pthread_mutex_t m_Mutex;
    bool m_bCreated;
};
