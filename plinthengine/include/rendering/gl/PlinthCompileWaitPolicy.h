// The rule that bounds how long frames wait on Cg compiles and loads: what
// the render thread does about a program whose pass it is about to draw,
// decided from what is left of the frame's wait and the run's, where the
// program's compile stands and what its load is expected to take. It reads no
// clock: the caller measures and passes durations in.
#pragma once

#include <chrono>

namespace Plinth::PRendering
{

// Where the program's compile stood when the render thread asked.
enum class PCompileLook
{
    READY_AT_LOOK,         // done (or failed) at the first look
    NOT_READY_AT_LOOK,     // queued or compiling at the first look
    READY_AFTER_WAIT,      // done within the wait the policy chose
    NOT_READY_AFTER_WAIT,  // still compiling when that wait ended
};

enum class PCompileAction
{
    CREATE,   // create and load the program now
    WAIT,     // wait for its compile for the decision's wait, then decide again
    PENDING,  // a later frame takes it up; its pass draws nothing meanwhile
};

// The frame's and the run's waiting so far. What is left goes below zero
// where a load took longer than the wait had left.
struct PCompileWaitState
{
    std::chrono::nanoseconds m_frameLeft{};
    std::chrono::nanoseconds m_runLeft{};
    // The frame has made its one load past what its waits had left.
    bool m_extraLoadTaken = false;
};

struct PCompileDecision
{
    PCompileAction m_action = PCompileAction::PENDING;
    std::chrono::nanoseconds m_wait{};  // WAIT: for how long
    // CREATE with a load longer than the waits have left: the frame's one
    // extra load, which the caller marks taken.
    bool m_takesExtraLoad = false;

    friend bool operator==(const PCompileDecision&, const PCompileDecision&) = default;
};

// The rule. What is left is the smaller of the frame's wait and the run's,
// never below zero. A ready program is created when its load fits in what
// is left, or as the frame's one extra load; otherwise a later frame creates
// it. A program not ready at the look is waited for with what is left, and
// decided again with what the wait left; with nothing left, or still not
// ready after the wait, it is pending. Nothing is refused: a frame waits at
// most its wait and one load, and once the run's wait is spent a frame waits
// for no compile and makes one load at most (a program whose text is loaded
// already loads at no cost, load 0, and is always created). Those bounds hold
// for loads that take what was expected of them; one that takes longer (the
// machine's load stretches it) stretches its frame as much.
PCompileDecision DecideCompileWait(PCompileLook look, std::chrono::nanoseconds load,
                                   const PCompileWaitState& state);

}  // namespace Plinth::PRendering
