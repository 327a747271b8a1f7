// The report of a system error with its cause: what the system's code leaves
// unsaid, such as a limit of the process that was reached, on a line after
// the system's text.
#pragma once

#include "PlinthResult.h"

namespace Plinth
{

// HandleLastError's report, "%s: Windows Error: %d\n\t%s", then "\n\t" and
// the cause; the report alone when cause is null. Returns PE_UNKNOWN_ERROR.
PResult HandleLastError(const char* message, const char* cause);

}  // namespace Plinth
