/*
 * Runs one render thread that plays lists of render commands handed over by other threads through
 * a fixed ring of slots. A submitter takes a count from m_freeSlots, fills the slot picked by
 * m_writeIndex, raises its m_submitted and signals its event. threadMain takes the slots in
 * m_readIndex order, plays them under the context lock and gives each count back. beginCall and
 * endCall count the calls under way in m_calls, so that terminate() can close the door, wait for
 * those calls, play what is left and send an exit slot. Playback sends each command through
 * kHandlers by its id, while two dynamic geometry batches map buffer pairs ahead of the draws that
 * use them.
 */
#include "rendering/PlinthRenderThread.h"

#include <atomic>
#include <cassert>
#include <iterator>
#include <tuple>

#include "PlinthError.h"
#include "PlinthPrint.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "Rendering\\PlinthRenderThread";

// Read by every list's playback and by the batches. While it is null, draws play only their
// releases.
PDrawPlayback* g_drawPlayback = nullptr;

// A call that came after terminate() began, or before initialize().
PResult NotRunning(const char* function)
{
    PLINTH_REPORT_ERROR(kUnit, function, "The render thread is not running");
    return PE_NOT_INITIALIZED;
}

bool IsDraw(uint32_t id)
{
    return id == RENDERCOMMAND_DRAW || id == RENDERCOMMAND_DRAW_INSTANCED;
}

void ReleasePreprocessBlock(PPreprocessRingBufferBlock* block)
{
    if (block != nullptr)
    {
        block->release();
    }
}

}  // namespace

// inUseList[0] holds the count, and the entries after it are addresses of 32-bit counters, each
// lowered once. For example, {2, a, b} takes one from *a and one from *b.
void ReleaseInUseList(const uintptr_t* inUseList)
{
    if (inUseList == nullptr)
    {
        return;
    }
    const uintptr_t count = inUseList[0];
    for (uintptr_t i = 0; i < count; ++i)
    {
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(inUseList[1 + i]))
            .fetch_sub(1, std::memory_order_acq_rel);
    }
}

// ---------------------------------------------------------------------------
// Dynamic geometry batches

void PDynamicGeometryBatch::beginWriting()
{
    // The pair is mapped once, and stays mapped until finish() unmaps it.
    if (!m_mapped)
    {
        PRenderInterfaceGL::getInstance().mapDynamicBuffers(m_pair);
        m_mapped = true;
    }
}

bool PDynamicGeometryBatch::addEntry(PDynamicMesh* mesh, void* handle)
{
    // A full batch refuses the entry, and the caller has to leave it to a later batch.
    if (isFull())
    {
        return false;
    }
    m_entries[m_entryCount++] = {mesh, handle};
    return true;
}

// Returns true when this batch has no more to do for the command (it was filled, skipped or
// dropped), and false when the draw has to wait for a later batch.
bool PDynamicGeometryBatch::prepareDraw(PRenderCommand& command)
{
    PRenderStateRecord& record = command.getStateRecord();
    PDrawPlayback* playback = g_drawPlayback;
    if (playback == nullptr)
    {
        // Nothing can fill the streams; the data is let go.
        ReleasePreprocessBlock(record.m_preprocessBlock);
        return true;
    }
    if (playback->prepareDynamicDraw(*this, command) == PE_NO_ERROR)
    {
        return true;
    }
    // Whether the batch holds nothing yet: the fill counts are those of the
    // pair mapped last, which is this batch's only once it has mapped.
    const PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    const bool batchEmpty =
        m_entryCount == 0 && (!m_mapped || (renderInterface.m_dynamicVertexOffset == 0 &&
                                            renderInterface.m_dynamicIndexOffset == 0));
    if (!batchEmpty)
    {
        return false;
    }
    // Not even a pair of its own holds this draw, so no later batch would
    // either: it is dropped rather than waited on for ever, and what it holds
    // is released as playing it would have.
    Print(PRINT_ERROR,
          "Dynamic geometry draw needs more room than a dynamic buffer pair has (%u vertex "
          "bytes, %u index bytes); the draw is skipped\n",
          renderInterface.m_dynamicVertexBufferSize, renderInterface.m_dynamicIndexBufferSize);
    ReleasePreprocessBlock(record.m_preprocessBlock);
    ReleaseInUseList(record.m_inUseList);
    // With its id set to none, the play loop runs DoNothing for it instead of drawing from
    // released data.
    command.setID(RENDERCOMMAND_NONE);
    return true;
}

