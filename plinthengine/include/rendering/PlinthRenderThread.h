// PRenderThread: the one thread that plays recorded command lists through the
// GL render interface. Lists are handed over through 16 slots; a free-slot
// semaphore bounds the lists in flight, a present semaphore lets one buffer
// swap be outstanding, and four fence events make flushes synchronous. The
// thread holds the render-context lock while lists are ready and gives the
// GL context up as soon as none is waiting. Stands on the OS layer's thread,
// semaphores and events and on PRenderInterfaceGL.
#pragma once

#include <atomic>
#include <cstdint>

#include "OS/PlinthEventFlag.h"
#include "OS/PlinthSemaphore.h"
#include "OS/PlinthThread.h"
#include "PlinthResult.h"
#include "rendering/PlinthRenderCommand.h"

namespace Plinth::PRendering
{

class PDynamicGeometryBatch;

// The GL work of draw and state commands that belongs to shader passes, mesh
// segments, data blocks and dynamic meshes. The module that builds those
// installs one (PRenderThread::setDrawPlayback); without one, draws and state
// commands are passed over, their in-use counters and preprocess blocks still
// released so that no recorder waits on them.
class PDrawPlayback
{
public:
    virtual ~PDrawPlayback() = default;

    // Around each played list, under the render-context lock: the binding
    // context in which passes keep what they have bound.
    virtual void beginPlayback(PRenderInterfaceGL& renderInterface) = 0;
    virtual void endPlayback() = 0;

    // Shader-pass operations of the state switch; buffer is 0 to 3.
    virtual void bindPrograms(PShaderPass* pass) = 0;
    virtual void updateTextureUnits(PShaderPass* pass) = 0;
    virtual void unbindPrograms(PShaderPass* pass) = 0;
    virtual void clearParameters(PShaderPass* pass, uint32_t buffer) = 0;
    virtual void setParameters(PShaderPass* pass, uint32_t buffer, void* parameterBuffer) = 0;
    virtual void applyState(PShaderPass* pass) = 0;
    virtual void restoreState(PShaderPass* pass) = 0;
    // Everything the pass bound: before a call command and at a list's end.
    virtual void unbindAll(PShaderPass* pass) = 0;

    virtual uint32_t getPrimitiveType(const PMeshSegment* segment) = 0;
    virtual uint32_t getElementCount(const PIndexDataBlockGL* indexData) = 0;
    virtual uint32_t getElementCount(const PDataBlockGL* stream) = 0;
    // instanceCount is null for a draw that is not instanced.
    virtual void drawIndexed(PRenderInterfaceGL& renderInterface, uint32_t primitiveType,
                             uint32_t count, PIndexDataBlockGL* indexData, uint32_t firstIndex,
                             const uint32_t* instanceCount) = 0;
    virtual void draw(PRenderInterfaceGL& renderInterface, uint32_t primitiveType, uint32_t count,
                      const uint32_t* instanceCount) = 0;

    // Fills one draw's dynamic streams and indices into the batch's buffer
    // pair: PDynamicGeometryBatch::beginWriting before the first reservation,
    // PRenderInterfaceGL's reservation for room, addEntry for a fill that
    // must be finished. 0, or PE_OUT_OF_MEMORY when the batch or the pair is full (the draw
    // then starts the next batch).
    virtual PResult prepareDynamicDraw(PDynamicGeometryBatch& batch, PRenderCommand& command) = 0;
    // Waits for the fill behind a handle the mesh gave (pointer-wide: the
    // meshes hand out their packets' addresses).
    virtual void finishDynamicFill(PDynamicMesh* mesh, void* handle) = 0;
};

// The dynamic geometry of a run of draws, written into one of the render
// interface's two dynamic buffer pairs one batch ahead of playback.
class PDynamicGeometryBatch
{
public:
    static constexpr uint32_t kMaximumEntries = 32;

    struct Entry
    {
        PDynamicMesh* m_mesh;
        void* m_handle;
    };

    explicit PDynamicGeometryBatch(uint32_t pair) : m_pair(pair) {}

    // Prepares the draws from from on until one does not fit; that command
    // (or end) is where the batch stops, and is returned.
    PRenderCommand* prepare(PRenderCommand* from, PRenderCommand* end);
    // Finishes every fill and unmaps the pair; returns the stop position and
    // clears it.
    PRenderCommand* finish();

    // Maps the batch's pair for writing on its first call.
    void beginWriting();
    // False when the batch already holds kMaximumEntries.
    bool addEntry(PDynamicMesh* mesh, void* handle);
    bool isFull() const { return m_entryCount == kMaximumEntries; }
    uint32_t getPair() const { return m_pair; }
    bool isMapped() const { return m_mapped; }
    uint32_t getEntryCount() const { return m_entryCount; }

private:
    // One draw; false when it belongs to the next batch.
    bool prepareDraw(PRenderCommand& command);

    uint32_t m_pair;
    bool m_mapped = false;
    PRenderCommand* m_stop = nullptr;
    Entry m_entries[kMaximumEntries] = {};
    uint32_t m_entryCount = 0;
};

// One hand-off slot: a list, the event that says it is ready, and the
// semaphore to signal once it has been played.
struct PRenderThreadSlot
{
    PRenderCommand* m_first = nullptr;
    PRenderCommand* m_end = nullptr;
    PEventFlag m_event;  // manual reset
    PSemaphore* m_semaphore = nullptr;
    // Lists handed over through this slot so far; the render thread compares
    // it with the lists it has taken to see, without waiting, whether the
    // slot is ready.
    std::atomic<uint32_t> m_submitted{0};
};

enum PRenderThreadState : uint32_t
{
    RENDERTHREAD_NOT_INITIALIZED = 0,
    RENDERTHREAD_RUNNING = 1,
    RENDERTHREAD_TERMINATED = 2,
};

class PRenderThread
{
public:
    static constexpr uint32_t kSlotCount = 16;
    static constexpr uint32_t kFenceCount = 4;
    // 8 MB: GL drivers compile shaders on the thread that makes the GL call
    // (Mesa's llvmpipe runs LLVM for texture storage, clears and blits), and
    // that overflows a stack of 64 KB.
    static constexpr uint32_t kStackSize = 0x800000;
    // The threads initialize starts: the render thread.
    static constexpr uint32_t kThreadsStarted = 1;

