// The compile program: the Cg runtime's compile processes (CgkitCompileProcess.h)
// are this program, started beside the game's executable. It reads requests
// on its standard input, a socket, and answers each with one result: the
// program compiled to GLSL (CgkitCompiler.h), then compiled and linked by the
// GL driver (CgkitDriverCheck.h). Before the first request it says it is
// ready, once its GL context and the compiler's tables are made; a process
// with no GL context that the game draws with (CgkitDriverCheck.h) says why
// instead and ends (CgkitCompilerExit.h). It ends when the socket closes.
//
// Every compile is held to limits the process sets itself: memory beyond
// what it holds once ready (the address space, or under a sanitizer, whose
// shadow memory takes more address space than any limit, the heap), and
// processor time. Past either it ends, and the runtime tells the listing
// why; so does a process that cannot set its limit or start a thread to
// compile on (CgkitCompilerExit.h). It writes no core file.
//
// It ends with its caller, however the caller ends: the main thread watches
// the socket while another serves it, and ends the process the moment the
// caller's end closes, at start, between compiles or in the middle of one.
//
// Usage: cgkit_compiler --memory-mib=N --processor-seconds=N
#include "OS/PlinthTaskLimits.h"
#include "PlinthSystemFiles.h"
#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitCompiler.h"
#include "platform/cgkit/CgkitCompilerExit.h"
#include "platform/cgkit/CgkitCompilerMemoryLimit.h"
#include "platform/cgkit/CgkitDriverCheck.h"
#include "rendering/platform/GL/PlinthDriverThreadsGL.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#if defined(CGKIT_SANITIZED_HEAP)
// The sanitizers' allocator interface (its header is not installed with g++).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// A crash here is a compile that failed, which the runtime tells by the
// signal that ended the process; a request the allocator cannot meet is a
// compile past its memory.
#define CGKIT_SANITIZER_OPTIONS \
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:allocator_may_return_null=1"
#if defined(CGKIT_ADDRESS_SANITIZER)
// The leak check at exit must not scan a range guessed for the driver's
// thread-local blocks (see tests/support/TestEnvironment.cpp).
extern "C" const char* __asan_default_options()
{
    return CGKIT_SANITIZER_OPTIONS ":intercept_tls_get_addr=0";
}
#endif
#if defined(CGKIT_THREAD_SANITIZER)
extern "C" const char* __tsan_default_options()
{
    return CGKIT_SANITIZER_OPTIONS;
}
#endif

namespace Cgkit
{
namespace
{

struct Settings
{
    std::uint32_t memoryMiB = 0;
    std::uint32_t processorSeconds = 0;
};

bool ReadNumber(std::string_view argument, std::string_view name, std::uint32_t& value)
{
    if (argument.substr(0, name.size()) != name)
        return false;
    argument.remove_prefix(name.size());
    const auto [end, error] =
        std::from_chars(argument.data(), argument.data() + argument.size(), value);
    return error == std::errc() && end == argument.data() + argument.size() && value > 0;
}

bool ReadSettings(int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i)
    {
        if (!ReadNumber(argv[i], "--memory-mib=", settings.memoryMiB) &&
            !ReadNumber(argv[i], "--processor-seconds=", settings.processorSeconds))
            return false;
    }
    return settings.memoryMiB != 0 && settings.processorSeconds != 0;
}

// glslang's parser and the passes after it recurse once for each level of a
// program's nesting, at up to some 5.4 KB of stack a level: its compile runs
// on a stack that holds the nesting of any program a game would ship.
constexpr std::size_t kCompileStackBytes = std::size_t{64} << 20;
// The game compiles GL programs on its render thread, whose stack is 8 MiB;
// the driver's check runs on 1 MiB less, so that a program whose compile fits
// here fits there below the render thread's own frames.
constexpr std::size_t kDriverStackBytes = std::size_t{7} << 20;

// Starts work on a thread with a stack of the given size.
template <class Work>
pthread_t StartOnStack(std::size_t stackBytes, Work& work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    const auto run = [](void* argument) -> void*
    {
        try
        {
            (*static_cast<Work*>(argument))();
        }
        catch (const std::bad_alloc&)
        {
            std::_Exit(kCompilerExitOutOfMemory);
        }
        return nullptr;
    };
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, run, &work);
    pthread_attr_destroy(&attributes);
    if (started != 0)
    {
        // For want of resources, the limit of tasks that may lie behind it.
        const std::string limit = started == EAGAIN ? Plinth::DescribeTaskRefusal() : "";
        std::fprintf(stderr, "no thread to compile on: %s%s%s\n", std::strerror(started),
                     limit.empty() ? "" : ": ", limit.c_str());
        std::_Exit(kCompilerExitNoThread);
    }
    return thread;
}

// The thread glslang compiles on, with a stack of kCompileStackBytes:
// started once, by the warm-up compile before the ready word, so that a low
// limit of threads ends the start, named, and no compile after it needs a
// thread of its own. Never destroyed: the process ends with it waiting.
class CompileThread
{
public:
    static CompileThread& Get()
    {
        static CompileThread* const s_thread = new CompileThread;
        return *s_thread;
    }

