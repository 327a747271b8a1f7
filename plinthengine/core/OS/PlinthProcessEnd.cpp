/*
 * Ends the process at once, flushing C streams but running no exit handlers.
 */
#include "OS/PlinthProcessEnd.h"

#include <cstdio>
#include <cstdlib>

namespace Plinth
{

void EndProcessAtOnce(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace Plinth
