#include "rendering/PlinthRenderThread.h"

#include <atomic>
#include <cassert>

#include "PlinthPrint.h"
#include "rendering/PlinthPreprocessRingBuffer.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"

namespace Plinth::PRendering
{

namespace
{

PDrawPlayback* g_drawPlayback = nullptr;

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
    if (!m_mapped)
    {
        PRenderInterfaceGL::getInstance().mapDynamicBuffers(m_pair);
        m_mapped = true;
    }
}

bool PDynamicGeometryBatch::addEntry(PDynamicMesh* mesh, void* handle)
{
    if (isFull())
    {
        return false;
    }
    m_entries[m_entryCount++] = {mesh, handle};
    return true;
}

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
    command.setID(0);
    return true;
}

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
    return m_running.load(std::memory_order_acquire) &&
           m_thread.getThreadId() == PThread::GetCurrentThreadId();
}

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
    if (getState() == RENDERTHREAD_RUNNING)
    {
        return PE_NO_ERROR;
    }
    PResult result = m_freeSlots.create(kSlotCount, kSlotCount);
    if (result == PE_NO_ERROR)
    {
        result = m_present.create(1, 1);
    }
    for (uint32_t i = 0; i < kSlotCount && result == PE_NO_ERROR; ++i)
    {
        result = m_slots[i].m_event.create(0);
    }
    if (result == PE_NO_ERROR)
    {
        m_readIndex = 0;
        m_writeIndex = 0;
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
            m_state.store(RENDERTHREAD_NOT_INITIALIZED, std::memory_order_release);
        }
    }
    if (result != PE_NO_ERROR)
    {
        closeHandles();
        return result;
    }
    m_running.store(true, std::memory_order_release);
    return PE_NO_ERROR;
}

void PRenderThread::handOver(PRenderCommand* first, PRenderCommand* end, PSemaphore* semaphore)
{
    PRenderThreadSlot& slot = m_slots[m_writeIndex];
    m_writeIndex = (m_writeIndex + 1) % kSlotCount;
    slot.m_first = first;
    slot.m_end = end;
    slot.m_semaphore = semaphore;
    slot.m_submitted.fetch_add(1, std::memory_order_release);
    slot.m_event.signal();
}

PResult PRenderThread::submit(PRenderCommand* first, PRenderCommand* end, PSemaphore* semaphore)
{
    const PResult result = m_freeSlots.wait();
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    handOver(first, end, semaphore);
    return PE_NO_ERROR;
}

PResult PRenderThread::submitReserved(PRenderThreadSlot** slot, PSemaphore* semaphore,
                                      PRenderCommand* first, PRenderCommand* end)
{
    if (slot == nullptr || *slot == nullptr)
    {
        return PE_INVALID_ARGUMENT;
    }
    PRenderThreadSlot& reserved = **slot;
    reserved.m_first = first;
    reserved.m_end = end;
    reserved.m_semaphore = semaphore;
    reserved.m_submitted.fetch_add(1, std::memory_order_release);
    reserved.m_event.signal();
    *slot = nullptr;
    return PE_NO_ERROR;
}

PResult PRenderThread::waitForPresent()
{
    return m_present.wait();
}

uint32_t PRenderThread::acquireFence()
{
    for (;;)
    {
        uint32_t mask = m_fenceMask.load(std::memory_order_acquire);
        const uint32_t lowestClear = (mask + 1) & ~mask;
        if (lowestClear >= (1u << kFenceCount))
        {
            continue;
        }
        if (m_fenceMask.compare_exchange_weak(mask, mask | lowestClear, std::memory_order_acq_rel))
        {
            const uint32_t fence = static_cast<uint32_t>(std::countr_zero(lowestClear));
            if (!m_fences[fence].m_created)
            {
                m_fences[fence].create(0);
            }
            m_fences[fence].reset();
            return fence;
        }
    }
}

void PRenderThread::releaseFence(uint32_t fence)
{
    uint32_t mask = m_fenceMask.load(std::memory_order_acquire);
    while (
        !m_fenceMask.compare_exchange_weak(mask, mask & ~(1u << fence), std::memory_order_acq_rel))
    {
    }
}

void PRenderThread::signalFence(PRenderCallArguments* arguments)
{
    reinterpret_cast<PEventFlag*>(arguments->m_user)->signal();
}

PResult PRenderThread::sync()
{
    if (getState() != RENDERTHREAD_RUNNING)
    {
        return PE_NO_ERROR;
    }
    const uint32_t fence = acquireFence();
    PRenderCommand command = {};
    command.setID(RENDERCOMMAND_CALL);
    command.setPointerArgument(1, reinterpret_cast<const void*>(&PRenderThread::signalFence));
    command.setPointerArgument(2, &m_fences[fence]);
    PResult result = submit(&command, &command + 1, nullptr);
    if (result == PE_NO_ERROR)
    {
        result = m_fences[fence].wait();
    }
    releaseFence(fence);
    return result;
}

