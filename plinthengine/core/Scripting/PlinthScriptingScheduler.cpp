/*
 * Schedules script entry points against engine objects. Periodic items sit in one list and run on
 * frames where frame plus phase is a multiple of their period. Each phase is chosen to spread load
 * across a fixed table of slots. One-shot items sit in lists the caller holds and run once. Items
 * come from a pool and run either in their own persistent Lua state or in an execution image.
 * Images are taken from a stack, restored and handed back after the call. While a batch runs,
 * file-level statics expose the current scheduler and script, nested batches are refused and
 * removals are deferred to the batch's end.
 */
#include "Scripting/PlinthScriptingScheduler.h"

#include <cstring>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthClassMember.h"
#include "ObjectModel/PlinthScriptObject.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PScripting
{

namespace
{

constexpr const char* kUnit = "Scripting\\PlinthScriptingScheduler";
// Items per pool block, used both at construction and each time the pool grows.
constexpr uint32_t kItemsPerBlock = 100;

// Set only while a batch runs. They answer GetCurrentScheduler and GetCurrentScript, and tell
// removeScript that it must defer frees.
PScheduler* s_executingScheduler = nullptr;
PScheduledScript* s_runningScript = nullptr;

// The batch's bookkeeping: the executing scheduler while it lives.
class PBatchScope
{
public:
    explicit PBatchScope(PScheduler* scheduler) { s_executingScheduler = scheduler; }
    ~PBatchScope()
    {
        s_executingScheduler = nullptr;
        s_runningScript = nullptr;
    }
    PBatchScope(const PBatchScope&) = delete;
    PBatchScope& operator=(const PBatchScope&) = delete;
};

PResult ReportNestedBatch(const char* function)
{
    PLINTH_REPORT_ERROR(kUnit, function,
                        "Unable to execute more than one batch of scripts at once");
    return PE_UNSUPPORTED;
}

// Linear search by name where the first matching index wins; -1 means no script or no such name.
int32_t FindEntryPoint(const PScript* script, const char* name)
{
    if (script == nullptr)
    {
        return -1;
    }
    for (uint32_t index = 0; index < script->m_functionNames.getCount(); ++index)
    {
        const char* text = script->m_functionNames[index].c_str();
        if (text != nullptr && std::strcmp(text, name) == 0)
        {
            return int32_t(index);
        }
    }
    return -1;
}

// The index of the named entry point, reported under the caller's name when
// the name is missing or the script does not know it.
PResult ResolveEntryPoint(const PScript* script, const char* entryPoint, const char* function,
                          int32_t* index)
{
    if (entryPoint == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, function, "The entryPoint specified was NULL");
        return PE_NULL_POINTER;
    }
    *index = FindEntryPoint(script, entryPoint);
    if (*index < 0)
    {
        PLINTH_REPORT_ERROR(kUnit, function, "Script entryPoint %s is not known by script",
                            entryPoint);
        return PE_NOT_FOUND;
    }
    return PE_NO_ERROR;
}

// The scheduler as the object of a script call (argument 1); raises a
// script error for anything else.
PScheduler* SchedulerArgument(lua_State* state)
{
    const PScriptObject* self = CheckPlinthObject(state, 1);
    if (self == nullptr || self->m_object == nullptr || self->m_classDescriptor == nullptr ||
        !self->m_classDescriptor->isTypeOf(PScheduler::GetClassDescriptor()))
    {
        // luaL_error does not return, so the cast below is reached only for an object whose class
        // is PScheduler or derived from it.
        luaL_error(state, "PScheduler method called without a scheduler");
    }
    return static_cast<PScheduler*>(self->m_object);
}

PScript* ScriptArgument(lua_State* state, int index)
{
    const PScriptObject* script = CheckPlinthObject(state, index);
    if (script == nullptr || script->m_classDescriptor == nullptr ||
        !script->m_classDescriptor->isTypeOf(PScript::GetClassDescriptor()))
    {
        luaL_error(state, "argument %d is not a PScript", index);
    }
    return static_cast<PScript*>(script->m_object);
}

// Script callers of the scheduler: the object's class comes from its script
// value, which the generic callers do not hand on.
class PSchedulerCaller : public PCaller
{
public:
    // These return zero and an empty signature; the work is done in call(lua_State*).
    int callWithArguments(PBase*, PTypeWord, void*, const uint8_t*&) override { return 0; }
    PTypeWord getReturnType() const override { return 0; }
    const PTypeWord* getSignature() const override
    {
        static const PTypeWord kNone[] = {0};
        return kNone;
    }
};

// addScript(script, object, entryPoint, period) -> result
class PAddScriptCaller final : public PSchedulerCaller
{
public:
    int call(lua_State* state) override
    {
        PScheduler* scheduler = SchedulerArgument(state);
        PScript* script = ScriptArgument(state, 2);
        const PScriptObject* object = CheckPlinthObject(state, 3);
        if (object == nullptr)
        {
            luaL_error(state, "argument 3 is not an engine object");
        }
        // A non-string entry point becomes null, which addScript reports as PE_NULL_POINTER.
        const char* entryPoint = lua_tostring(state, 4);
        const lua_Integer period = luaL_optinteger(state, 5, 1);
        // The period defaults to 1 and is clamped to 0..0xFFFF, so -3 becomes 0 and 70000 becomes
        // 65535; addScript then raises 0 to 1.
        const uint32_t clamped = period < 0 ? 0u : period > 0xFFFF ? 0xFFFFu : uint32_t(period);
        // The PResult goes back to Lua as an integer. No persistent state is passed, so the item
        // runs in execution images.
        lua_pushinteger(state,
                        scheduler->addScript(script, object->m_object, object->m_classDescriptor,
                                             entryPoint, clamped, nullptr));
        return 1;
    }
};

// removeScript(script, object, entryPoint) -> result
class PRemoveScriptCaller final : public PSchedulerCaller
{
public:
    int call(lua_State* state) override
    {
        PScheduler* scheduler = SchedulerArgument(state);
        PScript* script = ScriptArgument(state, 2);
        const PScriptObject* object = CheckPlinthObject(state, 3);
        // A third argument that is not an engine object matches items scheduled with a null
        // object.
        lua_pushinteger(
            state, scheduler->removeScript(script, object != nullptr ? object->m_object : nullptr,
                                           lua_tostring(state, 4)));
        return 1;
    }
};

}  // namespace

