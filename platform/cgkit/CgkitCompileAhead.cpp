// Compiling ahead on one worker thread. Every untaken request is a job in
// m_jobs; the worker takes jobs from the queue front, compiles them outside
// the lock and marks them done. A creating thread that asks for a queued job
// compiles it itself rather than waiting behind the jobs before it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cgkit/CgkitCompileAhead.h"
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

bool CountedCompile(Stage stage, const char* source, const char* entry,
                    const char* const* arguments, CompiledProgram& program, std::string& listing)
{
    g_compileCount.fetch_add(1, std::memory_order_relaxed);
    return Compile(stage, source, entry, arguments, program, listing);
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
        auto job = std::make_shared<Job>();
        job->key = JobKey(stage, source, entry, arguments);
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (m_jobs.size() >= kAheadLimit)
        {
            // Results nobody took yet make room, oldest first; programs
            // still to compile do not.
            const auto finished = std::find_if(m_jobs.begin(), m_jobs.end(),
                                               [](const auto& queued) { return queued->done; });
            if (finished == m_jobs.end())
                return;
            m_jobs.erase(finished);
        }
        if (std::any_of(m_jobs.begin(), m_jobs.end(),
                        [&](const auto& queued) { return queued->key == job->key; }))
            return;
        job->stage = stage;
        job->source = source;
        job->entry = entry != nullptr ? entry : "main";
        for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
             ++argument)
        {
            job->arguments.emplace_back(*argument);
        }
        m_jobs.push_back(job);
        m_queue.push_back(std::move(job));
        if (!m_worker.joinable())
            m_worker = std::thread([this] { run(); });
        m_wake.notify_one();
    }

    // True with the job's result when the worker compiled or is compiling
    // the program; false when it was not queued or not started (the job is
    // then dropped and the caller compiles).
    bool take(const std::string& key, CompiledProgram& program, std::string& listing,
              bool& compiled)
    {
        std::unique_lock lock(m_mutex);
        const auto found = std::find_if(m_jobs.begin(), m_jobs.end(),
                                        [&](const auto& job) { return job->key == key; });
        if (found == m_jobs.end())
            return false;
        const std::shared_ptr<Job> job = *found;
        m_jobs.erase(found);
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
            job->compiled = CountedCompile(job->stage, job->source.c_str(), job->entry.c_str(),
                                           arguments.data(), job->program, job->listing);
            lock.lock();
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
    if (source != nullptr &&
        Ahead().take(JobKey(stage, source, entry, arguments), program, listing, compiled))
    {
        return compiled;
    }
    return CountedCompile(stage, source, entry, arguments, program, listing);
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
