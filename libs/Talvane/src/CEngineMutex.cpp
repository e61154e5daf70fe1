/*
 * Wraps an error-checking pthread mutex, so that relocking by the owner or unlocking by another
 * thread returns an error code; if set-up failed, Lock and Unlock answer EINVAL instead of
 * touching the mutex.
 */
#include <Talvane/CEngineMutex.h>

#include <cerrno>

CEngineMutex::CEngineMutex() : m_Mutex(), m_bCreated(false) {
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        return;
    }
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0) {
        m_bCreated = pthread_mutex_init(&m_Mutex, &attributes) == 0;
    }
    pthread_mutexattr_destroy(&attributes);
}

CEngineMutex::~CEngineMutex() {
    // Destroying a mutex that was not initialised is undefined.
    if (m_bCreated) {
        pthread_mutex_destroy(&m_Mutex);
    }
}

int CEngineMutex::Lock() {
    return m_bCreated ? pthread_mutex_lock(&m_Mutex) : EINVAL;
}

int CEngineMutex::Unlock() {
    return m_bCreated ? pthread_mutex_unlock(&m_Mutex) : EINVAL;
}
