/*
 * A counting semaphore built on PConditionObject. create() checks the counts and adopts a
 * SemaphoreObject; wait() blocks under the mutex until the count is above 0, then takes one;
 * signal() adds to the count under the mutex and wakes waiters. The count stays between 0 and
 * m_maximum.
 */
#include "OS/PlinthSemaphore.h"

#include <new>

#include "PlinthOSObject.h"

namespace Plinth
{

namespace
{

class SemaphoreObject final : public PConditionObject
{
public:
    SemaphoreObject(uint32_t count, uint32_t maximum) : m_count(count), m_maximum(maximum) {}

    uint32_t m_count;
    const uint32_t m_maximum;
};

}  // namespace

PResult PSemaphore::create(uint32_t initialCount, uint32_t maximumCount)
{
    static const char* const kMessage = "Unable to allocate semaphore";
    // An oversized maximum is lowered without an error rather than refused.
    if (maximumCount > kMaximumCount)
    {
        maximumCount = kMaximumCount;
    }
    // A semaphore that could never be signalled is refused: create(5, 3) fails with EINVAL.
    if (maximumCount == 0 || initialCount > maximumCount)
    {
        return ReportSystemError(EINVAL, kMessage);
    }
    // A failed allocation gives null, which InitializeConditionObject reports as ENOMEM.
    SemaphoreObject* semaphore = new (std::nothrow) SemaphoreObject(initialCount, maximumCount);
    const PResult result = InitializeConditionObject(semaphore, kMessage);
    if (result == PE_NO_ERROR)
    {
        adopt(semaphore);
    }
    return result;
}

PResult PSemaphore::wait()
{
    static const char* const kMessage = "Could not wait for semaphore";
    auto* semaphore = static_cast<SemaphoreObject*>(m_handle);
    if (semaphore == nullptr)
    {
        return ReportSystemError(kNoObjectError, kMessage);
    }
    const int code = semaphore->waitUntil([semaphore] { return semaphore->m_count > 0; },
                                          [semaphore] { --semaphore->m_count; });
    return code == 0 ? PE_NO_ERROR : ReportSystemError(code, kMessage);
}

PResult PSemaphore::signal(int32_t count, int32_t* previousCount)
{
    static const char* const kMessage = "Could not signal semaphore";
    auto* semaphore = static_cast<SemaphoreObject*>(m_handle);
    if (semaphore == nullptr)
    {
        return ReportSystemError(kNoObjectError, kMessage);
    }
    if (count <= 0)
    {
        return ReportSystemError(EINVAL, kMessage);
    }
    uint32_t previous = 0;
    bool passesMaximum = false;
    const int code = semaphore->update(
        [&]
        {
            previous = semaphore->m_count;
            // Comparing against the room left avoids a uint32_t overflow: with maximum 10 and
            // count 8, adding 3 finds 3 > 2 and refuses.
            passesMaximum = uint32_t(count) > semaphore->m_maximum - previous;
            if (passesMaximum)
            {
                return;
            }
            semaphore->m_count = previous + uint32_t(count);
            // One unit can satisfy only one waiter; for more, all are woken and each re-checks the
            // count.
            if (count == 1)
            {
                pthread_cond_signal(&semaphore->m_condition);
            }
            else
            {
                pthread_cond_broadcast(&semaphore->m_condition);
            }
        });
    // After an overflow the count is unchanged, and previousCount is not written.
    if (code != 0 || passesMaximum)
    {
        return ReportSystemError(code != 0 ? code : EOVERFLOW, kMessage);
    }
    if (previousCount != nullptr)
    {
        *previousCount = int32_t(previous);
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth
