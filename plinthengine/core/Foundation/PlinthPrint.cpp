#include "PlinthPrint.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace Plinth
{

namespace
{

// True when a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
    {
        return false;
    }
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof(line), status) != nullptr)
    {
        if (std::strncmp(line, "TracerPid:", 10) == 0)
        {
            int tracer = 0;
            attached = std::sscanf(line + 10, "%d", &tracer) == 1 && tracer != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

// The default sink is never destroyed: exit-time destructors of other objects
// still print after every function-local static has gone.
alignas(PTTYCallback) unsigned char g_defaultSinkStorage[sizeof(PTTYCallback)];

PTTYCallback* BuildDefaultSink()
{
    return new (g_defaultSinkStorage) PTTYCallback();
}

}  // namespace

PTTYCallback& GetDefaultTTYCallback()
{
    static PTTYCallback* defaultSink = BuildDefaultSink();
    return *defaultSink;
}

PTTYCallback*& GetTTYCallback()
{
    static PTTYCallback* current = &GetDefaultTTYCallback();
    return current;
}

PTTYCallback::~PTTYCallback()
{
    PTTYCallback*& current = GetTTYCallback();
    if (current == this)
    {
        current = &GetDefaultTTYCallback();
    }
}

void PTTYCallback::output(int level, const char* text)
{
    std::fputs(text, stderr);
    if (level == PRINT_FATAL && IsDebuggerAttached())
    {
        std::raise(SIGTRAP);
    }
}

bool PTTYCallback::printsLevel(int) const
{
    return true;
}

void Print(int level, const char* format, ...)
{
    PTTYCallback* sink = GetTTYCallback();
    if (!sink->printsLevel(level))
    {
        return;
    }
    char buffer[kPrintBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    va_end(arguments);
    if (written < 0)
    {
        buffer[0] = '\0';
    }
    sink->output(level, buffer);
}

void PrintString(int level, const char* text)
{
    GetTTYCallback()->output(level, text);
}

}  // namespace Plinth