PScheduler::PScheduler()
    : m_itemPool(sizeof(PScheduledScript), kItemsPerBlock, alignof(PScheduledScript),
                 "PScheduledScript")
{
}

PScheduler::~PScheduler()
{
    // Items are destroyed before the pool is cleared; after that the async buffer is terminated
    // and each execution image is destroyed.
    while (m_scheduledScripts != nullptr)
    {
        PScheduledScript* item = m_scheduledScripts;
        m_scheduledScripts = item->m_next;
        freeItem(item);
    }
    while (m_oneShotScripts != nullptr)
    {
        PScheduledScript* item = m_oneShotScripts;
        m_oneShotScripts = item->m_next;
        freeItem(item);
    }
    m_itemPool.clear();
    m_asyncProcessBuffer.terminate();
    for (PExecutionImage* image : m_executionImages)
    {
        DestroyExecutionImage(image);
    }
    m_executionImages.clear();
}

PScheduler* PScheduler::GetCurrentScheduler()
{
    return s_executingScheduler;
}

PScript* PScheduler::GetCurrentScript()
{
    return s_runningScript != nullptr ? s_runningScript->m_script : nullptr;
}

PScheduledScript* PScheduler::allocateItem()
{
    void* block = m_itemPool.allocate();
    // When the pool is exhausted, it grows by another kItemsPerBlock items before a second try;
    // the result is null only when both attempts fail.
    if (block == nullptr && m_itemPool.addBlock(kItemsPerBlock))
    {
        block = m_itemPool.allocate();
    }
    return block != nullptr ? new (block) PScheduledScript : nullptr;
}

