// The run's programs are jobs, found by their key. A job is queued (in
// m_queue, programs waited for at its front), compiling, or done, and a done
// job keeps its result for the run once a creation took it. Each lane takes
// a job only once its compile process is ready. The ordered lane takes
// m_queue's front, whatever it is; the waited-for lane takes the front only
// when a creating thread waits for it, which puts it there, and the ordered
// lane has been busy for a while (a costly compile, or a process of its own
// that is slow to be ready). A creating thread that asks for a queued job
// compiles it itself rather than waiting behind the jobs before it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/cgkit/CgkitCompileAhead.h"
#include "platform/cgkit/CgkitCompileProcess.h"

namespace Cgkit
{
namespace
{

using Clock = std::chrono::steady_clock;

// The ordered lane busy this long is busy with a costly compile (or a
// process slow to be ready). The waited-for lane steps in only then: a
// program waited for behind a short compile is taken next by the ordered
// lane, whose process is ready, sooner than a second process could start
// (half a second to a second here, more on a loaded machine). The second
// process is readied at that moment, once each time. The sample effects
// compile in a few hundredths of a second each and never need it.
constexpr std::chrono::milliseconds kCostlyCompile{250};

std::atomic<std::size_t> g_compileCount{0};

struct Job
{
    enum class State
    {
        Queued,
        Compiling,
        Done,
    };

    // Stage, entry point, argument count, each argument, then the text:
    // arguments hold no NUL, and the count keeps the last argument apart
    // from the text.
    Job(Stage stage, const char* source, const char* entry, const char* const* arguments)
        : stage(stage), entry(entry != nullptr ? entry : "main")
    {
        for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
             ++argument)
        {
            this->arguments.emplace_back(*argument);
        }
        key = std::string(1, stage == Stage::Vertex ? 'v' : 'f') + this->entry + '\0' +
              std::to_string(this->arguments.size()) + '\0';
        for (const std::string& argument : this->arguments)
        {
            key += argument;
            key += '\0';
        }
        sourceOffset = key.size();
        key += source;
    }

    const char* source() const { return key.c_str() + sourceOffset; }

    void compile()
    {
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        pointers.push_back(nullptr);
        g_compileCount.fetch_add(1, std::memory_order_relaxed);
        compiled =
            Compile(stage, source(), entry.c_str(), pointers.data(), flags, program, listing);
    }

