// The compile runtime's face: a compile, the start's check and readying a
// process, each a race of compile processes (CgkitCompileRace.h), and the
// settings, which the pool (CgkitProcessPool.h) keeps for the processes
// started after them.
#include "platform/cgkit/CgkitCompileProcess.h"

#include "platform/cgkit/CgkitCompileProtocol.h"
#include "platform/cgkit/CgkitCompileRace.h"
#include "platform/cgkit/CgkitProcessExchange.h"
#include "platform/cgkit/CgkitProcessPool.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Cgkit
{
namespace
{

bool RequestOf(Stage stage, const char* source, const char* entry, const char* const* arguments,
               CompileRequest& request, std::string& listing)
{
    request.stage = stage;
    request.source = source != nullptr ? source : "";
    request.entry = entry != nullptr ? entry : "main";
    std::size_t textBytes = request.source.size();
    for (const char* const* argument = arguments; argument != nullptr && *argument != nullptr;
         ++argument)
    {
        request.arguments.emplace_back(*argument);
        textBytes += request.arguments.back().size();
    }
    if (textBytes + request.entry.size() > kLargestProgramText)
    {
        listing += "cgc: error: the program's text and arguments pass " +
                   std::to_string(kLargestProgramText) + " bytes\n";
        return false;
    }
    return true;
}

// Keeps a race's winner for the next compile, then its spares.
void Keep(Race::Finish& finish)
{
    Pool().give(std::move(finish.process));
    for (std::unique_ptr<CompileProcess>& spare : finish.spares)
        Pool().give(std::move(spare));
}

// A ready process from a race, or why none became ready.
bool AwaitReadyProcess(const std::atomic<bool>& waited, std::string& cause, bool& neverReady,
                       std::atomic<bool>* held, bool checksStart)
{
    Race::Finish finish = Race(nullptr, waited, ": ", held, checksStart).run();
    if (finish.process == nullptr)
    {
        cause = std::move(finish.stop.cause);
        neverReady = finish.stop.neverReady;
        return false;
    }
    Keep(finish);
    return true;
}

}  // namespace

bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompiledProgram& program, std::string& listing)
{
    CompileFlags flags;
    flags.waited.store(true, std::memory_order_relaxed);
    return Compile(stage, source, entry, arguments, flags, program, listing);
}

bool Compile(Stage stage, const char* source, const char* entry, const char* const* arguments,
             CompileFlags& flags, CompiledProgram& program, std::string& listing)
{
    listing.clear();
    program = CompiledProgram{};
    program.stage = stage;
    CompileRequest request;
    if (!RequestOf(stage, source, entry, arguments, request, listing))
        return false;
    Race::Finish finish = Race(&request, flags.waited, ":\ncgc: error: ", &flags.held).run();
    flags.held.store(false, std::memory_order_relaxed);
    if (finish.process != nullptr)
    {
        CompileResult result;
        if (DecodeResult(finish.body, stage, result))
        {
            Keep(finish);
            program = std::move(result.program);
            listing = std::move(result.listing);
            return result.compiled;
        }
        finish.process.reset();
        finish.stop.cause =
            "the compile process sent a malformed result (bytes that are no result)";
    }
    // The next compile finds a process started.
    if (finish.hadProcess)
        StartCompileProcess();
    listing += "cgc: error: " + finish.stop.cause + "\n";
    return false;
}

bool PrepareCompileProcess(bool waited, std::atomic<bool>* held)
{
    // Past the runtime's end, no compile needs one. Any failure is the next
    // compile's to meet and name.
    if (Pool().closing())
        return false;
    static const std::atomic<bool> s_waited{true};
    static const std::atomic<bool> s_notWaited{false};
    std::string cause;
    bool neverReady = false;
    return AwaitReadyProcess(waited ? s_waited : s_notWaited, cause, neverReady, held, false);
}

bool CheckCompileProcess(std::string& cause)
{
    // Only a compile program that fails on its own before it is ready tells
    // that it cannot be used; later compiles then fail at once, naming why.
    static const std::atomic<bool> s_waited{true};
    bool neverReady = false;
    if (AwaitReadyProcess(s_waited, cause, neverReady, nullptr, true))
        return true;
    if (neverReady)
        Pool().setNeverReady(cause);
    return false;
}

void SetCompilerProgram(const char* path)
{
    SetCompilerPath(path);
    Pool().setLimits(Pool().currentLimits());
}

void StartCompileProcess()
{
    Pool().startOne();
}

void SetCompileLimitsForTests(const CompileLimits& limits)
{
    Pool().setLimits(limits);
}

void LetCompileProcessesGoForTests()
{
    Pool().setLimits(Pool().currentLimits());
}

void AbortCompilesOfForTests(const char* source)
{
    Pool().abortCompilesOf(source);
}

void HangNextCompileOfForTests(const char* source)
{
    Pool().hangNextCompileOf(source);
}

void StopCompiles()
{
    Pool().close();
}

std::size_t CompileProcessStarts()
{
    return Pool().starts();
}

}  // namespace Cgkit
