/*
 * POSHandle owns at most one POSObject and ends it through the object's own close(). A move hands
 * the object over and leaves the source empty, and adopt() closes any held object before taking
 * the new one. PConditionObject records which of its mutex and condition variable were
 * initialized, so its destructor destroys only those. ReportSystemError turns an error code into
 * errno for HandleLastError.
 */
#include "OS/PlinthOSHandle.h"

#include <cerrno>
#include <utility>

#include "PlinthError.h"
#include "PlinthErrorCause.h"
#include "PlinthOSObject.h"

namespace Plinth
{

POSHandle::POSHandle(POSHandle&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_created(std::exchange(other.m_created, false))
{
}

POSHandle& POSHandle::operator=(POSHandle&& other) noexcept
{
    // A self-move would otherwise close the object and then take back the null it left.
    if (this != &other)
    {
        close();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_created = std::exchange(other.m_created, false);
    }
    return *this;
}

POSHandle::~POSHandle()
{
    close();
}

PResult POSHandle::close()
{
    if (m_handle != nullptr)
    {
        m_handle->close();
        m_handle = nullptr;
    }
    m_created = false;
    return PE_NO_ERROR;
}

void POSHandle::adopt(POSObject* object)
{
    close();
    m_handle = object;
    m_created = true;
}

PConditionObject::~PConditionObject()
{
    if (m_conditionInitialized)
    {
        pthread_cond_destroy(&m_condition);
    }
    if (m_mutexInitialized)
    {
        pthread_mutex_destroy(&m_mutex);
    }
}

int PConditionObject::initialize()
{
    int code = pthread_mutex_init(&m_mutex, nullptr);
    if (code != 0)
    {
        return code;
    }
    m_mutexInitialized = true;
    code = pthread_cond_init(&m_condition, nullptr);
    // With the mutex initialized but not the condition, the destructor destroys only the mutex.
    m_conditionInitialized = code == 0;
    return code;
}

PResult InitializeConditionObject(PConditionObject* object, const char* message)
{
    if (object == nullptr)
    {
        return ReportSystemError(ENOMEM, message);
    }
    const int code = object->initialize();
    if (code != 0)
    {
        // Deleting here destroys whatever initialize() set up, so the caller must not use or
        // delete the object after a failure.
        delete object;
        return ReportSystemError(code, message);
    }
    return PE_NO_ERROR;
}

PResult ReportSystemError(int code, const char* message)
{
    return ReportSystemError(code, message, nullptr);
}

PResult ReportSystemError(int code, const char* message, const char* cause)
{
    // HandleLastError reads errno, so the code must be stored there first.
    errno = code;
    return HandleLastError(message, cause);
}

}  // namespace Plinth