void PRenderThread::terminate()
{
    if (getState() == RENDERTHREAD_TERMINATED)
    {
        return;
    }
    sync();
    if (getState() != RENDERTHREAD_RUNNING)
    {
        return;
    }
    m_state.store(RENDERTHREAD_TERMINATED, std::memory_order_release);
    // The exit request: a slot without a list.
    submit(nullptr, nullptr, nullptr);
    m_thread.join(nullptr);
    m_running.store(false, std::memory_order_release);
    closeHandles();
}

// ---------------------------------------------------------------------------
// The thread body

bool PRenderThread::isSlotReady(uint32_t index) const
{
    return m_slots[index].m_submitted.load(std::memory_order_acquire) != m_taken[index];
}

void PRenderThread::takeSlot(uint32_t index)
{
    PRenderThreadSlot& slot = m_slots[index];
    slot.m_event.wait();
    // Reset before the slot is used again; a submitter can only refill it
    // after the free-slot count this play hands back.
    slot.m_event.reset();
    ++m_taken[index];
}

void PRenderThread::playSlot(PRenderThreadSlot& slot)
{
    playCommands(slot.m_first, slot.m_end);
    PSemaphore* semaphore = slot.m_semaphore;
    slot.m_first = nullptr;
    slot.m_end = nullptr;
    slot.m_semaphore = nullptr;
    if (semaphore != nullptr)
    {
        semaphore->signal(1, nullptr);
    }
}

