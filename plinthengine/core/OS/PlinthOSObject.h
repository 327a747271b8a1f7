// The system objects behind POSHandle, and the report of a failed system call.
// Private to the OS layer.
#pragma once

#include <pthread.h>

#include <cerrno>

#include "OS/PlinthOSHandle.h"

namespace Plinth
{

class POSObject
{
public:
    POSObject() = default;
    POSObject(const POSObject&) = delete;
    POSObject& operator=(const POSObject&) = delete;
    virtual ~POSObject() = default;

    // Gives up the handle's hold on the object.
    virtual void close() { delete this; }
};

// A mutex and a condition variable: what semaphores and event flags wait on.
class PConditionObject : public POSObject
{
public:
    ~PConditionObject() override;

    // 0, or the failing call's error code.
    int initialize();

    // Waits until ready() holds, then runs take(), both under the mutex.
    // 0, or the failing call's error code.
    template <typename Ready, typename Take>
    int waitUntil(Ready ready, Take take);

    // Runs change() under the mutex. 0, or the failing call's error code.
    template <typename Change>
    int update(Change change);

    pthread_mutex_t m_mutex;
    pthread_cond_t m_condition;

private:
    bool m_mutexInitialized = false;
    bool m_conditionInitialized = false;
};

template <typename Ready, typename Take>
int PConditionObject::waitUntil(Ready ready, Take take)
{
    int code = pthread_mutex_lock(&m_mutex);
    if (code != 0)
    {
        return code;
    }
    while (!ready())
    {
        code = pthread_cond_wait(&m_condition, &m_mutex);
        if (code != 0)
        {
            pthread_mutex_unlock(&m_mutex);
            return code;
        }
    }
    take();
    return pthread_mutex_unlock(&m_mutex);
}

template <typename Change>
int PConditionObject::update(Change change)
{
    const int code = pthread_mutex_lock(&m_mutex);
    if (code != 0)
    {
        return code;
    }
    change();
    return pthread_mutex_unlock(&m_mutex);
}

// Reports a failed system call: the error code becomes errno for
// HandleLastError, which reports it under message. Returns PE_UNKNOWN_ERROR.
PResult ReportSystemError(int code, const char* message);
// The same, naming the cause beside the system's text (HandleLastError's).
PResult ReportSystemError(int code, const char* message, const char* cause);

// Readies a freshly allocated object (null: the allocation failed). On failure
// the object is deleted and the failure reported under message (PE_UNKNOWN_ERROR).
PResult InitializeConditionObject(PConditionObject* object, const char* message);

// The error code for a call made on a handle that holds no object.
constexpr int kNoObjectError = EBADF;

}  // namespace Plinth