    std::string key;
    std::size_t sourceOffset = 0;
    Stage stage;
    std::string entry;
    std::vector<std::string> arguments;
    State state = State::Queued;
    // A creating thread waits for it: the waited-for lane may take it.
    bool waited = false;
    // Its compile's flags, read without the lock: a creating thread waits
    // or waited for it (a held process then has another compile it as
    // well), and its processes are all held.
    CompileFlags flags;
    // A wait for it ran out: later ones only look.
    bool waitedInVain = false;
    bool compiled = false;
    CompiledProgram program;
    std::string listing;
};

enum class Lane
{
    Ordered,
    WaitedFor,
};

class AheadCompiler
{
public:
    ~AheadCompiler()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            forget();
        }
        StopCompiles();
        m_wake.notify_all();
        for (std::thread& lane : m_lanes)
        {
            if (lane.joinable())
                lane.join();
        }
    }

    void add(Stage stage, const char* source, const char* entry, const char* const* arguments)
    {
        if (source == nullptr)
            return;
        auto job = std::make_shared<Job>(stage, source, entry, arguments);
        std::lock_guard lock(m_mutex);
        if (m_stopping || find(job->key) != nullptr)
            return;
        if (m_untaken.size() >= kAheadLimit)
        {
            // Results nobody took yet make room, oldest first; programs
            // still to compile, or waited for, do not.
            const auto finished =
                std::find_if(m_untaken.begin(), m_untaken.end(),
                             [](const auto& queued)
                             { return queued->state == Job::State::Done && !queued->waited; });
            if (finished == m_untaken.end())
                return;
            m_jobs.erase((*finished)->key);
            m_untaken.erase(finished);
        }
        queue(std::move(job), false);
    }

    // True when the program's result is ready to take; see WaitForAhead.
    // Queued past the limit of untaken programs, since it is taken soon.
    bool wait(Stage stage, const char* source, const char* entry, const char* const* arguments,
              std::chrono::nanoseconds longest, const ReadyResult& ready)
    {
        auto made = std::make_shared<Job>(stage, source, entry, arguments);
        std::unique_lock lock(m_mutex);
        if (m_stopping)
            return true;
        std::shared_ptr<Job> job = find(made->key);
        if (job == nullptr)
        {
            job = std::move(made);
            queue(job, true);
        }
        else if (job->state == Job::State::Queued)
        {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), job));
            m_queue.push_front(job);
        }
        if (!job->waited)
        {
            job->waited = true;
            job->flags.waited.store(true, std::memory_order_relaxed);
            m_wake.notify_all();
        }
        if (job->waitedInVain)
            longest = {};
        if (!m_done.wait_for(lock, longest, [&] { return job->state == Job::State::Done; }))
        {
            if (longest > std::chrono::nanoseconds::zero())
                job->waitedInVain = true;
            return false;
        }
        if (ready)
            ready(job->compiled, job->program);
        return true;
    }

    // The run's result for the program, compiled on the calling thread when
    // no lane has started it.
    bool take(Stage stage, const char* source, const char* entry, const char* const* arguments,
              CompiledProgram& program, std::string& listing)
    {
        auto made = std::make_shared<Job>(stage, source, entry, arguments);
        std::unique_lock lock(m_mutex);
        std::shared_ptr<Job> job = find(made->key);
        if (job == nullptr)
        {
            job = std::move(made);
            job->state = Job::State::Compiling;
            if (!m_stopping)
                m_jobs.emplace(job->key, job);
            compileHere(*job, lock);
        }
        else if (job->state == Job::State::Queued)
        {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), job));
            job->state = Job::State::Compiling;
            compileHere(*job, lock);
        }
        job->flags.waited.store(true, std::memory_order_relaxed);
        m_done.wait(lock, [&] { return job->state == Job::State::Done; });
        const auto untaken = std::find(m_untaken.begin(), m_untaken.end(), job);
        if (untaken != m_untaken.end())
            m_untaken.erase(untaken);
        program = job->program;
        listing = job->listing;
        return job->compiled;
    }

    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_untaken.size();
    }

    void forgetAll()
    {
        std::lock_guard lock(m_mutex);
        forget();
    }

