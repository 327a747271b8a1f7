/*
 * Keeps the kit's process-wide state in a singleton that is never destroyed: the recursive lock,
 * the memory callbacks, the registry of live handles, and the test controls (version, driver
 * override, injected faults, journal). Every public call builds a CallEntry. Its KitLock member
 * locks before the constructor body runs, so begin journals the call and consumes any matching
 * injected fault under the lock. Allocate, Reallocate and Free route through the callbacks from
 * FMOD_Memory_Initialize, which may change only while no handle is live. The Testing functions
 * lock on their own, and Reset turns on journalling.
 */
#include "SoundkitState.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace Soundkit
{

namespace
{

// An injected failure: the named call returns result once skip more matching calls have passed.
struct Fault
{
    std::string call;
    FMOD_RESULT result;
    int skip;
};

struct KitState
{
    std::recursive_mutex mutex;
    // Kept only once tests ask for it (Testing::Reset).
    bool journalling = false;
    FMOD_MEMORY_ALLOCCALLBACK allocate = nullptr;
    FMOD_MEMORY_REALLOCCALLBACK reallocate = nullptr;
    FMOD_MEMORY_FREECALLBACK free = nullptr;
    // Maps each live handle to its kind. A handle of the wrong kind counts as dead.
    std::unordered_map<const void*, Kind> live;
    unsigned int version = FMOD_VERSION;
    // Empty until a test sets drivers; an empty vector is still an override.
    std::optional<std::vector<Testing::Driver>> drivers;
    std::vector<Fault> faults;
    std::vector<std::string> journal;
};

// Never destroyed: objects that outlive static destruction (an engine
// singleton released at exit) still find the lock and their handles.
KitState& State()
{
    static KitState* s_state = new KitState;
    return *s_state;
}

}  // namespace

void* Allocate(size_t size, const char* source)
{
    KitState& state = State();
    if (state.allocate != nullptr)
    {
        // The callbacks take unsigned sizes, so anything wider fails as null rather than being
        // truncated.
        return size > 0xFFFFFFFFu ? nullptr
                                  : state.allocate(unsigned(size), FMOD_MEMORY_NORMAL, source);
    }
    return std::malloc(size);
}

void* Reallocate(void* block, size_t oldSize, size_t newSize, const char* source)
{
    KitState& state = State();
    if (state.allocate == nullptr)
    {
        return std::realloc(block, newSize);
    }
    if (newSize > 0xFFFFFFFFu)
    {
        return nullptr;
    }
    if (state.reallocate != nullptr)
    {
        return state.reallocate(block, unsigned(newSize), FMOD_MEMORY_NORMAL, source);
    }
    // Without a realloc callback the block is moved by hand, copying the smaller of the two sizes.
    // When the new block cannot be had, the old one is kept intact and null is returned.
    void* grown = state.allocate(unsigned(newSize), FMOD_MEMORY_NORMAL, source);
    if (grown != nullptr && block != nullptr)
    {
        std::memcpy(grown, block, oldSize < newSize ? oldSize : newSize);
        state.free(block, FMOD_MEMORY_NORMAL, source);
    }
    return grown;
}

// FMOD_Memory_Initialize accepts an allocator only together with a free callback, so a block made
// by either path is freed by its matching path.
void Free(void* block, const char* source)
{
    if (block == nullptr)
    {
        return;
    }
    KitState& state = State();
    if (state.free != nullptr)
    {
        state.free(block, FMOD_MEMORY_NORMAL, source);
    }
    else
    {
        std::free(block);
    }
}

void AddLive(const void* handle, Kind kind)
{
    // Registering the same address again overwrites its kind.
    State().live[handle] = kind;
}

void RemoveLive(const void* handle)
{
    State().live.erase(handle);
}

bool IsLive(const void* handle, Kind kind)
{
    const auto& live = State().live;
    const auto found = live.find(handle);
    return found != live.end() && found->second == kind;
}

const std::vector<Testing::Driver>* GetDriverOverride()
{
    const auto& drivers = State().drivers;
    return drivers ? &*drivers : nullptr;
}

unsigned int GetVersion()
{
    return State().version;
}

KitLock::KitLock()
{
    State().mutex.lock();
}

KitLock::~KitLock()
{
    State().mutex.unlock();
}

CallEntry::CallEntry(const char* call)
{
    begin(call, nullptr);
}

CallEntry::CallEntry(const char* call, const char* format, ...)
{
    // Without a journal the arguments are never formatted.
    if (!State().journalling)
    {
        begin(call, nullptr);
        return;
    }
    // Formatted text longer than 511 characters is truncated.
    char arguments[512];
    va_list list;
    va_start(list, format);
    std::vsnprintf(arguments, sizeof(arguments), format, list);
    va_end(list);
    begin(call, arguments);
}

void CallEntry::begin(const char* call, const char* arguments)
{
    KitState& state = State();
    if (state.journalling)
    {
        state.journal.push_back(arguments != nullptr ? std::string(call) + " " + arguments
                                                     : std::string(call));
    }
    // Only the first fault registered for this call is consulted. For example, a fault with skip 2
    // lets two calls pass and fails the third.
    for (auto fault = state.faults.begin(); fault != state.faults.end(); ++fault)
    {
        if (fault->call != call)
        {
            continue;
        }
        if (fault->skip > 0)
        {
            --fault->skip;
        }
        else
        {
            m_result = fault->result;
            // The fault is used up; the break matters because the iterator is invalid after erase.
            state.faults.erase(fault);
        }
        break;
    }
}

}  // namespace Soundkit

FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOCCALLBACK useralloc,
                                   FMOD_MEMORY_REALLOCCALLBACK userrealloc,
                                   FMOD_MEMORY_FREECALLBACK userfree, FMOD_MEMORY_TYPE memtypeflags)
{
    Soundkit::CallEntry entry("FMOD_Memory_Initialize", "%p %d %s %s %s 0x%x", poolmem, poollen,
                              useralloc ? "alloc" : "(null)", userrealloc ? "realloc" : "(null)",
                              userfree ? "free" : "(null)", memtypeflags);
    if (entry.result() != FMOD_OK)
    {
        return entry.result();
    }
    // Fixed memory pools are not supported.
    if (poolmem != nullptr || poollen != 0)
    {
        return FMOD_ERR_UNSUPPORTED;
    }
    // The alloc and free callbacks must be given together, and realloc is allowed only together
    // with alloc.
    if ((useralloc == nullptr) != (userfree == nullptr) ||
        (userrealloc != nullptr && useralloc == nullptr))
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    Soundkit::KitState& state = Soundkit::State();
    // Every live block came from the current callbacks and must go back to them.
    if (!state.live.empty())
    {
        return FMOD_ERR_INITIALIZED;
    }
    state.allocate = useralloc;
    state.reallocate = userrealloc;
    state.free = userfree;
    return FMOD_OK;
}

namespace Soundkit::Testing
{

void Reset()
{
    KitState& state = State();
    std::lock_guard lock(state.mutex);
    state.version = FMOD_VERSION;
    state.drivers.reset();
    state.faults.clear();
    state.journal.clear();
    // Only clears test settings; live handles and the memory callbacks are left as they are.
    state.journalling = true;
}

void SetVersion(unsigned int version)
{
    KitState& state = State();
    std::lock_guard lock(state.mutex);
    state.version = version;
}

void SetDrivers(const std::vector<Driver>& drivers)
{
    KitState& state = State();
    std::lock_guard lock(state.mutex);
    state.drivers = drivers;
}

void FailCall(const std::string& call, FMOD_RESULT result, int skip)
{
    KitState& state = State();
    std::lock_guard lock(state.mutex);
    state.faults.push_back({call, result, skip});
}

std::vector<std::string> Journal()
{
    KitState& state = State();
    std::lock_guard lock(state.mutex);
    return state.journal;
}

void ClearJournal()
{
    KitState& state = State();
    std::lock_guard lock(state.mutex);
    state.journal.clear();
}

int LiveObjectCount()
{
    KitState& state = State();
    std::lock_guard lock(state.mutex);
    return int(state.live.size());
}

}  // namespace Soundkit::Testing
