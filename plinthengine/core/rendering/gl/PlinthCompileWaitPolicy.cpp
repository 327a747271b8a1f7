/*
 * Decides what happens to a compile once its readiness has been looked at: create it now, wait a
 * bounded time for it, or leave it pending, judged against the time left in the frame and in the
 * run.
 */
#include "rendering/gl/PlinthCompileWaitPolicy.h"

#include <algorithm>

namespace Plinth::PRendering
{

PCompileDecision DecideCompileWait(PCompileLook look, std::chrono::nanoseconds load,
                                   const PCompileWaitState& state)
{
    // The budget is the smaller of the two times, never below zero: a frame with 3 ms left and a
    // run 1 ms over gives 0.
    const std::chrono::nanoseconds left =
        std::max(std::min(state.m_frameLeft, state.m_runLeft), std::chrono::nanoseconds::zero());
    switch (look)
    {
        case PCompileLook::READY_AT_LOOK:
        case PCompileLook::READY_AFTER_WAIT:
            if (load <= left)
            {
                return {PCompileAction::CREATE, {}, false};
            }
            // A ready compile too heavy for the budget is still created once while no extra load
            // has been taken, and the returned flag marks it as that extra load.
            if (!state.m_extraLoadTaken)
            {
                return {PCompileAction::CREATE, {}, true};
            }
            return {PCompileAction::PENDING, {}, false};
        case PCompileLook::NOT_READY_AT_LOOK:
            if (left > std::chrono::nanoseconds::zero())
            {
                return {PCompileAction::WAIT, left, false};
            }
            return {PCompileAction::PENDING, {}, false};
        // After a wait, a compile that is still not ready stays pending; the return after the
        // switch covers values outside the enum.
        case PCompileLook::NOT_READY_AFTER_WAIT:
            return {PCompileAction::PENDING, {}, false};
    }
    return {PCompileAction::PENDING, {}, false};
}

}  // namespace Plinth::PRendering