// Stops at the first dynamic draw this batch cannot take, and m_stop records that point for
// finish(). For example, with five commands where the third is refused, m_stop is the third, so
// only the first two are played after this batch.
PRenderCommand* PDynamicGeometryBatch::prepare(PRenderCommand* from, PRenderCommand* end)
{
    PRenderCommand* command = from;
    for (; command != end; ++command)
    {
        if (IsDraw(command->getID()) && command->getStateRecord().m_dynamicMesh != nullptr &&
            !prepareDraw(*command))
        {
            break;
        }
    }
    m_stop = command;
    return command;
}

PRenderCommand* PDynamicGeometryBatch::finish()
{
    if (m_mapped)
    {
        // Each entry recorded while preparing is finished before its pair is unmapped.
        for (uint32_t i = 0; i < m_entryCount; ++i)
        {
            if (g_drawPlayback != nullptr)
            {
                g_drawPlayback->finishDynamicFill(m_entries[i].m_mesh, m_entries[i].m_handle);
            }
        }
        m_entryCount = 0;
        // By pair: the other batch's pair may have been mapped since.
        PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
        renderInterface.unmapVertexBuffer(renderInterface.getDynamicVertexBuffer(m_pair));
        renderInterface.unmapIndexBuffer(renderInterface.getDynamicIndexBuffer(m_pair));
        m_mapped = false;
    }
    PRenderCommand* stop = m_stop;
    // Cleared so that a second finish() without a prepare() in between returns null.
    m_stop = nullptr;
    return stop;
}

// ---------------------------------------------------------------------------
// The thread and the hand-off

PRenderThread& PRenderThread::getInstance()
{
    static PRenderThread s_instance;
    return s_instance;
}

PRenderThread::~PRenderThread()
{
    // The thread is stopped before the fences it might still signal are closed.
    terminate();
    for (PEventFlag& fence : m_fences)
    {
        if (fence.m_created)
        {
            fence.close();
        }
    }
    m_fenceMask.store(0);
}

void PRenderThread::setDrawPlayback(PDrawPlayback* playback)
{
    g_drawPlayback = playback;
}

PDrawPlayback* PRenderThread::getDrawPlayback()
{
    return g_drawPlayback;
}

bool PRenderThread::isRenderThread() const
{
    // Only true while running. Once terminate() has joined the thread, no caller counts as the
    // render thread.
    return m_running.load(std::memory_order_acquire) &&
           m_thread.getThreadId() == PThread::GetCurrentThreadId();
}

// Closes only handles that were created, so it serves both a failed initialize() and terminate().
// m_callsEnded and the fences stay open across runs.
void PRenderThread::closeHandles()
{
    for (PRenderThreadSlot& slot : m_slots)
    {
        if (slot.m_event.m_created)
        {
            slot.m_event.close();
        }
    }
    if (m_freeSlots.m_created)
    {
        m_freeSlots.close();
    }
    if (m_present.m_created)
    {
        m_present.close();
    }
}

PResult PRenderThread::initialize()
{
    // A second initialize() while running does nothing.
    if (getState() == RENDERTHREAD_RUNNING)
    {
        return PE_NO_ERROR;
    }
    // Kept from one run to the next: a caller that was the last out of a
    // terminate() may still be signalling it.
    PResult result =
        m_callsEnded.m_created ? PE_NO_ERROR : m_callsEnded.create(PEVENTFLAG_AUTOMATIC_RESET);
    if (result == PE_NO_ERROR)
    {
        // Every slot starts free: submitters may hold kSlotCount lists at once.
        result = m_freeSlots.create(kSlotCount, kSlotCount);
    }
    if (result == PE_NO_ERROR)
    {
        // One swap outstanding; the second count is room for the one that
        // terminate() adds to wake the waiters.
        result = m_present.create(1, 2);
    }
    // Stops at the first event that fails; closeHandles() then closes only those created.
    for (uint32_t i = 0; i < kSlotCount && result == PE_NO_ERROR; ++i)
    {
        result = m_slots[i].m_event.create(0);
    }
    if (result == PE_NO_ERROR)
    {
        // The read index, the write index and every slot's counts start at zero together, so that
        // isSlotReady sees no stale list.
        m_readIndex = 0;
        m_writeIndex.store(0);
        for (uint32_t i = 0; i < kSlotCount; ++i)
        {
            m_slots[i].m_submitted.store(0, std::memory_order_relaxed);
            m_taken[i] = 0;
        }
        // Running before the thread starts, so that the first list it takes
        // is played.
        m_state.store(RENDERTHREAD_RUNNING, std::memory_order_release);
        PThreadCreateInfo info(&PRenderThread::threadMain);
        info.m_stackSize = kStackSize;
        info.m_argument = this;
        info.m_priority = PTHREAD_PRIORITY_NORMAL;
        info.m_name = "PlinthEngineRenderThread";
        result = m_thread.create(info);
        if (result != PE_NO_ERROR)
        {
            // Without a thread the state goes back, so that a later initialize() tries again.
            m_state.store(RENDERTHREAD_NOT_INITIALIZED, std::memory_order_release);
        }
    }
    if (result != PE_NO_ERROR)
    {
        closeHandles();
        return result;
    }
    m_running.store(true, std::memory_order_release);
    // Storing zero clears kCallsClosed, which lets calls in only after the thread and the handles
    // are in place.
    m_calls.store(0);
    return PE_NO_ERROR;
}