private:
    std::shared_ptr<Job> find(const std::string& key) const
    {
        const auto found = m_jobs.find(key);
        return found != m_jobs.end() ? found->second : nullptr;
    }

    // Jobs being compiled finish unseen.
    void forget()
    {
        m_jobs.clear();
        m_queue.clear();
        m_untaken.clear();
    }

    // A new job, at the queue's end or front; under the lock.
    void queue(std::shared_ptr<Job> job, bool first)
    {
        m_jobs.emplace(job->key, job);
        m_untaken.push_back(job);
        if (first)
            m_queue.push_front(std::move(job));
        else
            m_queue.push_back(std::move(job));
        if (!m_lanes[0].joinable())
        {
            m_lanes[0] = std::thread([this] { run(Lane::Ordered); });
            m_lanes[1] = std::thread([this] { run(Lane::WaitedFor); });
        }
        m_wake.notify_all();
    }

    void compileHere(Job& job, std::unique_lock<std::mutex>& lock)
    {
        job.flags.waited.store(true, std::memory_order_relaxed);
        lock.unlock();
        job.compile();
        lock.lock();
        job.state = Job::State::Done;
        m_done.notify_all();
    }

    bool hasWaitedForWork() const { return !m_queue.empty() && m_queue.front()->waited; }

    // Each lane has a ready compile process before it takes a program, so
    // that a program goes to a process that can compile it now, never to
    // one still starting while another is ready. The ordered lane takes
    // whatever is first in line. The waited-for lane readies its process
    // once the ordered lane has been busy for kCostlyCompile (compiling, or
    // readying a process of its own), once each time, and then takes a
    // program waited for while the ordered lane is still busy. False when
    // the worker stops.
    bool awaitWork(Lane lane, std::unique_lock<std::mutex>& lock)
    {
        if (lane == Lane::Ordered)
        {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            return !m_stopping;
        }
        for (;;)
        {
            if (m_stopping)
                return false;
            const std::size_t busy = m_orderedBusy;
            const bool costly = busy != 0 && Clock::now() >= m_orderedSince + kCostlyCompile;
            if (costly && busy != m_spareReadiedFor)
            {
                m_spareReadiedFor = busy;
                lock.unlock();
                PrepareCompileProcess(true);
                lock.lock();
                continue;
            }
            if (costly && hasWaitedForWork())
                return true;
            const auto moved = [&]
            { return m_stopping || m_orderedBusy != busy || (costly && hasWaitedForWork()); };
            if (busy != 0 && !costly)
                m_wake.wait_until(lock, m_orderedSince + kCostlyCompile, moved);
            else
                m_wake.wait(lock, moved);
        }
    }

    void run(Lane lane)
    {
        std::unique_lock lock(m_mutex);
        while (awaitWork(lane, lock))
        {
            if (lane == Lane::Ordered)
            {
                // Busy from here: readying its process may take long.
                m_orderedBusy = ++m_orderedEpisodes;
                m_orderedSince = Clock::now();
                m_wake.notify_all();
                lock.unlock();
                PrepareCompileProcess(false);
                lock.lock();
            }
            if (m_stopping)
                return;
            if (m_queue.empty())
            {
                setOrderedIdle(lane);
                continue;
            }
            const std::shared_ptr<Job> job = std::move(m_queue.front());
            m_queue.pop_front();
            job->state = Job::State::Compiling;
            lock.unlock();
            job->compile();
            lock.lock();
            setOrderedIdle(lane);
            job->state = Job::State::Done;
            m_done.notify_all();
        }
    }

    void setOrderedIdle(Lane lane)
    {
        if (lane == Lane::Ordered)
        {
            m_orderedBusy = 0;
            m_wake.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    // Every program of the run, by its key (a view of the job's own).
    std::unordered_map<std::string_view, std::shared_ptr<Job>> m_jobs;
    std::deque<std::shared_ptr<Job>> m_queue;    // not started; waited for first
    std::deque<std::shared_ptr<Job>> m_untaken;  // queued ahead, not yet created; oldest first
    std::thread m_lanes[2];                      // ordered, waited-for
    // The ordered lane's busy spells, numbered from 1: the current one, 0
    // while idle, and the one the waited-for lane readied its process for.
    std::size_t m_orderedEpisodes = 0;
    std::size_t m_orderedBusy = 0;
    Clock::time_point m_orderedSince;
    std::size_t m_spareReadiedFor = 0;
    bool m_stopping = false;
};

AheadCompiler& Ahead()
{
    static AheadCompiler s_compiler;
    return s_compiler;
}

}  // namespace

void CompileAhead(Stage stage, const char* source, const char* entry, const char* const* arguments)
{
    Ahead().add(stage, source, entry, arguments);
}

void WarmUpCompiler()
{
    StartCompileProcess();
}

bool CompileOrTakeAhead(Stage stage, const char* source, const char* entry,
                        const char* const* arguments, CompiledProgram& program,
                        std::string& listing)
{
    if (source == nullptr)
        return Compile(stage, source, entry, arguments, program, listing);
    return Ahead().take(stage, source, entry, arguments, program, listing);
}

bool WaitForAhead(Stage stage, const char* source, const char* entry, const char* const* arguments,
                  std::chrono::nanoseconds wait, const ReadyResult& ready)
{
    return source == nullptr || Ahead().wait(stage, source, entry, arguments, wait, ready);
}

std::size_t AheadCount()
{
    return Ahead().count();
}

std::size_t CompileCount()
{
    return g_compileCount.load(std::memory_order_relaxed);
}

void ForgetCompilesForTests()
{
    Ahead().forgetAll();
}

}  // namespace Cgkit