    static PRenderThread& getInstance();

    // Creates the semaphores, slot events and the thread; 0 at once when
    // running. A failure is returned and the state stays as it was.
    PResult initialize();

    // submit, submitReserved, waitForPresent and sync may be called from any
    // thread, also while another thread terminates the render thread. A call
    // under way when terminate() begins runs to its end as it would have,
    // but for a wait for a present, which then ends with PE_NOT_INITIALIZED
    // (the present it waits for may never be handed over). A call that begins
    // later, or before initialize(), returns at once: submit, submitReserved
    // and waitForPresent with PE_NOT_INITIALIZED, reported, their list not
    // handed over and its semaphore not signalled; sync with 0 where nothing
    // handed over is left unplayed (before initialize(), or once terminate()
    // has played every list), and with PE_NOT_INITIALIZED, reported, while
    // terminate() runs, when lists handed over before it may still be playing:
    // they are played by the time terminate() returns.

    // Hands a list to the render thread, waiting while all 16 slots are in
    // use; semaphore (may be null) is signalled by 1 once the list is played.
    PResult submit(PRenderCommand* first, PRenderCommand* end, PSemaphore* semaphore);
    // Fills the slot *slot refers to, signals it and clears *slot; PE_INVALID_ARGUMENT when it
    // refers to none. The caller owns the reservation.
    PResult submitReserved(PRenderThreadSlot** slot, PSemaphore* semaphore, PRenderCommand* first,
                           PRenderCommand* end);
    // Waits until the previous present has been played.
    PResult waitForPresent();
    // Returns once everything submitted before it has been played: 0. A sync
    // that cannot wait for that (terminate() under way; above) returns
    // PE_NOT_INITIALIZED at once instead.
    PResult sync();
    // Waits for the calls under way (above), plays every list handed over,
    // ends and joins the thread and closes the slot events and semaphores.
    // Does nothing unless running; a second terminate() while one runs
    // returns at once. Never from a list the thread plays.
    void terminate();

    uint32_t getState() const { return m_state.load(std::memory_order_acquire); }
    const PThread& getThread() const { return m_thread; }
    // Whether the calling thread is the render thread.
    bool isRenderThread() const;

    // The draw back end; null passes draws over.
    static void setDrawPlayback(PDrawPlayback* playback);
    static PDrawPlayback* getDrawPlayback();

    ~PRenderThread();
    PRenderThread(const PRenderThread&) = delete;
    PRenderThread& operator=(const PRenderThread&) = delete;

private:
    PRenderThread() = default;

    static uint32_t threadMain(void* argument);
    // Counts the calling submit, submitReserved, waitForPresent or sync in;
    // false once terminate() has begun or before initialize().
    bool beginCall();
    void endCall();
    // Waits for a free slot and hands the list over.
    PResult handOverWhenFree(PRenderCommand* first, PRenderCommand* end, PSemaphore* semaphore);
    // Returns once every list handed over before it has been played.
    PResult playHandedOver();
    // Plays the slot's list and hands back its semaphore's count.
    void playSlot(PRenderThreadSlot& slot);
    // Blocks until the slot's list has been handed over, and takes it.
    void takeSlot(uint32_t index);
    bool isSlotReady(uint32_t index) const;
    void handOver(PRenderCommand* first, PRenderCommand* end, PSemaphore* semaphore);

    // Plays a list through the handler table, one row per command id.
    void playCommands(PRenderCommand* first, PRenderCommand* end);
    uint32_t acquireFence();
    void releaseFence(uint32_t fence);
    static void signalFence(PRenderCallArguments* arguments);
    void closeHandles();

    PThread m_thread;
    std::atomic<bool> m_running{false};
    // Bit 31: the door is closed (terminate() has begun, or initialize() has
    // not run); below it, the calls under way.
    static constexpr uint32_t kCallsClosed = 1u << 31;
    std::atomic<uint32_t> m_calls{kCallsClosed};
    // Signalled by the last call to end after terminate() closed the door;
    // automatic reset.
    PEventFlag m_callsEnded;
    std::atomic<uint32_t> m_state{RENDERTHREAD_NOT_INITIALIZED};
    PRenderThreadSlot m_slots[kSlotCount];
    uint32_t m_readIndex = 0;  // render thread only
    // Lists handed over so far: each holder of a free-slot count claims the
    // next slot (several threads may sync at once). Wraps in step with the
    // slots, whose count divides 2^32.
    std::atomic<uint32_t> m_writeIndex{0};
    uint32_t m_taken[kSlotCount] = {};  // lists taken from each slot; render thread only
    PSemaphore m_freeSlots;
    PSemaphore m_present;
    PEventFlag m_fences[kFenceCount];
    std::atomic<uint32_t> m_fenceMask{0};
    PRenderStateRecord m_stateRecords[2] = {};
    uint32_t m_nextStateRecord = 0;
};

// Decrements each counter of an in-use list (a count word, then pointers to
// 32-bit counters) by one; null does nothing.
void ReleaseInUseList(const uintptr_t* inUseList);

}  // namespace Plinth::PRendering
