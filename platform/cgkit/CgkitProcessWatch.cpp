#include "platform/cgkit/CgkitProcessWatch.h"

#include <algorithm>

namespace Cgkit
{

WatchVerdict ProcessWatch::see(const ProcessLook& look)
{
    if (!look.exists)
        return WatchVerdict::Progressing;
    if (m_first)
    {
        m_first = false;
        m_lastAt = look.at;
        m_startTicks = m_ticks = look.ticks;
        m_sight = look.seen;
        return WatchVerdict::Progressing;
    }
    const std::chrono::nanoseconds seen =
        std::clamp<std::chrono::nanoseconds>(look.at - m_lastAt, {}, kLongestCountedGap);
    m_lastAt = std::max(m_lastAt, look.at);
    if (!look.seen)
    {
        // No progress shown, none denied: held, and unseen for as long.
        m_sinceRan += seen;
        m_unseen += seen;
        if (m_unseen >= m_window)
            return WatchVerdict::Unseen;
        return held() ? WatchVerdict::Held : WatchVerdict::Progressing;
    }
    m_unseen = {};
    // Ticks counted from the first look that saw it.
    if (!m_sight)
    {
        m_sight = true;
        m_startTicks = m_ticks = look.ticks;
    }
    if (m_budgetTicks != 0 && look.ticks - m_startTicks >= m_budgetTicks)
        return WatchVerdict::OverBudget;
    // Processor time taken since the last look: it ran then, whatever it is
    // doing now. Waiting to run, it is as good as running on a loaded
    // machine.
    const bool ran = look.ticks != m_ticks;
    m_ticks = look.ticks;
    m_sinceRan = ran || look.runnable ? std::chrono::nanoseconds{} : m_sinceRan + seen;
    // A stop (of any thread) is not its own stall, nor a wait for the
    // processor or the disk.
    m_asleepOnItsOwn = ran || look.stopped || look.runnable || look.onDisk
                           ? std::chrono::nanoseconds{}
                           : m_asleepOnItsOwn + seen;
    if (m_asleepOnItsOwn >= m_window)
        return WatchVerdict::Stalled;
    return held() ? WatchVerdict::Held : WatchVerdict::Progressing;
}

}  // namespace Cgkit