bool PRenderThread::beginCall()
{
    // The compare-exchange reloads calls when it fails, so the closed bit is checked again on each
    // retry.
    uint32_t calls = m_calls.load();
    do
    {
        if ((calls & kCallsClosed) != 0)
        {
            return false;
        }
    } while (!m_calls.compare_exchange_weak(calls, calls + 1));
    return true;
}

// Once terminate() has closed the door no call comes in, so exactly one call
// ends with none left after it, and only when terminate() found calls under
// way and waits for that signal.
void PRenderThread::endCall()
{
    // fetch_sub returns the old value: kCallsClosed + 1 means the door was closed and this was the
    // last call under way.
    if (m_calls.fetch_sub(1) == kCallsClosed + 1)
    {
        m_callsEnded.signal();
    }
}

// The caller must already hold a free-slot count. The fetch_add gives each submitter its own
// index, and the power-of-two slot count keeps the modulo in step when the counter wraps past
// 2^32.
void PRenderThread::handOver(PRenderCommand* first, PRenderCommand* end, PSemaphore* semaphore)
{
    static_assert((kSlotCount & (kSlotCount - 1)) == 0);
    PRenderThreadSlot& slot = m_slots[m_writeIndex.fetch_add(1) % kSlotCount];
    slot.m_first = first;
    slot.m_end = end;
    slot.m_semaphore = semaphore;
    // The release here pairs with the acquire in isSlotReady, so the render thread sees the slot's
    // fields filled.
    slot.m_submitted.fetch_add(1, std::memory_order_release);
    slot.m_event.signal();
}

PResult PRenderThread::handOverWhenFree(PRenderCommand* first, PRenderCommand* end,
                                        PSemaphore* semaphore)
{
    // Blocks until the render thread gives back a slot's count.
    const PResult result = m_freeSlots.wait();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    handOver(first, end, semaphore);
    return PE_NO_ERROR;
}

PResult PRenderThread::submit(PRenderCommand* first, PRenderCommand* end, PSemaphore* semaphore)
{
    if (!beginCall())
    {
        return NotRunning("Plinth::PRendering::PRenderThread::submit");
    }
    const PResult result = handOverWhenFree(first, end, semaphore);
    endCall();
    return result;
}

PResult PRenderThread::submitReserved(PRenderThreadSlot** slot, PSemaphore* semaphore,
                                      PRenderCommand* first, PRenderCommand* end)
{
    if (slot == nullptr || *slot == nullptr)
    {
        return PE_INVALID_ARGUMENT;
    }
    if (!beginCall())
    {
        return NotRunning("Plinth::PRendering::PRenderThread::submitReserved");
    }
    // No free-slot count is waited for here: the slot given is filled straight away.
    PRenderThreadSlot& reserved = **slot;
    reserved.m_first = first;
    reserved.m_end = end;
    reserved.m_semaphore = semaphore;
    reserved.m_submitted.fetch_add(1, std::memory_order_release);
    reserved.m_event.signal();
    *slot = nullptr;
    endCall();
    return PE_NO_ERROR;
}

PResult PRenderThread::waitForPresent()
{
    if (!beginCall())
    {
        return NotRunning("Plinth::PRendering::PRenderThread::waitForPresent");
    }
    // Takes the count that each present played gives back; with one outstanding, the caller runs
    // at most one swap ahead.
    PResult result = m_present.wait();
    if (result == PE_NO_ERROR && (m_calls.load() & kCallsClosed) != 0)
    {
        // terminate() has begun, and the present waited for may never be
        // handed over now: terminate() gave a count to wake the waiters, and
        // each passes it on to the next.
        m_present.signal(1, nullptr);
        result = NotRunning("Plinth::PRendering::PRenderThread::waitForPresent");
    }
    endCall();
    return result;
}

