// The run's programs are jobs, found by their key. A job is queued (in
// m_queue, programs waited for at its front), compiling, or done, and a done
// job keeps its result for the run once a creation took it. The ordered and
// the waited-for lane take a job only once their compile process is ready.
// The ordered lane takes m_queue's front, whatever it is; the waited-for
// lane takes the front only when a creating thread waits for it, which puts
// it there, and the ordered lane has been busy for a while (a costly
// compile, or a process of its own that is slow to be ready). A helper lane
// is started by a creating thread that waits while every other lane's
// compile is held, takes programs waited for, and parks when none is first
// in line, until a creating thread waits so again. A creating thread that
// creates a queued job compiles it itself rather than waiting behind the
// jobs before it; a waiting one never compiles.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Cg/cgkitAhead.h>

#include "OS/PlinthTaskLimits.h"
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

// How often a creating thread that waits looks whether every lane's compile
// is held: as often as a compile looks at its processes.
constexpr std::chrono::milliseconds kHeldLook{100};

std::atomic<std::size_t> g_compileCount{0};
std::atomic<bool> g_threadsRefused{false};

// Starts a thread running work, or says why it cannot be started (a low
// `ulimit -u`, no memory left).
template <class Work>
bool StartThread(std::thread& thread, Work work, std::string& cause)
{
    if (g_threadsRefused.load(std::memory_order_relaxed))
    {
        cause = std::strerror(EAGAIN);
        return false;
    }
    try
    {
        thread = std::thread(std::move(work));
        return true;
    }
    catch (const std::system_error& error)
    {
        cause = error.code().message();
        // For want of resources, the limit of tasks that may lie behind it.
        if (const std::string limit = error.code() == std::errc::resource_unavailable_try_again
                                          ? Plinth::DescribeTaskRefusal()
                                          : std::string();
            !limit.empty())
            cause += ": " + limit;
    }
    catch (const std::bad_alloc&)
    {
        cause = std::strerror(ENOMEM);
    }
    return false;
}

// Notes for standard error, written once the lock is let go: the game's
// output may be slow to take them.
class PendingNotes
{
public:
    PendingNotes() = default;
    PendingNotes(const PendingNotes&) = delete;
    PendingNotes& operator=(const PendingNotes&) = delete;
    ~PendingNotes()
    {
        if (!m_text.empty())
            std::fputs(m_text.c_str(), stderr);
    }

    void add(std::string line) { m_text += line + '\n'; }

private:
    std::string m_text;
};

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
    Helper,
};

constexpr std::size_t kLaneKinds = 3;
constexpr std::size_t kLaneCount = 2 + kMostHelperLanes;
// A thread a lane, as the runtime's header states them: the ordered lane
// the start's own, the others later.
static_assert(kCgkitStartLaneThreads == 1);
static_assert(kLaneCount == kCgkitStartLaneThreads + kCgkitLaterLaneThreads);

constexpr Lane KindOf(std::size_t index)
{
    return index == 0 ? Lane::Ordered : index == 1 ? Lane::WaitedFor : Lane::Helper;
}

// What the run goes on with when a lane's thread cannot be started, said
// once for each kind of lane. A start's check of the compiler starts the
// ordered lane and, where it cannot, gives the cause for the start to name,
// saying nothing: the ordered lane's is said by a later start of it that
// fails, in a run without that check or one going on past a check that
// failed.
// clang-format off
constexpr const char* kWithoutLane[kLaneKinds] = {
    "no compile lane could be started: nothing is compiled ahead or waited for, and a program is compiled as it is created",  // Ordered
    "the second compile lane could not be started: programs are compiled ahead on one lane",  // WaitedFor
    "no lane could be started beside the held compiles: a program waited for waits for a lane to move",  // Helper
};
// clang-format on
static_assert(std::size(kWithoutLane) == kLaneKinds);