void PScheduler::freeItem(PScheduledScript* item)
{
    // The destructor runs before the memory goes back to the pool, pairing with the placement new
    // in allocateItem.
    item->m_entryPoint = -1;
    item->~PScheduledScript();
    m_itemPool.free(item);
}

uint16_t PScheduler::choosePhase(uint32_t period) const
{
    // Periods 0 and 1, and periods longer than the slot table, get phase 0 without any balancing.
    if (period < 2 || period > kSchedulerPhaseSlots)
    {
        return 0;
    }
    // Only whole cycles count: the tail past the last one would favour the
    // phases it happens to cover.
    const uint32_t wholeCycles = kSchedulerPhaseSlots - kSchedulerPhaseSlots % period;
    // For a 10-slot table and period 4, wholeCycles is 8, so phase 0 sums slots 0 and 4 and phase
    // 1 sums slots 1 and 5. On a tie the lower phase wins because only a smaller load replaces the
    // best.
    uint32_t bestPhase = 0;
    uint32_t bestLoad = UINT32_MAX;
    for (uint32_t phase = 0; phase < period; ++phase)
    {
        uint32_t load = 0;
        for (uint32_t slot = phase; slot < wholeCycles; slot += period)
        {
            load += m_phaseLoad[slot];
        }
        if (load < bestLoad)
        {
            bestLoad = load;
            bestPhase = phase;
        }
    }
    return uint16_t(bestPhase);
}

void PScheduler::changeLoad(uint16_t phase, uint16_t period, int delta)
{
    // Period 0 touches no slot. Otherwise every slot from phase onward in steps of period changes
    // by delta, including the tail that choosePhase leaves out.
    if (period == 0)
    {
        return;
    }
    for (uint32_t slot = phase; slot < kSchedulerPhaseSlots; slot += period)
    {
        m_phaseLoad[slot] = uint16_t(m_phaseLoad[slot] + delta);
    }
}

PResult PScheduler::addScript(PScript* script, PBase* object, PClassDescriptor* objectClass,
                              const char* entryPoint, uint32_t period, lua_State* persistentContext)
{
    PLINTH_ASSERT_MAIN_THREAD();
    constexpr const char* kFunction = "Plinth::PScripting::PScheduler::addScript";
    int32_t entryIndex = -1;
    if (const PResult result = ResolveEntryPoint(script, entryPoint, kFunction, &entryIndex);
        result != PE_NO_ERROR)
    {
        return result;
    }
    // Periods 0 and 1 both become 1, which runs the item every frame.
    if (period < 2)
    {
        period = 1;
    }
    PScheduledScript* item = allocateItem();
    if (item == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Unable to allocate PScheduledScript");
        return PE_OUT_OF_MEMORY;
    }
    const uint16_t storedPeriod = uint16_t(period);
    const uint16_t phase = choosePhase(storedPeriod);
    // The phase's slots gain one unit of load here; removeScript takes it back with the same phase
    // and period.
    changeLoad(phase, storedPeriod, 1);
    item->m_script = script;
    item->m_object = object;
    item->m_objectClass = objectClass;
    item->m_entryPoint = entryIndex;
    item->m_period = storedPeriod;
    item->m_phase = phase;
    item->m_removed = 0;
    item->m_persistentContext = persistentContext;
    // New items go to the head, so the newest one runs first within a frame.
    item->m_next = m_scheduledScripts;
    m_scheduledScripts = item;
    return PE_NO_ERROR;
}

PResult PScheduler::addOneShotScript(PScheduledScript*& list, PScript* script, PBase* object,
                                     PClassDescriptor* objectClass, const char* entryPoint,
                                     lua_State* persistentContext)
{
    constexpr const char* kFunction = "Plinth::PScripting::PScheduler::addOneShotScript";
    int32_t entryIndex = -1;
    if (const PResult result = ResolveEntryPoint(script, entryPoint, kFunction, &entryIndex);
        result != PE_NO_ERROR)
    {
        return result;
    }
    PScheduledScript* item = allocateItem();
    if (item == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Unable to allocate PScheduledScript");
        return PE_OUT_OF_MEMORY;
    }
    item->m_script = script;
    item->m_object = object;
    item->m_objectClass = objectClass;
    item->m_entryPoint = entryIndex;
    item->m_persistentContext = persistentContext;
    // One-shot items get no period, phase or load. They are pushed onto the head of the caller's
    // list, so executeOneShotScripts runs them newest first.
    item->m_next = list;
    list = item;
    return PE_NO_ERROR;
}

