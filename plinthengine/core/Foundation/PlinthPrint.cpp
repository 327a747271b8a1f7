#include "PlinthPrint.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "PlinthSystemFiles.h"

namespace Plinth
{

namespace
{

// True when a tracer (a debugger) is attached to this process.
bool IsDebuggerAttached()
{
    unsigned long long tracer = 0;
    return StatusNumber(ReadSmallSystemFile("/proc/self/status"), "TracerPid", tracer) &&
           tracer != 0;
}

// The default sink is never destroyed: exit-time destructors of other objects
// still print after every function-local static has gone.
alignas(PTTYCallback) unsigned char g_defaultSinkStorage[sizeof(PTTYCallback)];

PTTYCallback* BuildDefaultSink()
{
    return new (g_defaultSinkStorage) PTTYCallback();
}

// The default sink's held texts. Never destroyed, like the sink itself.
struct HeldTexts
{
    // Larger than the texts of a generated world.
    static constexpr size_t kCapacity = 32768;

    // Writes out what is held; the caller holds the mutex.
    void writeOutLocked()
    {
        if (size != 0)
        {
            std::fwrite(text, 1, size, stderr);
            size = 0;
        }
    }

    std::mutex mutex;
    // Batches alive, changed under the mutex; read without it only to skip
    // the mutex while no batch has ever been opened around a print.
    std::atomic<int> depth{0};
    size_t size = 0;
    char text[kCapacity];
};

alignas(HeldTexts) unsigned char g_heldTextsStorage[sizeof(HeldTexts)];

HeldTexts& GetHeldTexts()
{
    static HeldTexts* held = new (g_heldTextsStorage) HeldTexts();
    return *held;
}

bool IsHeldLevel(int level)
{
    return level == PRINT_TRACE || level == PRINT_INFORMATION;
}

// The default sink's write: held while a batch lives, else straight out.
void WriteText(int level, const char* text)
{
    HeldTexts& held = GetHeldTexts();
    if (held.depth.load(std::memory_order_acquire) == 0)
    {
        std::fputs(text, stderr);
        return;
    }
    std::lock_guard<std::mutex> lock(held.mutex);
    if (held.depth.load(std::memory_order_relaxed) == 0 || !IsHeldLevel(level))
    {
        held.writeOutLocked();
        std::fputs(text, stderr);
        return;
    }
    const size_t length = std::strlen(text);
    if (held.size + length > HeldTexts::kCapacity)
    {
        held.writeOutLocked();
        if (length > HeldTexts::kCapacity)
        {
            std::fputs(text, stderr);
            return;
        }
    }
    std::memcpy(held.text + held.size, text, length);
    held.size += length;
}

}  // namespace

PPrintBatch::PPrintBatch()
{
    HeldTexts& held = GetHeldTexts();
    std::lock_guard<std::mutex> lock(held.mutex);
    held.depth.fetch_add(1, std::memory_order_release);
}

PPrintBatch::~PPrintBatch()
{
    HeldTexts& held = GetHeldTexts();
    std::lock_guard<std::mutex> lock(held.mutex);
    if (held.depth.fetch_sub(1, std::memory_order_release) == 1)
    {
        held.writeOutLocked();
    }
}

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
    WriteText(level, text);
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