uint32_t PRenderThread::threadMain(void* argument)
{
    PRenderThread& self = *static_cast<PRenderThread*>(argument);
    for (;;)
    {
        uint32_t index = self.m_readIndex;
        self.m_readIndex = (index + 1) % kSlotCount;
        self.takeSlot(index);
        const uint32_t state = self.getState();
        if (state == RENDERTHREAD_NOT_INITIALIZED)
        {
            Print(PRINT_WARNING, "Render thread running without initialize() being called.\n");
            self.m_freeSlots.signal(1, nullptr);
            continue;
        }
        if (state == RENDERTHREAD_TERMINATED)
        {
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
                if (!self.isSlotReady(self.m_readIndex))
                {
                    break;
                }
                index = self.m_readIndex;
                self.m_readIndex = (index + 1) % kSlotCount;
                self.takeSlot(index);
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

void PRenderThread::playCommands(PRenderCommand* first, PRenderCommand* end)
{
    PRenderContextLock lock;
    PRenderInterfaceGL& renderInterface = PRenderInterfaceGL::getInstance();
    PDrawPlayback* playback = g_drawPlayback;
    if (playback != nullptr)
    {
        playback->beginPlayback(renderInterface);
    }
    const PRenderStateRecord* previous = nullptr;

    PDynamicGeometryBatch batches[2] = {PDynamicGeometryBatch(0), PDynamicGeometryBatch(1)};
    PRenderCommand* const stop0 = batches[0].prepare(first, end);
    PRenderCommand* prepared = batches[1].prepare(stop0, end);
    uint32_t batch = 0;
    PRenderCommand* command = first;
    while (command != end)
    {
        PRenderCommand* const stop = batches[batch].finish();
        for (; command != stop; ++command)
        {
            const uint32_t id = command->getID();
            if (IsDraw(id))
            {
                const PRenderStateRecord& record = command->getStateRecord();
                if (playback != nullptr)
                {
                    switchDrawState(*playback, previous, record);
                    drawRecord(*playback, renderInterface, *command,
                               id == RENDERCOMMAND_DRAW_INSTANCED);
                    previous = &record;
                }
                ReleaseInUseList(record.m_inUseList);
            }
            else if (id == RENDERCOMMAND_SET_STATE)
            {
                PRenderStateRecord& record = m_stateRecords[m_nextStateRecord];
                m_nextStateRecord ^= 1;
                record.m_shaderPass = static_cast<PShaderPass*>(command->getPointerArgument(1));
                for (uint32_t i = 0; i < 4; ++i)
                {
                    record.m_parameterBuffers[i] = command->getPointerArgument(2 + i);
                }
                if (playback != nullptr)
                {
                    switchDrawState(*playback, previous, record);
                    previous = &record;
                }
                // Words 8 to 10 carry an operation this back end does not
                // support; they are passed over.
                ReleaseInUseList(static_cast<const uintptr_t*>(command->getPointerArgument(6)));
            }
            else if (id == RENDERCOMMAND_CALL)
            {
                if (previous != nullptr)
                {
                    playback->unbindAll(previous->m_shaderPass);
                    previous = nullptr;
                }
                PRenderCallArguments arguments{&renderInterface, command->m_words[3]};
                reinterpret_cast<PRenderCallFunction>(command->getPointerArgument(1))(&arguments);
            }
            else
            {
                executeCommand(renderInterface, *command);
            }
        }
        prepared = batches[batch].prepare(prepared, end);
        batch ^= 1;
    }
    if (previous != nullptr)
    {
        playback->unbindAll(previous->m_shaderPass);
    }
    batches[0].finish();
    batches[1].finish();
    if (playback != nullptr)
    {
        playback->endPlayback();
    }
}

void PRenderThread::switchDrawState(PDrawPlayback& playback, const PRenderStateRecord* previous,
                                    const PRenderStateRecord& next)
{
    PShaderPass* const nextPass = next.m_shaderPass;
    bool changed[4] = {true, true, true, true};
    if (previous == nullptr)
    {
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

void PRenderThread::drawRecord(PDrawPlayback& playback, PRenderInterfaceGL& renderInterface,
                               const PRenderCommand& command, bool instanced)
{
    const PRenderStateRecord& record = command.getStateRecord();
    const uint32_t primitiveType = playback.getPrimitiveType(record.m_segment);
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
// The dispatcher

namespace
{

using PCommandHandler = void (*)(PRenderInterfaceGL&, const PRenderCommand&);

void DoNothing(PRenderInterfaceGL&, const PRenderCommand&) {}

PStencilFaceArguments StencilFace(const PRenderCommand& command, uint32_t firstArgument)
{
    PStencilFaceArguments face;
    face.m_function = command.getArgument(firstArgument);
    face.m_reference = static_cast<int32_t>(command.getArgument(firstArgument + 1));
    face.m_compareMask = command.getArgument(firstArgument + 2);
    face.m_stencilFailOperation = command.getArgument(firstArgument + 3);
    face.m_depthFailOperation = command.getArgument(firstArgument + 4);
    face.m_passOperation = command.getArgument(firstArgument + 5);
    face.m_writeMask = command.getArgument(firstArgument + 6);
    return face;
}

int32_t Signed(const PRenderCommand& command, uint32_t n)
{
    return static_cast<int32_t>(command.getArgument(n));
}

// Argument 4 chooses the form: 0 between two bindings, otherwise into a
// render target; argument 1 is the source binding, 3 the filter.
void PlayStretchBlit(PRenderInterfaceGL& renderInterface, const PRenderCommand& command)
{
    const auto* source = static_cast<const PRenderTargetBinding*>(command.getPointerArgument(1));
    if (command.getArgument(4) == 0)
    {
        renderInterface.stretchBlit(
            source, static_cast<const PRenderTargetBinding*>(command.getPointerArgument(2)),
            command.getArgument(3));
    }
    else
    {
        renderInterface.stretchBlitToTarget(
            source, static_cast<PRenderTarget*>(command.getPointerArgument(2)),
            command.getArgument(3));
    }
}

}  // namespace

void PRenderThread::executeCommand(PRenderInterfaceGL& renderInterface,
                                   const PRenderCommand& command)
{
    using RI = PRenderInterfaceGL;
    using C = PRenderCommand;
    // Handlers by id from RENDERCOMMAND_FIRST_DISPATCHED; results are left to
    // the interface to report.
    // clang-format off
    static constexpr PCommandHandler kHandlers[] = {
        [](RI& ri, const C& c) { ri.setViewport(Signed(c, 1), Signed(c, 2), Signed(c, 3), Signed(c, 4)); },  // 4
        [](RI& ri, const C& c) { ri.setScissor(Signed(c, 1), Signed(c, 2), Signed(c, 3), Signed(c, 4)); },   // 5
        [](RI& ri, const C& c) { ri.setClearColor(c.getFloatArgument(1), c.getFloatArgument(2), c.getFloatArgument(3), c.getFloatArgument(4)); },  // 6
        [](RI& ri, const C& c) { ri.setClearColorARGB(c.getArgument(1)); },                                  // 7
        [](RI& ri, const C& c) { ri.setClearColorARGB(c.getArgument(1)); },                                  // 8
        [](RI& ri, const C& c) { ri.setClearDepth(c.getFloatArgument(1)); },                                 // 9
        [](RI& ri, const C& c) { ri.setClearStencil(Signed(c, 1)); },                                        // 10
        [](RI& ri, const C& c) { ri.setColorTarget(static_cast<const PRenderTargetBinding*>(c.getPointerArgument(1)), c.getArgument(2)); },  // 11
        [](RI& ri, const C& c) { ri.setDepthStencilTarget(static_cast<const PRenderTargetBinding*>(c.getPointerArgument(1))); },  // 12
        [](RI& ri, const C& c) { ri.copyViewportImage(c.getPointerArgument(1)); },                          // 13
        [](RI& ri, const C& c) { PlayStretchBlit(ri, c); },                                                  // 14
        DoNothing,  // 15
        DoNothing,  // 16
        DoNothing,  // 17
        DoNothing,  // 18
        [](RI& ri, const C& c) { ri.beginSceneWithTargets(c.getArgument(1)); },                             // 19
        [](RI& ri, const C& c) { ri.clear(c.getArgument(1)); },                                              // 20
        [](RI& ri, const C&) { ri.endScene(); },                                                             // 21
        [](RI& ri, const C&) {
            ri.swapBuffers();
            PRenderThread::getInstance().m_present.signal(1, nullptr);
        },                                                                                                   // 22
        DoNothing,  // 23
        [](RI& ri, const C& c) { ri.setBlend(c.getByteArgument(1) != 0, c.getArgument(2), c.getArgument(3)); },  // 24
        [](RI& ri, const C& c) { ri.setBlendSeparate(c.getByteArgument(1) != 0, c.getArgument(2), c.getArgument(3), c.getArgument(4), c.getArgument(5)); },  // 25
        [](RI& ri, const C& c) { ri.setBlendColor(c.getFloatArgument(1), c.getFloatArgument(2), c.getFloatArgument(3), c.getFloatArgument(4)); },  // 26
        [](RI& ri, const C& c) { ri.setAlphaTest(c.getByteArgument(1) != 0, c.getArgument(2), c.getFloatArgument(3)); },  // 27
        [](RI& ri, const C& c) { ri.setAlphaToCoverage(c.getByteArgument(1) != 0); },                        // 28
        [](RI& ri, const C& c) { ri.setBlendEquation(c.getArgument(1), c.getArgument(2)); },                 // 29
        [](RI& ri, const C& c) { ri.setDepthTest(c.getByteArgument(1) != 0, c.getArgument(2)); },            // 30
        [](RI& ri, const C& c) { ri.setDepthWrite(c.getByteArgument(1) != 0); },                             // 31
        [](RI& ri, const C& c) { ri.setCullMode(c.getArgument(1)); },                                        // 32
        [](RI& ri, const C& c) { ri.setPolygonMode(c.getArgument(1)); },                                     // 33
        [](RI& ri, const C& c) { ri.setPolygonOffset(c.getByteArgument(1) != 0, c.getFloatArgument(2), c.getFloatArgument(3)); },  // 34
        [](RI& ri, const C& c) {
            const uint32_t mask = c.getArgument(1);
            ri.setColorMask((mask & 0xFF) != 0, (mask & 0xFF00) != 0, (mask & 0xFF0000) != 0, (mask & 0xFF000000) != 0);
        },                                                                                                   // 35
        [](RI& ri, const C& c) { ri.setPointSize(c.getFloatArgument(1)); },                                  // 36
        [](RI& ri, const C& c) { ri.setLineWidth(c.getFloatArgument(1)); },                                  // 37
        [](RI& ri, const C& c) { ri.setPointSpriteMask(c.getArgument(1)); },                                 // 38
        [](RI& ri, const C& c) { ri.setStencil(c.getByteArgument(1) != 0, StencilFace(c, 2), StencilFace(c, 9)); },  // 39
        [](RI& ri, const C& c) { ri.setDepthBounds(c.getByteArgument(1) != 0, c.getFloatArgument(2), c.getFloatArgument(3)); },  // 40
        [](RI& ri, const C& c) { ri.setStringMarker(static_cast<const char*>(c.getPointerArgument(1))); },  // 41
        [](RI& ri, const C& c) { ri.setStringMarkerCopy(reinterpret_cast<const char*>(c.m_words[2] & ~uintptr_t{1})); },  // 42: a PString's word
        [](RI& ri, const C&) { ri.setStringMarkerEnd(); },                                                   // 43
    };
    // clang-format on
    static_assert(std::size(kHandlers) ==
                  RENDERCOMMAND_LAST_DISPATCHED - RENDERCOMMAND_FIRST_DISPATCHED + 1);
    const uint32_t id = command.getID();
    if (id >= RENDERCOMMAND_FIRST_DISPATCHED && id <= RENDERCOMMAND_LAST_DISPATCHED)
    {
        kHandlers[id - RENDERCOMMAND_FIRST_DISPATCHED](renderInterface, command);
    }
}

}  // namespace Plinth::PRendering
