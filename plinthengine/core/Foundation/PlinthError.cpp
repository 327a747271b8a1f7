/*
 * Keeps a per-thread last-error text. SetReportContext records the file, line and function for the
 * calling thread, and ReportError formats them as a prefix before the message, stores the result
 * and prints it at error level. GetLastError returns that thread's buffer, which the next report
 * on the same thread overwrites. HandleLastError reports errno with its system text.
 */
#include "PlinthError.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "PlinthErrorCause.h"
#include "PlinthPrint.h"

namespace Plinth
{

namespace
{

struct ReportContext
{
    const char* file = nullptr;
    int line = 0;
    const char* function = nullptr;
};

thread_local ReportContext t_context;
thread_local char t_lastError[kLastErrorSize];

}  // namespace

void PError::SetReportContext(const char* file, int line, const char* function)
{
    t_context = ReportContext{file, line, function};
}

void PError::ReportError(const char* format, ...)
{
    int prefixLength = 0;
    // A line of zero means no context and no prefix. The context is never cleared, so later
    // reports on the thread reuse it.
    if (t_context.line != 0)
    {
        const int written = std::snprintf(
            t_lastError, sizeof(t_lastError),
            "%s(%d): %s: ", t_context.file != nullptr ? t_context.file : "unknown", t_context.line,
            t_context.function != nullptr ? t_context.function : "unknown");
        if (written > 0)
        {
            // snprintf returns the untruncated length, so it is clamped to keep the message start
            // inside the buffer. A 300-character prefix in a 256-byte buffer gives 255.
            prefixLength = written < kLastErrorSize - 1 ? written : kLastErrorSize - 1;
        }
    }
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(t_lastError + prefixLength,
                                       size_t(kLastErrorSize - prefixLength), format, arguments);
    va_end(arguments);
    if (written < 0)
    {
        // On a format failure the prefix alone is kept.
        t_lastError[prefixLength] = '\0';
    }
    Print(PRINT_ERROR, "%s\n", t_lastError);
}

const char* PError::GetLastError()
{
    return t_lastError;
}

PResult HandleLastError(const char* message)
{
    return HandleLastError(message, nullptr);
}

PResult HandleLastError(const char* message, const char* cause)
{
    const int code = errno;
    PError::SetReportContext("Win32\\PlinthOSWin32", __LINE__, "Plinth::HandleLastError");
    char systemText[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, systemText, sizeof(systemText));
    const bool hasText = text != nullptr && text[0] != '\0';
    PError::ReportError("%s: Windows Error: %d%s%s%s%s", message, code, hasText ? "\n\t" : "",
                        hasText ? text : "", cause != nullptr ? "\n\t" : "",
                        cause != nullptr ? cause : "");
    // Every system error maps to this one result.
    return PE_UNKNOWN_ERROR;
}

}  // namespace Plinth
