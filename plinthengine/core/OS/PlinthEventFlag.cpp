#include "OS/PlinthEventFlag.h"

#include <new>

#include "PlinthOSObject.h"

namespace Plinth
{

namespace
{

class EventObject final : public PConditionObject
{
public:
    EventObject(bool automaticReset, bool signalled)
        : m_automaticReset(automaticReset), m_signalled(signalled)
    {
    }

    // What one call of wait knows about itself: whether it found the event
    // unsignalled and sleeps, and the signals given before it began to.
    struct Waiter
    {
        bool sleeping = false;
        uint64_t signalsBefore = 0;
    };

    // Under the mutex. A waiter passes a signalled event at once; otherwise
    // it goes to sleep, and only a signal given after that releases it.
    bool mayPass(Waiter& waiter)
    {
        if (!waiter.sleeping)
        {
            if (m_signalled)
            {
                return true;
            }
            waiter.sleeping = true;
            waiter.signalsBefore = m_signals;
            if (m_automaticReset)
            {
                ++m_sleepers;
            }
            return false;
        }
        return m_automaticReset ? m_releases != 0 : m_signals != waiter.signalsBefore;
    }

    // Under the mutex, once the waiter may pass.
    void pass(const Waiter& waiter)
    {
        if (!waiter.sleeping)
        {
            if (m_automaticReset)
            {
                m_signalled = false;
            }
        }
        else if (m_automaticReset)
        {
            --m_releases;
        }
    }

    // Under the mutex. A signal releases the waiters asleep when it is given,
    // whatever follows before they wake: an automatic event one of them (and
    // stays unsignalled), a manual event every one. With nobody asleep the
    // event becomes signalled.
    void signal()
    {
        if (m_automaticReset)
        {
            if (m_sleepers != 0)
            {
                --m_sleepers;
                ++m_releases;
                pthread_cond_signal(&m_condition);
            }
            else
            {
                m_signalled = true;
            }
        }
        else
        {
            m_signalled = true;
            ++m_signals;
            pthread_cond_broadcast(&m_condition);
        }
    }

    const bool m_automaticReset;
    bool m_signalled;
    // Automatic: waiters asleep and not yet released, and waiters released
    // that have not woken to take their release yet.
    uint32_t m_sleepers = 0;
    uint32_t m_releases = 0;
    // Manual: signals given so far.
    uint64_t m_signals = 0;
};

}  // namespace

PResult PEventFlag::create(uint32_t flags)
{
    EventObject* event = new (std::nothrow)
        EventObject((flags & PEVENTFLAG_AUTOMATIC_RESET) != 0, (flags & PEVENTFLAG_SIGNALLED) != 0);
    const PResult result = InitializeConditionObject(event, "Unable to allocate event flag");
    if (result == PE_NO_ERROR)
    {
        adopt(event);
    }
    return result;
}

PResult PEventFlag::wait()
{
    static const char* const kMessage = "Could not wait for event flag";
    auto* event = static_cast<EventObject*>(m_handle);
    if (event == nullptr)
    {
        return ReportSystemError(kNoObjectError, kMessage);
    }
    EventObject::Waiter waiter;
    const int code = event->waitUntil([event, &waiter] { return event->mayPass(waiter); },
                                      [event, &waiter] { event->pass(waiter); });
    return code == 0 ? PE_NO_ERROR : ReportSystemError(code, kMessage);
}

PResult PEventFlag::signal()
{
    static const char* const kMessage = "Unable to signal event flag";
    auto* event = static_cast<EventObject*>(m_handle);
    if (event == nullptr)
    {
        return ReportSystemError(kNoObjectError, kMessage);
    }
    const int code = event->update([event] { event->signal(); });
    return code == 0 ? PE_NO_ERROR : ReportSystemError(code, kMessage);
}

PResult PEventFlag::reset()
{
    static const char* const kMessage = "Unable to reset event flag";
    auto* event = static_cast<EventObject*>(m_handle);
    if (event == nullptr)
    {
        return ReportSystemError(kNoObjectError, kMessage);
    }
    const int code = event->update([event] { event->m_signalled = false; });
    return code == 0 ? PE_NO_ERROR : ReportSystemError(code, kMessage);
}

}  // namespace Plinth
