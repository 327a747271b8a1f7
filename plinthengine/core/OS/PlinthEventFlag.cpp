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

    const bool m_automaticReset;
    bool m_signalled;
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
    const int code = event->waitUntil([event] { return event->m_signalled; },
                                      [event]
                                      {
                                          if (event->m_automaticReset)
                                          {
                                              event->m_signalled = false;
                                          }
                                      });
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
    const int code = event->update(
        [event]
        {
            event->m_signalled = true;
            // An automatic-reset event releases one waiter, a manual one all.
            if (event->m_automaticReset)
            {
                pthread_cond_signal(&event->m_condition);
            }
            else
            {
                pthread_cond_broadcast(&event->m_condition);
            }
        });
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