struct LaneThread
{
    std::thread thread;
    // Started, until the runtime ends.
    bool running = false;
    // A helper with no program waited for first in line, waiting to be
    // called again (under the lock).
    bool parked = false;
    // The job it compiles; null while it waits for one or readies its
    // process.
    std::shared_ptr<Job> compiling;
    // A later lane's room for its thread, taken as it starts, for the run.
    Plinth::PTaskRoom room;
    // Every process it readies is held (read without the lock).
    std::atomic<bool> readyingHeld{false};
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
        for (LaneThread& lane : m_lanes)
        {
            if (lane.thread.joinable())
                lane.thread.join();
        }
    }

    void add(Stage stage, const char* source, const char* entry, const char* const* arguments)
    {
        if (source == nullptr)
            return;
        auto job = std::make_shared<Job>(stage, source, entry, arguments);
        PendingNotes notes;
        std::lock_guard lock(m_mutex);
        if (m_stopping || find(job->key) != nullptr)
            return;
        // Without a lane, its creation compiles it.
        if (!startLanes(notes))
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

    // True when the program's result is ready to take, or when the run is
    // stopping (its creation then compiles it); false when the wait ends
    // first, or at once where no lane can be started to compile it; see
    // WaitForAhead. Queued past the limit of untaken programs, since it is
    // taken soon.
    bool wait(Stage stage, const char* source, const char* entry, const char* const* arguments,
              std::chrono::nanoseconds longest, const ReadyResult& ready)
    {
        auto made = std::make_shared<Job>(stage, source, entry, arguments);
        PendingNotes notes;
        std::unique_lock lock(m_mutex);
        if (m_stopping)
            return true;
        std::shared_ptr<Job> job = find(made->key);
        if (job == nullptr)
        {
            // Nothing can compile it where its wait is bounded.
            if (!startLanes(notes))
                return false;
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
        const Clock::time_point start = Clock::now();
        const Clock::time_point until =
            longest < Clock::time_point::max() - start ? start + longest : Clock::time_point::max();
        while (job->state != Job::State::Done)
        {
            if (job->state == Job::State::Queued)
                helpHeldLanes(notes);
            const Clock::time_point now = Clock::now();
            if (now >= until)
            {
                if (longest > std::chrono::nanoseconds::zero())
                    job->waitedInVain = true;
                return false;
            }
            // Held compiles are seen as they come, which no lane tells.
            m_done.wait_until(lock, std::min(until, now + kHeldLook));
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

    // The ordered lane, started unless it runs; false with the cause where
    // its thread cannot be started.
    bool startOrdered(std::string& cause)
    {
        PendingNotes notes;
        std::lock_guard lock(m_mutex);
        return m_stopping || startLane(0, notes, &cause);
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

    // A new job, at the queue's end or front; under the lock, with the
    // ordered lane running.
    void queue(std::shared_ptr<Job> job, bool first)
    {
        m_jobs.emplace(job->key, job);
        m_untaken.push_back(job);
        if (first)
            m_queue.push_front(std::move(job));
        else
            m_queue.push_back(std::move(job));
        m_wake.notify_all();
    }

    // Starts the lane unless it runs; under the lock. False when its thread
    // cannot be started: why (unless null) is then given the cause, for the
    // caller to say (the start, which ends naming it); else it is said once
    // for its kind of lane, as the run goes on without the lane.
    bool startLane(std::size_t index, PendingNotes& notes, std::string* why = nullptr)
    {
        LaneThread& lane = m_lanes[index];
        if (lane.running)
            return true;
        // The ordered lane is the start's own; a later one takes its room of
        // what the start left for later tasks (its compile process takes its
        // own as it starts).
        std::string cause;
        if ((index == 0 || lane.room.tasks() != 0 || lane.room.take(1, &cause)) &&
            StartThread(
                lane.thread, [this, index] { run(index); }, cause))
        {
            lane.running = true;
            return true;
        }
        const std::size_t kind = std::size_t(KindOf(index));
        if (why != nullptr)
        {
            *why = std::move(cause);
        }
        else if (!m_saidWithout[kind])
        {
            m_saidWithout[kind] = true;
            notes.add(std::string("cgkit: ") + kWithoutLane[kind] + " (" + cause + ")");
        }
        return false;
    }

    // The ordered lane, and the waited-for lane beside it where its thread
    // can be started. False when the ordered lane cannot be: nothing is
    // compiled ahead.
    bool startLanes(PendingNotes& notes)
    {
        if (!startLane(0, notes))
            return false;
        startLane(1, notes);
        return true;
    }

    // Whether every running lane but the parked helpers compiles a program
    // whose processes are all held.
    bool everyLaneHeld() const
    {
        bool any = false;
        for (const LaneThread& lane : m_lanes)
        {
            if (!lane.running || lane.parked)
                continue;
            const bool held = lane.compiling != nullptr
                                  ? lane.compiling->flags.held.load(std::memory_order_relaxed)
                                  : lane.readyingHeld.load(std::memory_order_relaxed);
            if (!held)
                return false;
            any = true;
        }
        return any;
    }

    // A program waited for is first in line and every lane's compile is
    // held: a helper lane takes it, parked or started, unless
    // kMostHelperLanes run, all held as well, or its thread cannot be
    // started; the program then waits for a lane to move.
    void helpHeldLanes(PendingNotes& notes)
    {
        if (!hasWaitedForWork() || !everyLaneHeld())
            return;
        for (std::size_t index = 2; index < kLaneCount; ++index)
        {
            LaneThread& helper = m_lanes[index];
            if (helper.parked)
            {
                helper.parked = false;
                m_wake.notify_all();
                return;
            }
            if (!helper.running)
            {
                startLane(index, notes);
                return;
            }
        }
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
    // program waited for while the ordered lane is still busy. A helper
    // takes programs waited for while there are any, and compiles each at
    // once: its compile starts a process where none is ready, and is seen
    // held when every process it has is, which a process readied first
    // would not show; with none, it parks until it is called again. False
    // when the lane ends, with the runtime.
    bool awaitWork(Lane lane, LaneThread& self, std::unique_lock<std::mutex>& lock)
    {
        if (lane == Lane::Helper)
        {
            while (!m_stopping && (self.parked || !hasWaitedForWork()))
            {
                self.parked = true;
                m_wake.wait(lock, [&] { return m_stopping || !self.parked; });
            }
            return !m_stopping;
        }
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
                PrepareCompileProcess(true, &m_lanes[1].readyingHeld);  // the waited-for lane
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

    void run(std::size_t index)
    {
        const Lane lane = KindOf(index);
        LaneThread& self = m_lanes[index];
        std::unique_lock lock(m_mutex);
        while (awaitWork(lane, self, lock))
        {
            if (lane == Lane::Ordered)
            {
                // Busy from here: readying its process may take long.
                m_orderedBusy = ++m_orderedEpisodes;
                m_orderedSince = Clock::now();
                m_wake.notify_all();
                lock.unlock();
                PrepareCompileProcess(false, &self.readyingHeld);
                lock.lock();
            }
            if (m_stopping)
                break;
            if (lane == Lane::Helper ? !hasWaitedForWork() : m_queue.empty())
            {
                setOrderedIdle(lane);
                continue;
            }
            const std::shared_ptr<Job> job = std::move(m_queue.front());
            m_queue.pop_front();
            job->state = Job::State::Compiling;
            self.compiling = job;
            lock.unlock();
            job->compile();
            lock.lock();
            self.compiling.reset();
            setOrderedIdle(lane);
            job->state = Job::State::Done;
            m_done.notify_all();
        }
        setOrderedIdle(lane);
        self.running = false;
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
    // Ordered, waited-for, then the helpers.
    std::array<LaneThread, kLaneCount> m_lanes;
    // The ordered lane's busy spells, numbered from 1: the current one, 0
    // while idle, and the one the waited-for lane readied its process for.
    std::size_t m_orderedEpisodes = 0;
    std::size_t m_orderedBusy = 0;
    Clock::time_point m_orderedSince;
    std::size_t m_spareReadiedFor = 0;
    // Each kind of lane whose missing thread was said.
    bool m_saidWithout[kLaneKinds] = {};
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

bool StartOrderedLane(std::string& cause)
{
    return Ahead().startOrdered(cause);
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

void RefuseLaneThreadsForTests(bool refused)
{
    g_threadsRefused.store(refused, std::memory_order_relaxed);
}

}  // namespace Cgkit
