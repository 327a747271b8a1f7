// Compiling ahead on one worker thread. Every untaken request is a job in
// m_jobs; the worker takes jobs from the queue front, compiles them outside
// the lock and marks them done. A creating thread that asks for a queued job
// compiles it itself rather than waiting behind the jobs before it; one that
// waits for a job moves it to the queue front.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cgkit/CgkitCompileAhead.h"
#include "platform/cgkit/CgkitCompileBudget.h"
#include "platform/cgkit/CgkitCompileProcess.h"

namespace Cgkit
{
namespace
{

// Stage, entry point, argument count, each argument, then the text: arguments
// hold no NUL, and the count keeps the last argument apart from the text.
std::string JobKey(Stage stage, const char* source, const char* entry, const char* const* arguments)
{
    std::size_t count = 0;
    for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
         ++argument)
    {
        ++count;
    }
    std::string key(1, stage == Stage::Vertex ? 'v' : 'f');
    key += entry != nullptr ? entry : "main";
    key += '\0';
    key += std::to_string(count);
    key += '\0';
    for (std::size_t i = 0; i < count; ++i)
    {
        key += arguments[i];
        key += '\0';
    }
    key += source;
    return key;
}

std::atomic<std::size_t> g_compileCount{0};

// A compile that spends from the run's budget: stopped when the budget runs
// out, refused unsent once it has.
bool CountedCompile(Stage stage, const char* source, const char* entry,
                    const char* const* arguments, CompiledProgram& program, std::string& listing)
{
    if (RunBudgetSpent())
    {
        program = CompiledProgram{};
        program.stage = stage;
        listing = RunBudgetListing();
        return false;
    }
    g_compileCount.fetch_add(1, std::memory_order_relaxed);
    const BudgetedWork work;
    const bool compiled =
        Compile(stage, source, entry, arguments, program, listing, work.deadline());
    if (!compiled && std::chrono::steady_clock::now() >= work.deadline())
        listing += RunBudgetListing();
    return compiled;
}

struct Job
{
    std::string key;
    Stage stage = Stage::Vertex;
    std::string source;
    std::string entry;
    std::vector<std::string> arguments;
    bool started = false;
    bool done = false;
    // A creating thread waits for it: its result stays until taken.
    bool waited = false;
    std::chrono::nanoseconds took{0};  // the compile's time on the clock
    bool compiled = false;
    CompiledProgram program;
    std::string listing;
};

class AheadCompiler
{
public:
    ~AheadCompiler()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
            m_jobs.clear();
        }
        StopCompiles();
        m_wake.notify_all();
        if (m_worker.joinable())
            m_worker.join();
    }

    void add(Stage stage, const char* source, const char* entry, const char* const* arguments)
    {
        if (source == nullptr)
            return;
        std::string key = JobKey(stage, source, entry, arguments);
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (m_jobs.size() >= kAheadLimit)
        {
            // Results nobody took yet make room, oldest first; programs
            // still to compile, or waited for, do not.
            const auto finished =
                std::find_if(m_jobs.begin(), m_jobs.end(),
                             [](const auto& queued) { return queued->done && !queued->waited; });
            if (finished == m_jobs.end())
                return;
            m_jobs.erase(finished);
        }
        if (find(key) == nullptr)
            queue(std::move(key), stage, source, entry, arguments, false);
    }

    // True when the program's result is ready to take: queued first in line
    // unless its compile has started, the program is waited for up to
    // longest. Queued past the limit of untaken programs, since it is taken
    // soon.
    bool wait(Stage stage, const char* source, const char* entry, const char* const* arguments,
              std::chrono::nanoseconds longest, std::chrono::nanoseconds& took)
    {
        std::string key = JobKey(stage, source, entry, arguments);
        std::unique_lock lock(m_mutex);
        if (m_stopping)
            return true;
        std::shared_ptr<Job> job = find(key);
        if (job == nullptr)
        {
            job = queue(std::move(key), stage, source, entry, arguments, true);
        }
        else if (!job->started)
        {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), job));
            m_queue.push_front(job);
        }
        job->waited = true;
        if (!m_done.wait_for(lock, longest, [&] { return job->done; }))
            return false;
        took = job->took;
        return true;
    }

    // True with the job's result when the worker compiled or is compiling
    // the program; false when it was not queued or not started (the job is
    // then dropped and the caller compiles).
    bool take(const std::string& key, CompiledProgram& program, std::string& listing,
              bool& compiled)
    {
        std::unique_lock lock(m_mutex);
        const std::shared_ptr<Job> job = find(key);
        if (job == nullptr)
            return false;
        m_jobs.erase(std::find(m_jobs.begin(), m_jobs.end(), job));
        if (!job->started)
        {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), job));
            return false;
        }
        m_done.wait(lock, [&] { return job->done; });
        program = std::move(job->program);
        listing = std::move(job->listing);
        compiled = job->compiled;
        return true;
    }

    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_jobs.size();
    }

private:
    std::shared_ptr<Job> find(const std::string& key) const
    {
        const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                        [&](const auto& job) { return job->key == key; });
        return found != m_jobs.end() ? *found : nullptr;
    }

    // A new job, at the queue's end or front; under the lock.
    std::shared_ptr<Job> queue(std::string key, Stage stage, const char* source, const char* entry,
                               const char* const* arguments, bool first)
    {
        auto job = std::make_shared<Job>();
        job->key = std::move(key);
        job->stage = stage;
        job->source = source;
        job->entry = entry != nullptr ? entry : "main";
        for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
             ++argument)
        {
            job->arguments.emplace_back(*argument);
        }
        m_jobs.push_back(job);
        if (first)
            m_queue.push_front(job);
        else
            m_queue.push_back(job);
        if (!m_worker.joinable())
            m_worker = std::thread([this] { run(); });
        m_wake.notify_one();
        return job;
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            const std::shared_ptr<Job> job = std::move(m_queue.front());
            m_queue.pop_front();
            job->started = true;
            lock.unlock();
            std::vector<const char*> arguments;
            for (const std::string& argument : job->arguments)
                arguments.push_back(argument.c_str());
            arguments.push_back(nullptr);
            const auto started = std::chrono::steady_clock::now();
            job->compiled = CountedCompile(job->stage, job->source.c_str(), job->entry.c_str(),
                                           arguments.data(), job->program, job->listing);
            const auto took = std::chrono::steady_clock::now() - started;
            lock.lock();
            job->took = took;
            job->done = true;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Job>> m_queue;  // not started, oldest first
    std::vector<std::shared_ptr<Job>> m_jobs;  // not taken
    std::thread m_worker;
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
    bool compiled = false;
    if (source == nullptr ||
        !Ahead().take(JobKey(stage, source, entry, arguments), program, listing, compiled))
    {
        compiled = CountedCompile(stage, source, entry, arguments, program, listing);
    }
    // Its load would spend what the run no longer has.
    if (compiled && RunBudgetSpent())
    {
        program = CompiledProgram{};
        program.stage = stage;
        listing = RunBudgetListing();
        return false;
    }
    return compiled;
}

bool WaitForAhead(Stage stage, const char* source, const char* entry, const char* const* arguments,
                  std::chrono::nanoseconds wait, std::chrono::nanoseconds& took)
{
    took = {};
    return source == nullptr || RunBudgetSpent() ||
           Ahead().wait(stage, source, entry, arguments, wait, took);
}

std::size_t AheadCount()
{
    return Ahead().count();
}

std::size_t CompileCount()
{
    return g_compileCount.load(std::memory_order_relaxed);
}

}  // namespace Cgkit
