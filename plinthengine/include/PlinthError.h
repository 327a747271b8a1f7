// The error report: a reporter records its source unit, line and qualified
// function name as the report context, then reports; the text goes into the
// last-error text and is printed at level 3. Context and text are kept per
// thread, so a worker's report never garbles one the main thread is quoting.
#pragma once

#include "PlinthResult.h"

namespace Plinth
{

constexpr int kLastErrorSize = 2048;

class PError
{
public:
    // Sets the calling thread's report context. Line 0 means no context.
    static void SetReportContext(const char* file, int line, const char* function);

    // Builds the last-error text from the context and the message and prints
    // it at level 3 as "%s\n".
    static void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // The calling thread's last-error text, always terminated.
    static const char* GetLastError();
};

// Reports the calling thread's last system error (errno) under message:
// "%s: Windows Error: %d\n\t%s" with the system's text. Returns PE_UNKNOWN_ERROR.
PResult HandleLastError(const char* message);

}  // namespace Plinth

// Records the context (unit as the reports name it, such as
// "include\\PlinthArray", this line, the qualified function) and reports.
#define PLINTH_REPORT_ERROR(unit, function, ...)                       \
    (::Plinth::PError::SetReportContext((unit), __LINE__, (function)), \
     ::Plinth::PError::ReportError(__VA_ARGS__))