PResult PScheduler::removeScript(PScript* script, PBase* object, const char* entryPoint)
{
    PLINTH_ASSERT_MAIN_THREAD();
    // An empty entry name counts as no name, which matches every entry point of that script and
    // object.
    if (entryPoint != nullptr && entryPoint[0] == '\0')
    {
        entryPoint = nullptr;
    }
    bool matched = false;
    // Every matching item is removed, not just the first; walking by link unlinks the head and
    // inner items alike.
    for (PScheduledScript** link = &m_scheduledScripts; *link != nullptr;)
    {
        PScheduledScript* item = *link;
        const bool nameMatches =
            entryPoint == nullptr ||
            (item->m_entryPoint >= 0 &&
             uint32_t(item->m_entryPoint) < item->m_script->m_functionNames.getCount() &&
             item->m_script->m_functionNames[uint32_t(item->m_entryPoint)] == entryPoint);
        // An item already removed in this batch is not removed twice: its
        // load went with the first removal.
        if (item->m_script != script || item->m_object != object || !nameMatches ||
            item->m_removed != 0)
        {
            link = &item->m_next;
            continue;
        }
        matched = true;
        changeLoad(item->m_phase, item->m_period, -1);
        // While any batch runs, the item is only flagged, because the batch loop may still hold it
        // or its m_next. freeRemovedItems frees it when the batch ends.
        if (s_executingScheduler != nullptr)
        {
            item->m_removed = 1;
            link = &item->m_next;
        }
        else
        {
            *link = item->m_next;
            freeItem(item);
        }
    }
    if (!matched)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::PScheduler::removeScript",
                            "Unable to find the specified script to remove.");
        return PE_NOT_FOUND;
    }
    return PE_NO_ERROR;
}

PResult PScheduler::runItem(PScheduledScript* item)
{
    // Published for GetCurrentScript during the call and cleared afterwards.
    s_runningScript = item;
    PResult result = PE_NO_ERROR;
    if (item->m_persistentContext != nullptr)
    {
        result = item->executePersistent();
    }
    else if (PExecutionImage* image = getExecutionImage())
    {
        result = item->execute(image->m_state);
        // Released right after the call, which keeps images in last-taken, first-released order.
        releaseExecutionImage(image);
    }
    s_runningScript = nullptr;
    return result;
}

void PScheduler::freeRemovedItems()
{
    for (PScheduledScript** link = &m_scheduledScripts; *link != nullptr;)
    {
        PScheduledScript* item = *link;
        if (item->m_removed != 0)
        {
            *link = item->m_next;
            freeItem(item);
        }
        else
        {
            link = &item->m_next;
        }
    }
}

PResult PScheduler::executeScripts(uint32_t frame)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (s_executingScheduler != nullptr)
    {
        return ReportNestedBatch("Plinth::PScripting::PScheduler::executeScripts");
    }
    PBatchScope batch(this);
    for (PScheduledScript* item = m_scheduledScripts; item != nullptr; item = item->m_next)
    {
        // An item runs when frame plus phase is a multiple of its period, so period 4 with phase 1
        // runs on frames 3, 7 and 11. Widening to 64 bits keeps the sum from wrapping, and period
        // 0 marks a disabled item.
        if (item->m_removed != 0 || item->m_period == 0 ||
            (uint64_t(frame) + item->m_phase) % item->m_period != 0)
        {
            continue;
        }
        // An entry that cannot run (no script, no state, a chunk that does
        // not load) never runs again; its load stays counted.
        if (runItem(item) != PE_NO_ERROR)
        {
            item->m_period = 0;
        }
    }
    // Items flagged by removeScript during the batch are freed only here, after the walk has
    // finished.
    freeRemovedItems();
    return PE_NO_ERROR;
}

