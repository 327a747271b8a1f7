// The script scheduler: Lua entry points of script objects run on engine
// objects every frame or every N frames, entries of one period spread over
// the frames so the load per frame stays even, and lists of one-shot
// scripts. Non-persistent entries run in execution images restored before
// every run; persistent ones in a Lua state of their own. One batch runs at a
// time, process-wide. Stands on the script states and the object model. Main
// thread only.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthFreeList.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "Scripting/PlinthScriptingAsyncProcessBuffer.h"
#include "Scripting/PlinthScriptingState.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PScripting
{

// The window of frame slots the load is counted over.
constexpr uint32_t kSchedulerPhaseSlots = 256;

// One entry of a scheduler's lists, from its pool.
struct PScheduledScript
{
    PScheduledScript* m_next = nullptr;
    // Not owned.
    PScript* m_script = nullptr;
    PBase* m_object = nullptr;
    PClassDescriptor* m_objectClass = nullptr;
    // Index into the script's m_functionNames; -1 while in the pool.
    int32_t m_entryPoint = -1;
    // 0 disables the entry.
    uint16_t m_period = 0;
    uint16_t m_phase = 0;
    // 1 once removed while a batch runs.
    uint32_t m_removed = 0;
    // The Lua state of a persistent entry; null for one run in images.
    lua_State* m_persistentContext = nullptr;

    // Loads and runs the script's chunk in the state, then calls the entry
    // point with the object. PE_INSUFFICIENT_INFORMATION without a script, PE_NULL_POINTER without
    // a state, PE_UNKNOWN_ERROR when the chunk does not load; script errors are printed, never
    // returned.
    PResult execute(lua_State* state);
    // Calls the entry point in the persistent state (the chunk is not
    // loaded again), then collects that state's garbage.
    PResult executePersistent();

private:
    void callEntryPoint(lua_State* state, bool quoteSource);
};

class PScheduler : public PBase
{
public:
    PScheduler();
    PScheduler(const PScheduler&) = delete;
    PScheduler& operator=(const PScheduler&) = delete;

    // Runs every item of the list once, unlinking and freeing each; then
    // frees the scheduled items removed meanwhile. PE_UNSUPPORTED inside another batch.
    virtual PResult executeOneShotScripts(PScheduledScript*& list);
    // Runs the scheduled entries due on this frame: those with (frame +
    // phase) mod period equal to 0. PE_UNSUPPORTED inside another batch.
    virtual PResult executeScripts(uint32_t frame);
    // Frees every item, the images and the async buffer.
    virtual ~PScheduler();

    // Schedules the script's named entry point on the object every period
    // frames (below 2: every frame). PE_NULL_POINTER for no name, PE_NOT_FOUND for a name the
    // script does not have, PE_OUT_OF_MEMORY when the pool cannot grow.
    PResult addScript(PScript* script, PBase* object, PClassDescriptor* objectClass,
                      const char* entryPoint, uint32_t period, lua_State* persistentContext);
    // Removes the pair's entries of that name (all of them for no or an
    // empty name); during a batch they are only marked. PE_NOT_FOUND when none matched.
    PResult removeScript(PScript* script, PBase* object, const char* entryPoint);

    // A new one-shot item for executeOneShotScripts, pushed on the list; PE_NULL_POINTER,
    // PE_NOT_FOUND and PE_OUT_OF_MEMORY as addScript.
    PResult addOneShotScript(PScheduledScript*& list, PScript* script, PBase* object,
                             PClassDescriptor* objectClass, const char* entryPoint,
                             lua_State* persistentContext);

    // Adds an execution image of blockBytes bytes to the stack. PE_OUT_OF_MEMORY when it
    // cannot be made.
    PResult addExecutionImage(uint32_t blockBytes);
    // The next image, restored; null when all are in use (reported).
    PExecutionImage* getExecutionImage();
    // Gives back the image taken last. PE_INVALID_ARGUMENT with none in use or for another.
    PResult releaseExecutionImage(PExecutionImage* image);
    uint32_t getExecutionImagesInUse() const { return m_executionImagesInUse; }
    uint32_t getExecutionImageCount() const { return m_executionImages.getCount(); }

    uint16_t getPhaseLoad(uint32_t slot) const { return m_phaseLoad[slot]; }
    PScheduledScript* getScheduledScripts() const { return m_scheduledScripts; }
    PAsyncProcessBuffer& getAsyncProcessBuffer() { return m_asyncProcessBuffer; }

    // The scheduler running a batch and the item running in it; null when
    // none.
    static PScheduler* GetCurrentScheduler();
    static PScript* GetCurrentScript();

    static PClassDescriptor* GetClassDescriptor();
    // The script methods "addScript" and "removeScript" and the functions
    // "GetCurrentScheduler" and "GetCurrentScript".
    static void DeclareMembers();

private:
    PScheduledScript* allocateItem();
    void freeItem(PScheduledScript* item);
    // The phase of least load for the period.
    uint16_t choosePhase(uint32_t period) const;
    void changeLoad(uint16_t phase, uint16_t period, int delta);
    // Runs one item in an image or its persistent state.
    PResult runItem(PScheduledScript* item);
    void freeRemovedItems();

    PFreeList m_itemPool;
    PScheduledScript* m_oneShotScripts = nullptr;
    // Newest first.
    PScheduledScript* m_scheduledScripts = nullptr;
    PArray<PExecutionImage*> m_executionImages;
    uint32_t m_executionImagesInUse = 0;
    PAsyncProcessBuffer m_asyncProcessBuffer;
    uint16_t m_phaseLoad[kSchedulerPhaseSlots] = {};
};

}  // namespace Plinth::PScripting