uint32_t PRenderThread::acquireFence()
{
    for (;;)
    {
        uint32_t mask = m_fenceMask.load(std::memory_order_acquire);
        // The lowest clear bit of the mask. For example, mask 0b0111 gives (0b1000) & ~0b0111 =
        // 0b1000, which is fence 3.
        const uint32_t lowestClear = (mask + 1) & ~mask;
        // When every fence is taken, the loop spins until releaseFence() frees one.
        if (lowestClear >= (1u << kFenceCount))
        {
            continue;
        }
        if (m_fenceMask.compare_exchange_weak(mask, mask | lowestClear, std::memory_order_acq_rel))
        {
            const uint32_t fence = static_cast<uint32_t>(std::countr_zero(lowestClear));
            if (!m_fences[fence].m_created)
            {
                // Fences are created the first time each one is used.
                m_fences[fence].create(0);
            }
            // Reset so that a signal left over from the fence's last use is not taken as this one.
            m_fences[fence].reset();
            return fence;
        }
    }
}

void PRenderThread::releaseFence(uint32_t fence)
{
    // The compare-exchange reloads mask when it fails, so a bit set or cleared meanwhile by
    // another thread is kept.
    uint32_t mask = m_fenceMask.load(std::memory_order_acquire);
    while (
        !m_fenceMask.compare_exchange_weak(mask, mask & ~(1u << fence), std::memory_order_acq_rel))
    {
    }
}

void PRenderThread::signalFence(PRenderCallArguments* arguments)
{
    // m_user holds the address of the fence that playHandedOver() encoded into the call command.
    reinterpret_cast<PEventFlag*>(arguments->m_user)->signal();
}

// Hands over a one-command list that signals a fence, then waits for it. Slots are played in
// order, so the return means every list handed over before it has been played. The command lives
// in this frame, so the wait has to end before the function returns.
PResult PRenderThread::playHandedOver()
{
    const uint32_t fence = acquireFence();
    PRenderCommand command = {};
    PCallCommand::encode(command, &PRenderThread::signalFence, &m_fences[fence]);
    PResult result = handOverWhenFree(&command, &command + 1, nullptr);
    if (result == PE_NO_ERROR)
    {
        result = m_fences[fence].wait();
    }
    // The fence is given back even when the handover or the wait failed.
    releaseFence(fence);
    return result;
}

PResult PRenderThread::sync()
{
    if (!beginCall())
    {
        // Until terminate() has played every list handed over (it then marks
        // the thread terminated), the caller's own lists may still be unplayed.
        if (getState() == RENDERTHREAD_RUNNING)
        {
            return NotRunning("Plinth::PRendering::PRenderThread::sync");
        }
        return PE_NO_ERROR;
    }
    const PResult result = playHandedOver();
    endCall();
    return result;
}

void PRenderThread::terminate()
{
    // Closes the door: calls that begin from here on return at once.
    const uint32_t calls = m_calls.fetch_or(kCallsClosed);
    if ((calls & kCallsClosed) != 0)
    {
        return;  // not running, or another terminate() is ending it
    }
    // The calls under way end: their lists are handed over and their syncs'
    // fences played; waits for a present are woken.
    if (calls != 0)
    {
        // Wakes one waiter for a present; waitForPresent() passes the count on to the next.
        m_present.signal(1, nullptr);
        // The last call under way signals this through endCall().
        m_callsEnded.wait();
    }
    // Everything handed over is played; after it only the exit request comes,
    // so the thread can tell that request by the state.
    playHandedOver();
    m_state.store(RENDERTHREAD_TERMINATED, std::memory_order_release);
    // The exit request: a slot without a list.
    handOverWhenFree(nullptr, nullptr, nullptr);
    m_thread.join(nullptr);
    m_running.store(false, std::memory_order_release);
    // The thread has already exited, so its events can be closed.
    closeHandles();
}

// ---------------------------------------------------------------------------
// The thread body

bool PRenderThread::isSlotReady(uint32_t index) const
{
    // m_taken counts the slot's takes and m_submitted counts its fills, so a difference means a
    // list is waiting in it.
    return m_slots[index].m_submitted.load(std::memory_order_acquire) != m_taken[index];
}

void PRenderThread::takeSlot(uint32_t index)
{
    PRenderThreadSlot& slot = m_slots[index];
    // The event was signalled by the submitter after m_submitted was raised.
    slot.m_event.wait();
    // Reset before the slot is used again; a submitter can only refill it
    // after the free-slot count this play hands back.
    slot.m_event.reset();
    // Only the render thread writes m_taken, so it needs no atomic.
    ++m_taken[index];
}

void PRenderThread::playSlot(PRenderThreadSlot& slot)
{
    // Plays before anything is cleared, so the list stays in place for the whole playback.
    playCommands(slot.m_first, slot.m_end);
    PSemaphore* semaphore = slot.m_semaphore;
    slot.m_first = nullptr;
    slot.m_end = nullptr;
    slot.m_semaphore = nullptr;
    if (semaphore != nullptr)
    {
        // Tells the submitter, if it asked, that its list has been played and its memory may be
        // reused.
        semaphore->signal(1, nullptr);
    }
}