    // Runs work there and waits for it.
    void run(const std::function<void()>& work)
    {
        std::unique_lock lock(m_mutex);
        m_work = &work;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_work == nullptr; });
    }

private:
    CompileThread() { StartOnStack(kCompileStackBytes, m_loop); }

    void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [&] { return m_work != nullptr; });
            const std::function<void()>& work = *m_work;
            lock.unlock();
            work();
            lock.lock();
            m_work = nullptr;
            m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_work = nullptr;
    std::function<void()> m_loop = [this] { serve(); };
};

// Returns never: ends the process once the socket's other end is closed. The
// runtime closes it to let the process go, and the kernel closes it when the
// caller ends, a kill included. A compile under way is then wanted by nobody,
// and finishing it would hold a processor for up to its processor time. Only
// the hang-up is watched for: the requests stay for the serving thread to
// read.
[[noreturn]] void EndWithCaller()
{
    for (;;)
    {
        pollfd socket = {STDIN_FILENO, POLLRDHUP, 0};
        const int ready = poll(&socket, 1, -1);
        if (ready > 0)
            std::_Exit(EXIT_SUCCESS);
        if (ready < 0 && errno != EINTR)
        {
            const timespec retryAfter = {0, 100'000'000};
            nanosleep(&retryAfter, nullptr);
        }
    }
}

#if defined(CGKIT_SANITIZED_HEAP)
std::atomic<std::size_t> g_heapLimit{0};
std::atomic<std::size_t> g_allocatedSinceCheck{0};

// The allocator's total is summed over threads: it is read once for every
// 1 MiB allocated and for every allocation larger than that.
void CheckHeap(const volatile void*, std::size_t size)
{
    constexpr std::size_t kCheckEvery = std::size_t{1} << 20;
    const std::size_t limit = g_heapLimit.load(std::memory_order_relaxed);
    if (limit == 0 || (size < kCheckEvery && g_allocatedSinceCheck.fetch_add(
                                                 size, std::memory_order_relaxed) < kCheckEvery))
        return;
    g_allocatedSinceCheck.store(0, std::memory_order_relaxed);
    if (__sanitizer_get_current_allocated_bytes() > limit)
        std::_Exit(kCompilerExitOutOfMemory);
}

void LimitMemory(std::size_t bytes)
{
    __sanitizer_install_malloc_and_free_hooks(CheckHeap, nullptr);
    g_heapLimit.store(__sanitizer_get_current_allocated_bytes() + bytes);
}
#else
// The address space mapped now: the program, its libraries, the driver's
// threads and the compiler's tables.
std::size_t MappedBytes()
{
    const std::string statm = Plinth::ReadSmallSystemFile("/proc/self/statm");
    if (statm.empty())
        return ProbeMappedBytes();
    return std::strtoul(statm.c_str(), nullptr, 10) * std::size_t(sysconf(_SC_PAGESIZE));
}

void LimitMemory(std::size_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0)
    {
        const std::uint64_t wanted = MappedBytes() + bytes;
        const AddressSpaceLimit chosen = ChooseAddressSpaceLimit(wanted, limit.rlim_max);
        if (chosen.belowWanted)
            std::fprintf(stderr,
                         "started with an address-space limit of %llu MiB, "
                         "below the %llu MiB its compiles may reach; they get that limit\n",
                         static_cast<unsigned long long>(limit.rlim_max >> 20),
                         static_cast<unsigned long long>(wanted >> 20));
        limit.rlim_cur = chosen.soft;
        if (setrlimit(RLIMIT_AS, &limit) == 0)
            return;
    }
    std::fprintf(stderr, "cannot limit its memory: %s\n", std::strerror(errno));
    std::_Exit(kCompilerExitMemoryLimit);
}
#endif

// The processor time the next compile may take, on top of what the process
// has taken so far (counted in whole seconds, rounded up).
void LimitProcessorTime(std::uint32_t seconds)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    rlimit limit{};
    getrlimit(RLIMIT_CPU, &limit);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    limit.rlim_cur = std::min<rlim_t>(used + seconds, limit.rlim_max);
    setrlimit(RLIMIT_CPU, &limit);
}

// The calling thread's, to the nanosecond: the driver compiles and links a
// program on the thread that asks it to, as the game's does on its render
// thread. (The process's clock advances only with the scheduler's tick.)
double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool ReadAll(void* data, std::size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t count = read(STDIN_FILENO, bytes, size);
        if (count > 0)
        {
            bytes += count;
            size -= std::size_t(count);
        }
        else if (count == 0 || errno != EINTR)
        {
            return false;
        }
    }
    return true;
}

bool WriteAll(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t count = send(STDIN_FILENO, bytes, size, MSG_NOSIGNAL);
        if (count > 0)
        {
            bytes += count;
            size -= std::size_t(count);
        }
        else if (errno != EINTR)
        {
            return false;
        }
    }
    return true;
}

