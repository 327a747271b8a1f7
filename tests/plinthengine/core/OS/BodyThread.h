// Runs a callable on a PThread, so tests can write thread bodies as lambdas.
#pragma once

#include <functional>
#include <utility>

#include "OS/PlinthThread.h"

namespace PlinthTest
{

// How long a thread is given before it counts as blocked. A correct lock or
// event never lets it through, so a slow machine cannot fail such a check.
constexpr uint32_t kBlockedMilliseconds = 20;
// How long a released thread may take to finish.
constexpr uint32_t kReleasedMilliseconds = 5000;

class BodyThread
{
public:
    explicit BodyThread(std::function<uint32_t()> body) : m_body(std::move(body)) {}
    ~BodyThread()
    {
        if (m_thread.m_created)
        {
            m_thread.join(nullptr);
        }
    }

    // Starts the body with the given creation settings (entry and argument
    // are filled in here).
    Plinth::PResult start(Plinth::PThreadCreateInfo info = Plinth::PThreadCreateInfo(nullptr))
    {
        info.m_entry = [](void* self) { return static_cast<BodyThread*>(self)->m_body(); };
        info.m_argument = this;
        return m_thread.create(info);
    }

    // Polls until the body has returned or limit milliseconds have passed.
    bool finishesWithin(uint32_t limit)
    {
        for (uint32_t waited = 0; !m_thread.isFinished() && waited < limit; ++waited)
        {
            Plinth::PThread::Sleep(1);
        }
        return m_thread.isFinished();
    }

    uint32_t join()
    {
        uint32_t exitCode = 0xDEADBEEF;
        m_thread.join(&exitCode);
        return exitCode;
    }

    Plinth::PThread& thread() { return m_thread; }

private:
    std::function<uint32_t()> m_body;
    Plinth::PThread m_thread;
};

}  // namespace PlinthTest