uint32_t PRenderThread::threadMain(void* argument)
{
    PRenderThread& self = *static_cast<PRenderThread*>(argument);
    for (;;)
    {
        uint32_t index = self.m_readIndex;
        // Moved on before the take, so the inner loop's peek looks at the slot after this one.
        self.m_readIndex = (index + 1) % kSlotCount;
        self.takeSlot(index);
        const uint32_t state = self.getState();
        if (state == RENDERTHREAD_NOT_INITIALIZED)
        {
            Print(PRINT_WARNING, "Render thread running without initialize() being called.\n");
            // The slot's count is given back so that submitters do not run out of slots.
            self.m_freeSlots.signal(1, nullptr);
            continue;
        }
        if (state == RENDERTHREAD_TERMINATED)
        {
            // The exit slot: its count is given back so that the terminate() waiting in
            // handOverWhenFree can go on.
            self.m_freeSlots.signal(1, nullptr);
            return 0;
        }
        bool leave = false;
        {
            // One lock for a run of ready lists: the context stays current on
            // this thread until no list is waiting.
            PRenderContextLock lock;
            for (;;)
            {
                self.playSlot(self.m_slots[index]);
                // Peeks at the next slot without waiting, so the lock is given up as soon as no
                // list is ready.
                if (!self.isSlotReady(self.m_readIndex))
                {
                    break;
                }
                index = self.m_readIndex;
                self.m_readIndex = (index + 1) % kSlotCount;
                self.takeSlot(index);
                // Each slot taken gives back exactly one count: this one stands for the slot just
                // played, and the one after the loop for the last slot played.
                self.m_freeSlots.signal(1, nullptr);
                if (self.getState() == RENDERTHREAD_TERMINATED)
                {
                    // That slot is the exit request.
                    leave = true;
                    break;
                }
            }
        }
        self.m_freeSlots.signal(1, nullptr);
        if (leave)
        {
            return 0;
        }
    }
}

// ---------------------------------------------------------------------------
// Playback

