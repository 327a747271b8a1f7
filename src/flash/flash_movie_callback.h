// The main-thread half of a save operation that a movie started, shared by the
// title's operations and the game movie's: the operation's worker posts it
// into its owner's completion queue once done, and the owner's main thread
// runs it, which calls the movie back and deletes the whole operation. Stands
// on the Flash kit's values and the save system's completion queue.
#pragma once

#include <Scaleform/GFx/Value.h>

#include <initializer_list>

#include "src/savesystem/savesystem_completion_queue.h"

namespace flash
{

// Calls the movie's callback as callback.call(null, arguments...), with at
// most seven arguments; nothing when it is no function object (or its movie
// has gone).
void callBack(const FlashValue& callback, const FlashValue* arguments, unsigned count);
inline void callBack(const FlashValue& callback, std::initializer_list<FlashValue> arguments)
{
    callBack(callback, arguments.begin(), static_cast<unsigned>(arguments.size()));
}

class MovieCallback : public savesystem::win32::CompletionLink
{
public:
    explicit MovieCallback(const FlashValue& function) : callback(function) {}
    MovieCallback(const MovieCallback&) = delete;
    MovieCallback& operator=(const MovieCallback&) = delete;
    virtual ~MovieCallback() = default;

    // Main thread: calls the movie back, then deletes the whole operation.
    virtual void run() = 0;

    FlashValue callback;  // one reference held
};

}  // namespace flash