PResult PScheduler::executeOneShotScripts(PScheduledScript*& list)
{
    PLINTH_ASSERT_MAIN_THREAD();
    if (s_executingScheduler != nullptr)
    {
        return ReportNestedBatch("Plinth::PScripting::PScheduler::executeOneShotScripts");
    }
    PBatchScope batch(this);
    while (list != nullptr)
    {
        PScheduledScript* item = list;
        // Each item is freed after it runs, whatever its result, and the head moves to its
        // successor first.
        runItem(item);
        list = item->m_next;
        freeItem(item);
    }
    // This also frees periodic items that these scripts removed.
    freeRemovedItems();
    return PE_NO_ERROR;
}

PResult PScheduler::addExecutionImage(uint32_t blockBytes)
{
    PExecutionImage* image = CreateExecutionImage(blockBytes);
    if (image == nullptr)
    {
        return PE_OUT_OF_MEMORY;
    }
    const PResult result = m_executionImages.add(image);
    if (result != PE_NO_ERROR)
    {
        // An image that cannot be added is destroyed here, so a failed add leaves nothing
        // allocated.
        DestroyExecutionImage(image);
    }
    return result;
}

PExecutionImage* PScheduler::getExecutionImage()
{
    // Images are handed out as a stack: the in-use count is both how many are taken and the index
    // of the next one.
    if (m_executionImagesInUse >= m_executionImages.getCount())
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PScripting::PScheduler::getExecutionImage",
                            "No more execution images, reached maximum of %d.",
                            int(m_executionImages.getCount()));
        return nullptr;
    }
    PExecutionImage* image = m_executionImages[m_executionImagesInUse++];
    image->restore();
    return image;
}

PResult PScheduler::releaseExecutionImage(PExecutionImage* image)
{
    constexpr const char* kFunction = "Plinth::PScripting::PScheduler::releaseExecutionImage";
    if (m_executionImagesInUse == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "All execution images are already released.");
        return PE_INVALID_ARGUMENT;
    }
    // Only the most recently taken image may be released.
    if (m_executionImages[m_executionImagesInUse - 1] != image)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Execution image is being released out of sequence.");
        return PE_INVALID_ARGUMENT;
    }
    --m_executionImagesInUse;
    return PE_NO_ERROR;
}

PClassDescriptor* PScheduler::GetClassDescriptor()
{
    return PRegisterClass<PScheduler, PClassDescriptorWithoutDefaultConstructor, PBase>(
        "PScheduler");
}

void PScheduler::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Statics keep these callers and members alive after DeclareMembers returns; each member
    // stores its caller by pointer.
    static PAddScriptCaller s_addScriptCaller;
    static PRemoveScriptCaller s_removeScriptCaller;
    static PFunctionCallerConcrete s_currentSchedulerCaller(&PScheduler::GetCurrentScheduler);
    static PFunctionCallerConcrete s_currentScriptCaller(&PScheduler::GetCurrentScript);
    static PClassCallableMember s_addScript(descriptor, "addScript", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_removeScript(descriptor, "removeScript", 0, PMEMBER_LIST_METHODS);
    static PClassCallableMember s_currentScheduler(descriptor, "GetCurrentScheduler", 0,
                                                   PMEMBER_LIST_FUNCTIONS);
    static PClassCallableMember s_currentScript(descriptor, "GetCurrentScript", 0,
                                                PMEMBER_LIST_FUNCTIONS);
    s_addScript.m_caller = &s_addScriptCaller;
    s_removeScript.m_caller = &s_removeScriptCaller;
    s_currentScheduler.m_caller = &s_currentSchedulerCaller;
    s_currentScript.m_caller = &s_currentScriptCaller;
    descriptor->addToNamespace();
}

}  // namespace Plinth::PScripting