namespace
{

// What the handlers of one list's playback share.
struct PListPlayback
{
    // The fields that follow are references, so state records alternate across lists and a present
    // signals the thread's own semaphore.
    PRenderInterfaceGL& m_renderInterface;
    // Null passes draws over.
    PDrawPlayback* m_drawPlayback;
    // The state the last draw or state command bound; null once a call has
    // unbound it.
    const PRenderStateRecord* m_previous;
    // The render thread's two state records, which state commands fill in
    // turn, and its present semaphore.
    PRenderStateRecord* m_stateRecords;
    // Kept by reference, so that which record is filled next carries from one list to the next.
    uint32_t& m_nextStateRecord;
    PSemaphore& m_present;
};

// Takes the draw playback from the previous state (null: none bound) to next,
// clearing, setting and applying only what differs.
void SwitchDrawState(PDrawPlayback& playback, const PRenderStateRecord* previous,
                     const PRenderStateRecord& next)
{
    // changed[i] marks parameter buffer i as differing, and the last one also drives restoring and
    // applying state. For example, with the same pass and only buffer 1 differing, buffer 1 alone
    // is cleared and set, and no state is restored or applied.
    PShaderPass* const nextPass = next.m_shaderPass;
    bool changed[4] = {true, true, true, true};
    if (previous == nullptr)
    {
        // With nothing bound, every buffer counts as changed and the whole state is applied.
        playback.bindPrograms(nextPass);
        playback.updateTextureUnits(nextPass);
    }
    else
    {
        PShaderPass* const previousPass = previous->m_shaderPass;
        const bool samePass = previousPass == nextPass;
        for (uint32_t i = 0; i < 4; ++i)
        {
            changed[i] = !samePass || previous->m_parameterBuffers[i] != next.m_parameterBuffers[i];
            if (changed[i])
            {
                playback.clearParameters(previousPass, i);
            }
        }
        if (changed[3])
        {
            // The old pass's state is restored before its programs are unbound.
            playback.restoreState(previousPass);
        }
        if (!samePass)
        {
            playback.updateTextureUnits(nextPass);
            playback.unbindPrograms(previousPass);
            playback.bindPrograms(nextPass);
        }
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (changed[i])
        {
            playback.setParameters(nextPass, i, next.m_parameterBuffers[i]);
        }
    }
    if (changed[3])
    {
        playback.applyState(nextPass);
    }
}

// One draw; a dynamic mesh's element count is that of the blocks it filled.
void DrawRecord(PDrawPlayback& playback, PRenderInterfaceGL& renderInterface,
                const PRenderCommand& command, bool instanced)
{
    const PRenderStateRecord& record = command.getStateRecord();
    const uint32_t primitiveType = playback.getPrimitiveType(record.m_segment);
    // A fixed element count comes from the record, while a dynamic mesh uses the count of what its
    // blocks filled, index data first.
    uint32_t count = static_cast<uint32_t>(record.m_elementCount);
    if (record.m_dynamicMesh != nullptr)
    {
        if (record.m_indexData != nullptr)
        {
            count = playback.getElementCount(record.m_indexData);
        }
        else if (record.m_streams != nullptr)
        {
            count = playback.getElementCount(record.m_streams);
        }
    }
    const uint32_t instanceCount = command.getInstanceCount();
    // A null instance pointer selects a draw without instancing.
    const uint32_t* instances = instanced ? &instanceCount : nullptr;
    if (record.m_indexData != nullptr)
    {
        playback.drawIndexed(renderInterface, primitiveType, count, record.m_indexData,
                             record.getFirstIndex(), instances);
    }
    else
    {
        playback.draw(renderInterface, primitiveType, count, instances);
    }
}

// ---------------------------------------------------------------------------
// The handlers

using PCommandHandler = void (*)(PListPlayback&, const PRenderCommand&);

struct PCommandHandlerRow
{
    PRenderCommandID m_id;
    PCommandHandler m_handler;
};

void DoNothing(PListPlayback&, const PRenderCommand&) {}

// Plays Command through the render interface's operation of the same
// arguments.
template <typename Command, auto Operation>
void Play(PListPlayback& list, const PRenderCommand& command)
{
    // decode returns a tuple, which std::apply spreads over the member function as its arguments.
    std::apply([&](auto... arguments) { (list.m_renderInterface.*Operation)(arguments...); },
               Command::decode(command));
}

template <bool Instanced>
void PlayDraw(PListPlayback& list, const PRenderCommand& command)
{
    const PRenderStateRecord& record = command.getStateRecord();
    if (list.m_drawPlayback != nullptr)
    {
        SwitchDrawState(*list.m_drawPlayback, list.m_previous, record);
        DrawRecord(*list.m_drawPlayback, list.m_renderInterface, command, Instanced);
        list.m_previous = &record;
    }
    // Released even without a draw playback, so each counter in the list is always lowered once
    // per draw.
    ReleaseInUseList(record.m_inUseList);
}

void PlaySetState(PListPlayback& list, const PRenderCommand& command)
{
    // The two records alternate, so that m_previous, which points at the record bound last, stays
    // intact while the other is filled. For example, a first set-state fills record 0, and the
    // next fills record 1 while record 0 is still the previous one.
    PRenderStateRecord& record = list.m_stateRecords[list.m_nextStateRecord];
    list.m_nextStateRecord ^= 1;
    const auto [pass, sceneWide, material, instance, segment, inUseList] =
        PSetStateCommand::decode(command);
    record.m_shaderPass = pass;
    record.m_parameterBuffers[0] = sceneWide;
    record.m_parameterBuffers[1] = material;
    record.m_parameterBuffers[2] = instance;
    record.m_parameterBuffers[3] = segment;
    if (list.m_drawPlayback != nullptr)
    {
        SwitchDrawState(*list.m_drawPlayback, list.m_previous, record);
        list.m_previous = &record;
    }
    ReleaseInUseList(inUseList);
}

void PlayCall(PListPlayback& list, const PRenderCommand& command)
{
    // A bound state implies a draw playback.
    if (list.m_previous != nullptr)
    {
        // The call runs with no shader state bound, and with m_previous null the next draw binds
        // everything again.
        list.m_drawPlayback->unbindAll(list.m_previous->m_shaderPass);
        list.m_previous = nullptr;
    }
    const auto [function, user] = PCallCommand::decode(command);
    PRenderCallArguments arguments{&list.m_renderInterface, reinterpret_cast<uintptr_t>(user)};
    function(&arguments);
}

void PlayPresent(PListPlayback& list, const PRenderCommand&)
{
    list.m_renderInterface.swapBuffers();
    // Gives back the count that waitForPresent() takes.
    list.m_present.signal(1, nullptr);
}

void PlayClearColorARGBIndexed(PListPlayback& list, const PRenderCommand& command)
{
    const auto [color, spare] = PSetClearColorARGBIndexedCommand::decode(command);
    (void)spare;
    list.m_renderInterface.setClearColorARGB(color);
}

void PlayStretchBlit(PListPlayback& list, const PRenderCommand& command)
{
    const auto [source, destination, filter, form] = PStretchBlitCommand::decode(command);
    // Both blit forms share one id; the other form reads the same command through the to-target
    // layout.
    if (form == STRETCH_BLIT_BETWEEN_BINDINGS)
    {
        list.m_renderInterface.stretchBlit(source, destination, filter);
        return;
    }
    const auto [targetSource, target, targetFilter, targetForm] =
        PStretchBlitToTargetCommand::decode(command);
    (void)targetForm;
    list.m_renderInterface.stretchBlitToTarget(targetSource, target, targetFilter);
}

void PlayColorMask(PListPlayback& list, const PRenderCommand& command)
{
    const auto [mask] = PSetColorMaskCommand::decode(command);
    list.m_renderInterface.setColorMask(mask.m_red, mask.m_green, mask.m_blue, mask.m_alpha);
}

void PlayStringMarkerCopy(PListPlayback& list, const PRenderCommand& command)
{
    const auto [string] = PSetStringMarkerCopyCommand::decode(command);
    list.m_renderInterface.setStringMarkerCopy(string.m_text);
}

using RI = PRenderInterfaceGL;

// One row per command id, in id order; results are left to the interface to
// report.
// clang-format off
constexpr PCommandHandlerRow kHandlers[] = {
    {RENDERCOMMAND_NONE,                         DoNothing},
    {RENDERCOMMAND_DRAW,                         PlayDraw<false>},
    {RENDERCOMMAND_DRAW_INSTANCED,               PlayDraw<true>},
    {RENDERCOMMAND_SET_STATE,                    PlaySetState},
    {RENDERCOMMAND_SET_VIEWPORT,                 Play<PSetViewportCommand, &RI::setViewport>},
    {RENDERCOMMAND_SET_SCISSOR,                  Play<PSetScissorCommand, &RI::setScissor>},
    {RENDERCOMMAND_SET_CLEAR_COLOR,              Play<PSetClearColorCommand, &RI::setClearColor>},
    {RENDERCOMMAND_SET_CLEAR_COLOR_ARGB,         Play<PSetClearColorARGBCommand, &RI::setClearColorARGB>},
    {RENDERCOMMAND_SET_CLEAR_COLOR_ARGB_INDEXED, PlayClearColorARGBIndexed},
    {RENDERCOMMAND_SET_CLEAR_DEPTH,              Play<PSetClearDepthCommand, &RI::setClearDepth>},
    {RENDERCOMMAND_SET_CLEAR_STENCIL,            Play<PSetClearStencilCommand, &RI::setClearStencil>},
    {RENDERCOMMAND_SET_COLOR_TARGET,             Play<PSetColorTargetCommand, &RI::setColorTarget>},
    {RENDERCOMMAND_SET_DEPTH_STENCIL_TARGET,     Play<PSetDepthStencilTargetCommand, &RI::setDepthStencilTarget>},
    {RENDERCOMMAND_COPY_VIEWPORT_IMAGE,          Play<PCopyViewportImageCommand, &RI::copyViewportImage>},
    {RENDERCOMMAND_STRETCH_BLIT,                 PlayStretchBlit},
    {RENDERCOMMAND_UNUSED_15,                    DoNothing},
    {RENDERCOMMAND_UNUSED_16,                    DoNothing},
    {RENDERCOMMAND_UNUSED_17,                    DoNothing},
    {RENDERCOMMAND_UNUSED_18,                    DoNothing},
    {RENDERCOMMAND_BEGIN_SCENE,                  Play<PBeginSceneCommand, &RI::beginSceneWithTargets>},
    {RENDERCOMMAND_CLEAR,                        Play<PClearCommand, &RI::clear>},
    {RENDERCOMMAND_END_SCENE,                    Play<PEndSceneCommand, &RI::endScene>},
    {RENDERCOMMAND_PRESENT,                      PlayPresent},
    {RENDERCOMMAND_UNUSED_23,                    DoNothing},
    {RENDERCOMMAND_SET_BLEND,                    Play<PSetBlendCommand, &RI::setBlend>},
    {RENDERCOMMAND_SET_BLEND_SEPARATE,           Play<PSetBlendSeparateCommand, &RI::setBlendSeparate>},
    {RENDERCOMMAND_SET_BLEND_COLOR,              Play<PSetBlendColorCommand, &RI::setBlendColor>},
    {RENDERCOMMAND_SET_ALPHA_TEST,               Play<PSetAlphaTestCommand, &RI::setAlphaTest>},
    {RENDERCOMMAND_SET_ALPHA_TO_COVERAGE,        Play<PSetAlphaToCoverageCommand, &RI::setAlphaToCoverage>},
    {RENDERCOMMAND_SET_BLEND_EQUATION,           Play<PSetBlendEquationCommand, &RI::setBlendEquation>},
    {RENDERCOMMAND_SET_DEPTH_TEST,               Play<PSetDepthTestCommand, &RI::setDepthTest>},
    {RENDERCOMMAND_SET_DEPTH_WRITE,              Play<PSetDepthWriteCommand, &RI::setDepthWrite>},
    {RENDERCOMMAND_SET_CULL_MODE,                Play<PSetCullModeCommand, &RI::setCullMode>},
    {RENDERCOMMAND_SET_POLYGON_MODE,             Play<PSetPolygonModeCommand, &RI::setPolygonMode>},
    {RENDERCOMMAND_SET_POLYGON_OFFSET,           Play<PSetPolygonOffsetCommand, &RI::setPolygonOffset>},
    {RENDERCOMMAND_SET_COLOR_MASK,               PlayColorMask},
    {RENDERCOMMAND_SET_POINT_SIZE,               Play<PSetPointSizeCommand, &RI::setPointSize>},
    {RENDERCOMMAND_SET_LINE_WIDTH,               Play<PSetLineWidthCommand, &RI::setLineWidth>},
    {RENDERCOMMAND_SET_POINT_SPRITE_MASK,        Play<PSetPointSpriteMaskCommand, &RI::setPointSpriteMask>},
    {RENDERCOMMAND_SET_STENCIL,                  Play<PSetStencilCommand, &RI::setStencil>},
    {RENDERCOMMAND_SET_DEPTH_BOUNDS,             Play<PSetDepthBoundsCommand, &RI::setDepthBounds>},
    {RENDERCOMMAND_SET_STRING_MARKER,            Play<PSetStringMarkerCommand, &RI::setStringMarker>},
    {RENDERCOMMAND_SET_STRING_MARKER_COPY,       PlayStringMarkerCopy},
    {RENDERCOMMAND_SET_STRING_MARKER_END,        Play<PSetStringMarkerEndCommand, &RI::setStringMarkerEnd>},
    {RENDERCOMMAND_CALL,                         PlayCall},
};
// clang-format on

// Whether row i plays id i.
constexpr bool RowsFollowTheIds()
{
    for (uint32_t i = 0; i < std::size(kHandlers); ++i)
    {
        if (kHandlers[i].m_id != i)
        {
            return false;
        }
    }
    return true;
}
// Together these let playCommands index kHandlers by id directly.
static_assert(std::size(kHandlers) == RENDERCOMMAND_COUNT, "one handler row per command id");
static_assert(RowsFollowTheIds(), "row i of the handler table plays command id i");

}  // namespace