bool WriteFrame(std::string_view body)
{
    unsigned char header[kFrameHeaderBytes];
    PutFrameLength(static_cast<std::uint32_t>(body.size()), header);
    return WriteAll(header, sizeof(header)) && WriteAll(body.data(), body.size());
}

// False when the socket closed between requests.
bool ReadRequest(CompileRequest& request)
{
    unsigned char header[kFrameHeaderBytes];
    if (!ReadAll(header, sizeof(header)))
        return false;
    const std::uint32_t length = FrameLength(header);
    std::string body(length <= kLargestRequestFrame ? length : 0, '\0');
    if (length > kLargestRequestFrame || !ReadAll(body.data(), body.size()) ||
        !DecodeRequest(body, request))
        std::_Exit(kCompilerExitBadRequest);
    return true;
}

CompileResult CompileRequested(const CompileRequest& request, DriverCheck& driver)
{
    std::vector<const char*> arguments;
    for (const std::string& argument : request.arguments)
        arguments.push_back(argument.c_str());
    arguments.push_back(nullptr);
    CompileResult result;
    auto compile = [&]
    {
        result.compiled =
            CompileToGlsl(request.stage, request.source.c_str(), request.entry.c_str(),
                          arguments.data(), result.program, result.listing);
    };
    CompileThread::Get().run(compile);
    if (result.compiled)
    {
        // Checked before the driver's compile, which a program past the
        // bounds would only make longer.
        const std::string pastBounds = ParametersPastBounds(result.program.parameters);
        if (!pastBounds.empty())
            result.listing += "cgc: error: " + pastBounds + "\n";
        const double before = ProcessorSeconds();
        result.compiled = pastBounds.empty() && driver.check(result.program, result.listing);
        result.program.driverMicroseconds =
            static_cast<std::uint32_t>(std::min((ProcessorSeconds() - before) * 1e6, 4e9));
    }
    if (!result.compiled)
        result.program = CompiledProgram{};
    return result;
}

// A vertex program of the smallest kind: compiling it builds glslang's shared
// built-in tables, which every later compile only copies.
constexpr const char* kWarmUpSource =
    "float4 main(float4 position : POSITION) : POSITION { return position; }\n";

// Ends the process when the socket closes, from this thread: its state, the
// GL context's among it, stays whole until the end.
[[noreturn]] void Serve(const Settings& settings)
{
    DriverCheck driver;
    if (!driver.unusable().empty())
    {
        std::fprintf(stderr, "cannot check programs: %s\n", driver.unusable().c_str());
        std::_Exit(kCompilerExitNoContext);
    }
    CompileRequest warmUp;
    warmUp.source = kWarmUpSource;
    warmUp.entry = "main";
    CompileRequested(warmUp, driver);
    LimitMemory(std::size_t(settings.memoryMiB) << 20);
    if (!WriteFrame(kReadyWord))
        std::exit(EXIT_SUCCESS);

    CompileRequest request;
    while (ReadRequest(request))
    {
        if (request.fault == TestFault::Abort)
            std::abort();
        // Asleep for good, as a compile held by a deadlock in the driver;
        // the main thread still ends the process with its caller.
        while (request.fault == TestFault::Hang)
            pause();
        LimitProcessorTime(settings.processorSeconds);
        std::string body = EncodeResult(CompileRequested(request, driver));
        if (body.size() > kLargestResultFrame)
        {
            CompileResult tooLarge;
            tooLarge.listing = "cgc: error: the compiled program passes " +
                               std::to_string(kLargestResultFrame) + " bytes\n";
            body = EncodeResult(tooLarge);
        }
        if (!WriteFrame(body))
            break;
    }
    std::exit(EXIT_SUCCESS);
}

}  // namespace
}  // namespace Cgkit

int main(int argc, char** argv)
{
    Cgkit::Settings settings;
    if (!Cgkit::ReadSettings(argc, argv, settings))
    {
        std::fprintf(stderr, "usage: cgkit_compiler --memory-mib=N --processor-seconds=N\n");
        return Cgkit::kCompilerExitUsage;
    }
    const rlimit noCoreFiles = {0, 0};
    setrlimit(RLIMIT_CORE, &noCoreFiles);
    // Its standard output and error are the runtime's notes pipe
    // (CgkitCompileNotes.h), whose reader goes when the caller ends: a line
    // written then, or while the pipe is full, is lost, and the process goes
    // on. The reader marks each line with this program's name, so no line
    // written here names it but the usage line, which is also read where the
    // program is started by hand.
    signal(SIGPIPE, SIG_IGN);
    // Its GL context compiles and links and never draws: Mesa's software
    // renderer starts none of its drawing threads for it (one a processor for
    // the context and as many for the screen otherwise), which a limit of
    // processes counts among the game's.
    setenv(Plinth::PPlatform::kDriverThreadsVariable, "0", 1);
    auto serve = [&] { Cgkit::Serve(settings); };
    Cgkit::StartOnStack(Cgkit::kDriverStackBytes, serve);
    Cgkit::EndWithCaller();
}
