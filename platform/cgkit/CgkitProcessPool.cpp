/*
 * Holds up to kKept processes between compiles under one mutex and hands them out. take drops any
 * kept process no longer alive and prefers a ready one. m_settings counts each setLimits, and give
 * refuses a process started under an earlier count. Processes are started and destroyed only
 * outside the lock.
 */
#include "platform/cgkit/CgkitProcessPool.h"

#include <algorithm>

namespace Cgkit
{

std::unique_ptr<CompileProcess> ProcessPool::take(bool& fresh, std::string& error, bool& starved,
                                                  bool startNew)
{
    starved = false;
    // Ended processes are moved here. Being declared before the lock, they are destroyed after it
    // is released, including on the early returns.
    std::vector<std::unique_ptr<CompileProcess>> ended;
    CompileLimits limits;
    std::uint64_t setting = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_neverReady.empty())
        {
            error = m_neverReady;
            return nullptr;
        }
        for (auto kept = m_kept.begin(); kept != m_kept.end();)
        {
            if ((*kept)->isAlive())
            {
                ++kept;
                continue;
            }
            ended.push_back(std::move(*kept));
            kept = m_kept.erase(kept);
        }
        auto found = std::find_if(m_kept.begin(), m_kept.end(),
                                  [](const auto& kept) { return kept->saidReady(); });
        // With none ready, the first kept one, still starting, is taken.
        if (found == m_kept.end())
            found = m_kept.begin();
        if (found != m_kept.end())
        {
            std::unique_ptr<CompileProcess> process = std::move(*found);
            m_kept.erase(found);
            fresh = false;
            return process;
        }
        if (!startNew)
        {
            starved = true;
            error = "no compile process is free";
            return nullptr;
        }
        // Copied under the lock, so Start runs unlocked with the count it began under. A setLimits
        // meanwhile makes give refuse the result.
        limits = m_limits;
        setting = m_settings;
        ++m_starts;
    }
    // Those found ended go first: a process started in their place is not
    // one beside them (CompileProcess::Start).
    ended.clear();
    fresh = true;
    return CompileProcess::Start(limits, setting, error, starved);
}

void ProcessPool::give(std::unique_ptr<CompileProcess> process)
{
    std::lock_guard lock(m_mutex);
    // A process not kept is dropped here, and its destructor kills it.
    if (m_kept.size() < kKept && process->setting() == m_settings)
        m_kept.push_back(std::move(process));
}

void ProcessPool::startOne()
{
    CompileLimits limits;
    std::uint64_t setting = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_kept.empty() || !m_neverReady.empty() || closing())
            return;
        limits = m_limits;
        setting = m_settings;
        ++m_starts;
    }
    std::string error;
    bool starved = false;
    std::unique_ptr<CompileProcess> process =
        CompileProcess::Start(limits, setting, error, starved);
    // A process that cannot start is told of by the compile that needs it.
    if (process != nullptr)
        give(std::move(process));
}

void ProcessPool::setNeverReady(const std::string& cause)
{
    std::lock_guard lock(m_mutex);
    m_neverReady = cause;
}

void ProcessPool::setLimits(const CompileLimits& limits)
{
    // Declared before the lock, so the released processes die after the lock is freed.
    std::vector<std::unique_ptr<CompileProcess>> released;
    std::lock_guard lock(m_mutex);
    m_limits = limits;
    ++m_settings;
    // Clearing the cause lets the next compile try the newly set program.
    m_neverReady.clear();
    released.swap(m_kept);
}

CompileLimits ProcessPool::currentLimits()
{
    std::lock_guard lock(m_mutex);
    return m_limits;
}

TestFault ProcessPool::faultFor(const std::string& source)
{
    std::lock_guard lock(m_mutex);
    if (m_abortingSource.has_value() && *m_abortingSource == source)
        return TestFault::Abort;
    // An empty hang source matches any source. A hang fires once and is reset, while an abort
    // stays until changed.
    if (m_hangingSource.has_value() && (m_hangingSource->empty() || *m_hangingSource == source))
    {
        m_hangingSource.reset();
        return TestFault::Hang;
    }
    return TestFault::None;
}

void ProcessPool::abortCompilesOf(const char* source)
{
    std::lock_guard lock(m_mutex);
    m_abortingSource.reset();
    if (source != nullptr)
        m_abortingSource = source;
}

void ProcessPool::hangNextCompileOf(const char* source)
{
    std::lock_guard lock(m_mutex);
    m_hangingSource.reset();
    if (source != nullptr)
        m_hangingSource = source;
}

std::size_t ProcessPool::starts()
{
    std::lock_guard lock(m_mutex);
    return m_starts;
}

ProcessPool& Pool()
{
    // Never deleted, so it outlives threads that compile until exit.
    static ProcessPool* const s_pool = new ProcessPool;
    return *s_pool;
}

}  // namespace Cgkit