void PRenderThread::playCommands(PRenderCommand* first, PRenderCommand* end)
{
    PRenderContextLock lock;
    PListPlayback list{PRenderInterfaceGL::getInstance(),
                       g_drawPlayback,
                       nullptr,
                       m_stateRecords,
                       m_nextStateRecord,
                       m_present};
    if (list.m_drawPlayback != nullptr)
    {
        list.m_drawPlayback->beginPlayback(list.m_renderInterface);
    }

    // Each batch owns one of the two dynamic buffer pairs, picked by its index.
    PDynamicGeometryBatch batches[2] = {PDynamicGeometryBatch(0), PDynamicGeometryBatch(1)};
    // Batch 0 covers the commands from the start up to its first refused draw, and batch 1 carries
    // on from there.
    PRenderCommand* const stop0 = batches[0].prepare(first, end);
    PRenderCommand* prepared = batches[1].prepare(stop0, end);
    uint32_t batch = 0;
    PRenderCommand* command = first;
    while (command != end)
    {
        // Example: with ten commands, batch 0 stops at 4 and batch 1 at 8. Finishing batch 0 plays
        // 0 to 3, and batch 0 then prepares from 8. Finishing batch 1 plays 4 to 7, and so on,
        // with the two batches taking turns.
        PRenderCommand* const stop = batches[batch].finish();
        for (; command != stop; ++command)
        {
            // An id past the table (none is recorded) is played as nothing.
            const uint32_t id = command->getID();
            if (id < RENDERCOMMAND_COUNT)
            {
                kHandlers[id].m_handler(list, *command);
            }
        }
        // A batch starts each prepare empty and drops a draw it cannot hold, so each pass covers
        // at least one command and the loop always moves forward.
        prepared = batches[batch].prepare(prepared, end);
        batch ^= 1;
    }
    // Whatever the last draw or state command bound is unbound before playback ends.
    if (list.m_previous != nullptr)
    {
        list.m_drawPlayback->unbindAll(list.m_previous->m_shaderPass);
    }
    // Both pairs are unmapped and their entries finished, so no buffer stays mapped after the
    // list.
    batches[0].finish();
    batches[1].finish();
    if (list.m_drawPlayback != nullptr)
    {
        list.m_drawPlayback->endPlayback();
    }
}

}  // namespace Plinth::PRendering
