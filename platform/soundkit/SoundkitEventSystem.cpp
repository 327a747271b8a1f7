// The event system, which owns one low-level system, and its event projects.
#include <algorithm>

#include "SoundkitState.h"

namespace Soundkit
{

// Destroys the projects newest first, then the low-level system. Each Destroy unregisters the
// handle, so those handles read as dead afterwards.
EventSystemImpl::~EventSystemImpl()
{
    while (!m_projects.empty())
    {
        EventProjectImpl* project = m_projects.back();
        m_projects.pop_back();
        Destroy(project);
    }
    if (m_system != nullptr)
    {
        Destroy(m_system);
    }
}

// Erase-remove drops every copy of the pointer and does nothing when it is absent. It only unlinks
// the project and never frees it.
void EventSystemImpl::removeProject(EventProjectImpl* project)
{
    m_projects.erase(std::remove(m_projects.begin(), m_projects.end(), project), m_projects.end());
}

}  // namespace Soundkit

using Soundkit::CallEntry;
using Soundkit::EventProjectImpl;
using Soundkit::EventSystemImpl;
using Soundkit::Find;

namespace
{

// maxchannels must lie in 0..4093 inclusive.
constexpr int kMaxChannels = 4093;

const char* TextOrNull(const char* text)
{
    return text != nullptr ? text : "(null)";
}

// An event system after init.
FMOD_RESULT FindInitialized(const CallEntry& entry, FMOD::EventSystem* handle,
                            EventSystemImpl*& eventSystem)
{
    // An injected failure or a dead handle comes back first, so a dead handle reports
    // FMOD_ERR_INVALID_HANDLE, not FMOD_ERR_UNINITIALIZED.
    const FMOD_RESULT result = Soundkit::FindLive(entry, handle, eventSystem);
    if (result != FMOD_OK)
    {
        return result;
    }
    return eventSystem->m_initialized ? FMOD_OK : FMOD_ERR_UNINITIALIZED;
}

}  // namespace

FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventsystem)
{
    // The entry holds the kit's lock until return, and an injected failure stops the call before
    // anything is allocated.
    CallEntry entry("FMOD_EventSystem_Create");
    if (entry.result() != FMOD_OK)
    {
        return entry.result();
    }
    if (eventsystem == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *eventsystem = nullptr;
    // The out pointer is cleared first, so every failure after the parameter check leaves it null.
    EventSystemImpl* made = Soundkit::Create<EventSystemImpl>();
    if (made == nullptr)
    {
        return FMOD_ERR_MEMORY;
    }
    made->m_system = Soundkit::CreateSystem();
    if (made->m_system == nullptr)
    {
        // Destroying the half-built event system unregisters its handle. A failed create therefore
        // leaves no live object behind, and FMOD_Memory_Initialize can still change allocators.
        Soundkit::Destroy(made);
        return FMOD_ERR_MEMORY;
    }
    *eventsystem = made;
    return FMOD_OK;
}

namespace FMOD
{

FMOD_RESULT EventSystem::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata,
                              FMOD_EVENT_INITFLAGS eventflags)
{
    // The arguments are formatted only while tests keep a journal.
    CallEntry entry("EventSystem::init", "%d 0x%x %p 0x%x", maxchannels, flags, extradriverdata,
                    eventflags);
    EventSystemImpl* eventSystem = nullptr;
    const FMOD_RESULT found = Soundkit::FindLive(entry, this, eventSystem);
    if (found != FMOD_OK)
    {
        return found;
    }
    // A second init fails even with different arguments.
    if (eventSystem->m_initialized)
    {
        return FMOD_ERR_INITIALIZED;
    }
    if (maxchannels < 0 || maxchannels > kMaxChannels)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    Soundkit::SystemImpl* system = eventSystem->m_system;
    // The output opens before any state is marked. When it fails, neither object counts as
    // initialised, so init can be tried again.
    const FMOD_RESULT result = system->openOutput();
    if (result != FMOD_OK)
    {
        return result;
    }
    // The low-level system is marked initialised together with the event system, so calls made
    // through the system object also see it as ready.
    system->m_maxChannels = maxchannels;
    system->m_initFlags = flags;
    system->m_initialized = true;
    eventSystem->m_initialized = true;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::getSystemObject(System** system)
{
    // This works before init. The handle is checked before the out pointer, so a dead handle with
    // a null pointer gives FMOD_ERR_INVALID_HANDLE.
    CallEntry entry("EventSystem::getSystemObject");
    EventSystemImpl* eventSystem = nullptr;
    const FMOD_RESULT found = Soundkit::FindLive(entry, this, eventSystem);
    if (found != FMOD_OK)
    {
        return found;
    }
    if (system == nullptr)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    *system = eventSystem->m_system;
    return FMOD_OK;
}

FMOD_RESULT EventSystem::setMediaPath(const char* path)
{
    CallEntry entry("EventSystem::setMediaPath", "%s", TextOrNull(path));
    EventSystemImpl* eventSystem = nullptr;
    const FMOD_RESULT found = Soundkit::FindLive(entry, this, eventSystem);
    if (found != FMOD_OK)
    {
        return found;
    }
    // Null stores an empty path. Any call may set the path, including before init.
    eventSystem->m_mediaPath = path != nullptr ? path : "";
    return FMOD_OK;
}

FMOD_RESULT EventSystem::set3DListenerAttributes(int listener, const FMOD_VECTOR* pos,
                                                 const FMOD_VECTOR* vel, const FMOD_VECTOR* forward,
                                                 const FMOD_VECTOR* up)
{
    // Each vector is printed into its own buffer, because all four strings must stay alive while
    // the entry formats them. A null vector prints as "(null)".
    const auto text = [](const FMOD_VECTOR* v, char* buffer, size_t size)
    {
        if (v == nullptr)
        {
            return "(null)";
        }
        std::snprintf(buffer, size, "(%g,%g,%g)", double(v->x), double(v->y), double(v->z));
        return const_cast<const char*>(buffer);
    };
    char texts[4][64];
    CallEntry entry("EventSystem::set3DListenerAttributes", "%d %s %s %s %s", listener,
                    text(pos, texts[0], sizeof(texts[0])), text(vel, texts[1], sizeof(texts[1])),
                    text(forward, texts[2], sizeof(texts[2])),
                    text(up, texts[3], sizeof(texts[3])));
    EventSystemImpl* eventSystem = nullptr;
    // The call is journalled before the listener index is checked, so calls that fail still show
    // up in the journal.
    const FMOD_RESULT result = FindInitialized(entry, this, eventSystem);
    if (result != FMOD_OK)
    {
        return result;
    }
    // One listener.
    if (listener != 0)
    {
        return FMOD_ERR_INVALID_PARAM;
    }
    const std::pair<const FMOD_VECTOR*, FMOD_VECTOR*> attributes[] = {
        {pos, &eventSystem->m_listenerPosition},
        {vel, &eventSystem->m_listenerVelocity},
        {forward, &eventSystem->m_listenerForward},
        {up, &eventSystem->m_listenerUp},
    };
    // A null vector leaves the stored attribute as it was. For example, passing only pos changes
    // m_listenerPosition and keeps the defaults forward (0,0,1) and up (0,1,0).
    for (const auto& [given, kept] : attributes)
    {
        if (given != nullptr)
        {
            *kept = *given;
        }
    }
    return FMOD_OK;
}

FMOD_RESULT EventSystem::unloadFSB(const char* filename, int streaminstance)
{
    // This succeeds for any non-null file name once the system is initialised.
    CallEntry entry("EventSystem::unloadFSB", "%s %d", TextOrNull(filename), streaminstance);
    EventSystemImpl* eventSystem = nullptr;
    const FMOD_RESULT result = FindInitialized(entry, this, eventSystem);
    if (result != FMOD_OK)
    {
        return result;
    }
    // The kit preloads no sound bank, so there is nothing to drop.
    return filename != nullptr ? FMOD_OK : FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT EventSystem::release()
{
    CallEntry entry("EventSystem::release");
    EventSystemImpl* eventSystem = nullptr;
    const FMOD_RESULT found = Soundkit::FindLive(entry, this, eventSystem);
    if (found != FMOD_OK)
    {
        return found;
    }
    // The destructor also destroys every project and the low-level system. A second release on the
    // same handle gives FMOD_ERR_INVALID_HANDLE.
    Soundkit::Destroy(eventSystem);
    return FMOD_OK;
}

FMOD_RESULT EventProject::release()
{
    CallEntry entry("EventProject::release");
    EventProjectImpl* project = nullptr;
    const FMOD_RESULT found = Soundkit::FindLive(entry, this, project);
    if (found != FMOD_OK)
    {
        return found;
    }
    // The project is unlinked before it is freed, so the owner's destructor cannot destroy it a
    // second time. A project made by CreateEventProject never outlives its owner, so m_owner is
    // live here.
    project->m_owner->removeProject(project);
    Soundkit::Destroy(project);
    return FMOD_OK;
}

}  // namespace FMOD

namespace Soundkit::Testing
{

FMOD_RESULT CreateEventProject(FMOD::EventSystem* handle, FMOD::EventProject** project)
{
    // This takes the lock directly rather than through a CallEntry. It therefore writes no journal
    // entry, ignores injected failures and does not require init.
    KitLock lock;
    EventSystemImpl* eventSystem = Find<EventSystemImpl>(handle);
    if (eventSystem == nullptr || project == nullptr)
    {
        // A dead handle takes precedence over a null out pointer.
        return eventSystem == nullptr ? FMOD_ERR_INVALID_HANDLE : FMOD_ERR_INVALID_PARAM;
    }
    EventProjectImpl* made = Create<EventProjectImpl>(eventSystem);
    if (made == nullptr)
    {
        return FMOD_ERR_MEMORY;
    }
    // Listing the project ties its lifetime to the event system's destructor.
    eventSystem->m_projects.push_back(made);
    *project = made;
    return FMOD_OK;
}

}  // namespace Soundkit::Testing
