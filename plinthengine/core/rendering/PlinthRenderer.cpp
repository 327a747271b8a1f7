/*
 * Records render commands into two ring buffers that share one memory block, a capture ring for
 * extra data and a command ring of 144-byte records, each split into kRenderRingSegmentCount
 * segments. One command list fills one segment of each ring and is handed to the render thread by
 * submit. An in-flight semaphore with one count per segment keeps recording out of a segment whose
 * list has not been played yet: setUpRings takes a count for the first list and each submit takes
 * one for the next. PRenderer adds state, target, blit and scene commands and caches the viewport
 * and targets on the recording side. PRendererForJobs hands lists over only through a reserved
 * fence slot.
 */
#include "rendering/PlinthRenderer.h"

#include <cstring>
#include <new>

#include "Camera/PlinthCamera.h"
#include "PlinthError.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthRenderTargetBase.h"
#include "rendering/PlinthRenderThread.h"

namespace Plinth::PRendering
{

// The application's rings in records and bytes (see kRenderCommandCapacityBytes).
static_assert(sizeof(PRenderCommand) == 144, "a record is 18 pointer-wide words");
// The record count divided by the segment count gives 455, and the quotient 455 only holds for 16
// segments. Sixteen segments of 455 records use 7280 of the 7281 records.
static_assert(PRendererBase::GetCommandRecordCount(kApplicationCommandBytes) == 7281);
static_assert(PRendererBase::GetCommandRecordCount(kApplicationCommandBytes) /
                  kRenderRingSegmentCount ==
              455);
// The capture ring is therefore 1048576 bytes, split into 16 segments of 65536 bytes each.
static_assert(kApplicationCaptureBytes / kRenderRingSegmentCount == 65536);
static_assert(PRendererBase::GetRingMemorySize(kApplicationCaptureBytes,
                                               kApplicationCommandBytes) == 1048576 + 7281 * 144);
// A copied binding takes two granules of extra data here (one in 32 bits).
static_assert(sizeof(PRenderTargetBinding) <= 2 * kExtraDataAlignment);

namespace
{

// This unit name is passed to every error report in this file.
constexpr const char* kUnit = "Rendering\\PlinthRenderer";
// Builds the fully qualified function name for error reports. It is undefined at the end of the
// namespace.
#define PLINTH_RENDERER_FUNCTION(name) "Plinth::PRendering::" name

// This is set through SetSceneWideParameterBuffer and read by each renderer in setUpRings. A
// renderer set up before the buffer is set keeps the earlier value.
PSceneWideParameterBuffer* g_sceneWideParameters = nullptr;

constexpr uint32_t RoundUpToGranule(uint32_t bytes)
{
    // Needs a power-of-two alignment. For example, 20 bytes with a 16-byte granule gives 35 & ~15
    // = 32.
    return (bytes + (kExtraDataAlignment - 1)) & ~(kExtraDataAlignment - 1);
}

// Whether a ring allocation of bytes at the cursor stays inside the current
// segment. A cursor already past its boundary counts as fitting.
bool FitsInSegment(const PRenderRingBuffer& ring, uint32_t bytes)
{
    uint8_t* const cursor = ring.getCursor();
    uint8_t* const mark = ring.getLimitMark();
    // With no limit mark, or with zero bytes, there is nothing to check.
    if (bytes == 0 || mark == nullptr || cursor > mark)
    {
        return true;
    }
    uint8_t* at = nullptr;
    // Asks the ring where the allocation would land, without allocating anything.
    uint8_t* const after = ring.place(cursor, bytes, &at);
    // The allocation fits only if it would start exactly at the cursor, with no skip or wrap, and
    // end at or before the mark.
    return at == cursor && after <= mark;
}

}  // namespace

// ---------------------------------------------------------------------------
// PRendererBase

void PRendererBase::SetSceneWideParameterBuffer(PSceneWideParameterBuffer* buffer)
{
    g_sceneWideParameters = buffer;
}

PRendererBase::PRendererBase(void* sceneContext) : m_sceneContext(sceneContext)
{
    // The rings stay empty until setUpRings gives them memory.
    m_captureRing.clear();
    m_commandRing.clear();
}

PResult PRendererBase::terminate()
{
    // Only the semaphore's pointer is dropped. It is closed only if it was actually created.
    if (m_inFlightSemaphore != nullptr)
    {
        if (m_inFlightSemaphore->m_created)
        {
            m_inFlightSemaphore->close();
        }
        m_inFlightSemaphore = nullptr;
    }
    m_sceneWideParameters = nullptr;
    return PE_NO_ERROR;
}

PResult PRendererBase::setUpRings(void* memory, uint32_t captureBytes, uint32_t commandBytes)
{
    m_sceneWideParameters = g_sceneWideParameters;
    auto* const base = static_cast<uint8_t*>(memory);
    // The capture ring starts at the base of the block, trimmed down to a multiple of 16. The
    // command ring follows it directly.
    const uint32_t captureRingBytes = captureBytes & ~(kExtraDataAlignment - 1);
    // Kept a multiple of 16 so that every segment starts 16-aligned.
    const uint32_t captureSegmentBytes =
        (captureRingBytes / kRenderRingSegmentCount) & ~(kExtraDataAlignment - 1);
    m_captureRing.initialize(base, captureRingBytes, captureSegmentBytes);
    const uint32_t records = GetCommandRecordCount(commandBytes);
    const uint32_t segmentRecords = records / kRenderRingSegmentCount;
    // The command ring holds whole records only. For example, 7281 records give 7281 * 144 bytes,
    // with segments of 455 * 144 = 65520 bytes.
    m_commandRing.initialize(base + captureRingBytes,
                             records * static_cast<uint32_t>(sizeof(PRenderCommand)),
                             segmentRecords * static_cast<uint32_t>(sizeof(PRenderCommand)));
    // The list being recorded holds one count: with 16 counts at most 16
    // lists are alive, one per segment.
    if (m_inFlightSemaphore != nullptr)
    {
        m_inFlightSemaphore->wait();
    }
    // No list has been started yet. allocateRenderCommand sets the first command on its first
    // call.
    m_firstCommand = nullptr;
    m_endOfList = nullptr;
    m_captureRing.beginSegment();
    m_commandRing.beginSegment();
    return PE_NO_ERROR;
}

void PRendererBase::startNextSegments()
{
    // Clears the list bounds and moves both rings on to their next segments together, so extra
    // data and records always share one list's lifetime.
    m_firstCommand = nullptr;
    m_endOfList = nullptr;
    m_captureRing.beginSegment();
    m_commandRing.beginSegment();
}

PResult PRendererBase::submit()
{
    // Hands over the half-open list from the first command up to the end pointer, together with
    // the semaphore.
    const PResult result =
        PRenderThread::getInstance().submit(m_firstCommand, m_endOfList, m_inFlightSemaphore);
    if (result != PE_NO_ERROR)
    {
        // On failure the list bounds and segments are left as they are.
        return result;
    }
    // The next segment is free once the list that last used it has been
    // played; the wait takes that list's count.
    if (m_inFlightSemaphore != nullptr)
    {
        m_inFlightSemaphore->wait();
    }
    startNextSegments();
    return PE_NO_ERROR;
}

bool PRendererBase::fitsInCurrentSegments(uint32_t extraBytes, uint32_t commandCount) const
{
    // Counted in 64 bits so that a large count times 144 cannot wrap. A request larger than a
    // whole segment is refused before the ring is asked.
    const uint64_t commandBytes = uint64_t(commandCount) * sizeof(PRenderCommand);
    return commandBytes <= m_commandRing.getSegmentSize() &&
           FitsInSegment(m_captureRing, extraBytes) &&
           FitsInSegment(m_commandRing, static_cast<uint32_t>(commandBytes));
}

PResult PRendererBase::allocateRenderCommand(PRenderCommand** command)
{
    auto* record = static_cast<PRenderCommand*>(m_commandRing.allocate(sizeof(PRenderCommand)));
    *command = record;
    if (record == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RENDERER_FUNCTION("PRendererBase::allocateRenderCommand"),
                            "Failed to allocate PRenderCommand in ring buffer");
        return PE_OUT_OF_MEMORY;
    }
    // The first record allocated in a segment starts the list.
    if (m_firstCommand == nullptr)
    {
        m_firstCommand = record;
    }
    // Points one past the newest record. The fit checks keep a list's records contiguous inside
    // one segment.
    m_endOfList = record + 1;
    return PE_NO_ERROR;
}

PResult PRendererBase::allocateRenderCommandWithExtraData(uint32_t extraBytes,
                                                          PRenderCommand** command, void** extra)
{
    constexpr const char* kFunction =
        PLINTH_RENDERER_FUNCTION("PRendererBase::allocateRenderCommandWithExtraData");
    *command = nullptr;
    if (extra != nullptr)
    {
        *extra = nullptr;
    }
    // Counted in 64 bits: a request near 4 GB must not wrap to a small one.
    const uint64_t rounded =
        (uint64_t(extraBytes) + (kExtraDataAlignment - 1)) & ~uint64_t(kExtraDataAlignment - 1);
    const uint32_t segmentBytes = m_captureRing.getSegmentSize();
    // The check uses the default command count. If the request is too large or does not fit,
    // submitting moves recording on to fresh segments before the check is repeated.
    if (rounded > segmentBytes || !fitsInCurrentSegments(static_cast<uint32_t>(rounded)))
    {
        const PResult result = submit();
        if (result != PE_NO_ERROR)
        {
            // Recording on would run into a segment that may still be in
            // flight.
            return result;
        }
    }
    // A list never crosses its segment's boundary: beyond it lie segments
    // that may hold lists the render thread has not played yet. Extra data
    // larger than a segment, or a list that submit did not hand over (a job
    // renderer without a fence slot), is refused instead.
    const bool fits =
        rounded <= segmentBytes && fitsInCurrentSegments(static_cast<uint32_t>(rounded));
    void* extraData = nullptr;
    // With no extra data requested, nothing is taken from the capture ring and the extra output
    // stays null.
    if (rounded != 0)
    {
        extraData = fits ? m_captureRing.allocate(static_cast<uint32_t>(rounded)) : nullptr;
        if (extraData == nullptr)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction,
                                "Failed to allocate %d bytes of extra data in parameter capture "
                                "buffer",
                                static_cast<int>(extraBytes));
            return PE_OUT_OF_MEMORY;
        }
    }
    PRenderCommand* record = nullptr;
    if (fits)
    {
        // The extra data is allocated before the record, and both are checked to fit. The null
        // check below catches a failed record allocation.
        allocateRenderCommand(&record);
    }
    *command = record;
    if (record == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Failed to allocate PRenderCommand in ring buffer");
        return PE_OUT_OF_MEMORY;
    }
    if (extra != nullptr)
    {
        *extra = extraData;
    }
    return PE_NO_ERROR;
}

PResult PRendererBase::recordFunctionCall(PRenderCallFunction function, uint32_t extraBytes,
                                          void** extra)
{
    if (function == nullptr)
    {
        return PE_NULL_POINTER;
    }
    // 15 bytes of room to align the data, which the ring already is. A size
    // too near 4 GB for that room asks for the most there is, which is refused.
    constexpr uint32_t kRoom = kExtraDataAlignment - 1;
    // Adds room so that a 16-aligned pointer always fits inside the allocation. For example, 40
    // bytes become 55, which rounds to 64. The aligned pointer equals the data pointer, and 40
    // bytes remain usable from it.
    const uint32_t requested =
        extraBytes == 0 ? 0 : (extraBytes > UINT32_MAX - kRoom ? UINT32_MAX : extraBytes + kRoom);
    PRenderCommand* command = nullptr;
    void* data = nullptr;
    const PResult result = allocateRenderCommandWithExtraData(requested, &command, &data);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    auto* aligned =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(data) + (kExtraDataAlignment - 1)) &
                                ~uintptr_t(kExtraDataAlignment - 1));
    // When no extra data was asked for, the call is encoded with a null data pointer.
    PCallCommand::encode(*command, function, data != nullptr ? aligned : nullptr);
    if (extra != nullptr)
    {
        *extra = data != nullptr ? aligned : nullptr;
    }
    return PE_NO_ERROR;
}

PResult PRendererBase::flushAndSyncRenderThread()
{
    // Waits on the render thread's sync only. This renderer's unsubmitted list is not handed over
    // here.
    return PRenderThread::getInstance().sync();
}

// ---------------------------------------------------------------------------
// PRenderer

PRenderer::PRenderer(void* sceneContext) : PRendererBase(sceneContext) {}

PResult PRenderer::initialize(void* memory, uint32_t captureBytes, uint32_t commandBytes)
{
    {
        // The device size is read under the render context lock. Only the width and height of the
        // cached viewport are set here.
        PRenderContextLock lock;
        uint32_t width = 0;
        uint32_t height = 0;
        PRenderInterfaceBase::GetDeviceViewportSize(&width, &height);
        m_viewport[2] = static_cast<int32_t>(width);
        m_viewport[3] = static_cast<int32_t>(height);
    }
    // Created with kRenderRingSegmentCount for both arguments, which gives one count per segment.
    const PResult result = m_inFlight.create(kRenderRingSegmentCount, kRenderRingSegmentCount);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_inFlightSemaphore = &m_inFlight;
    // The semaphore must be set before setUpRings, which takes the first list's count.
    return setUpRings(memory, captureBytes, commandBytes);
}

PResult PRenderer::terminate()
{
    // Syncs with the render thread first so that played lists are done before the semaphore is
    // closed.
    flushAndSyncRenderThread();
    return PRendererBase::terminate();
}

PResult PRenderer::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const PResult result = recordCommand<PSetViewportCommand>(x, y, width, height);
    // The cached viewport changes only once the command has been recorded.
    if (result == PE_NO_ERROR)
    {
        m_viewport[0] = x;
        m_viewport[1] = y;
        m_viewport[2] = width;
        m_viewport[3] = height;
    }
    return result;
}

PResult PRenderer::setScissor(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return recordCommand<PSetScissorCommand>(x, y, width, height);
}

PResult PRenderer::setClearColor(float red, float green, float blue, float alpha)
{
    return recordCommand<PSetClearColorCommand>(red, green, blue, alpha);
}

PResult PRenderer::setClearColorARGB(uint32_t color)
{
    return recordCommand<PSetClearColorARGBCommand>(color);
}

PResult PRenderer::setClearColorARGBIndexed(uint32_t lowWord, uint32_t highWord)
{
    return recordCommand<PSetClearColorARGBIndexedCommand>(lowWord, highWord);
}

PResult PRenderer::setClearDepth(float depth)
{
    return recordCommand<PSetClearDepthCommand>(depth);
}

PResult PRenderer::setClearStencil(int32_t stencil)
{
    return recordCommand<PSetClearStencilCommand>(stencil);
}

void PRenderer::setBackBufferViewport()
{
    uint32_t width = 0;
    uint32_t height = 0;
    // Updates only the cached viewport. No command is recorded.
    PRenderInterfaceBase::GetBackBufferColorSize(&width, &height);
    m_viewport[0] = 0;
    m_viewport[1] = 0;
    m_viewport[2] = static_cast<int32_t>(width);
    m_viewport[3] = static_cast<int32_t>(height);
}

PResult PRenderer::setTargetViewport(const PRenderTargetBinding& binding)
{
    // A null target means the back buffer, so its size is used.
    if (binding.m_renderTarget == nullptr)
    {
        setBackBufferViewport();
        return PE_NO_ERROR;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    const PResult result =
        PRenderTargetBase::GetBase(binding.m_renderTarget)->getViewportSize(&width, &height);
    // If the target's size cannot be read, the cached viewport is left unchanged.
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    m_viewport[0] = 0;
    m_viewport[1] = 0;
    m_viewport[2] = static_cast<int32_t>(width);
    m_viewport[3] = static_cast<int32_t>(height);
    return PE_NO_ERROR;
}

PResult PRenderer::copyBinding(const PRenderTargetBinding* binding, PRenderCommand** command,
                               const PRenderTargetBinding** copy)
{
    void* extra = nullptr;
    // A null binding needs no extra data, and the command then carries a null copy.
    const uint32_t extraBytes = binding != nullptr ? RoundUpToGranule(sizeof(*binding)) : 0;
    const PResult result = allocateRenderCommandWithExtraData(extraBytes, command, &extra);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    *copy = nullptr;
    if (binding != nullptr)
    {
        // The copy lives in the capture ring, so the caller's binding may change before playback.
        PRenderTargetBinding* const made = new (extra) PRenderTargetBinding(*binding);
        // The attached flag belongs to the render interface's own copies.
        made->m_attached = 0;
        *copy = made;
    }
    return PE_NO_ERROR;
}

PResult PRenderer::setColorTarget(const PRenderTargetBinding* binding, uint32_t slot)
{
    constexpr const char* kFunction = PLINTH_RENDERER_FUNCTION("PRenderer::setColorTarget");
    if ((m_flags & RENDERER_SCENE_OPEN) != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cannot setColorTarget whilst a scene has started");
        return PE_SET_ONCE;
    }
    // Valid slots are 0 to 3. For example, slot 2 sets mask bit 0b100.
    if (slot > 3)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The color target index specified was out of range");
        return PE_OUT_OF_RANGE;
    }
    // The cached target, mask and viewport change before the command is recorded, and they stay
    // changed if recording fails.
    if (binding != nullptr)
    {
        const PResult result = setTargetViewport(*binding);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        m_colorTargets[slot] = *binding;
        m_colorTargetMask = static_cast<uint8_t>(m_colorTargetMask | (1u << slot));
    }
    else
    {
        m_colorTargetMask = static_cast<uint8_t>(m_colorTargetMask & ~(1u << slot));
        // The viewport falls back to the back buffer only once no color target and no
        // depth-stencil target remain bound.
        if (m_colorTargetMask == 0 && m_depthStencilBound == 0)
        {
            setBackBufferViewport();
        }
    }
    PRenderCommand* command = nullptr;
    const PRenderTargetBinding* copy = nullptr;
    const PResult result = copyBinding(binding, &command, &copy);
    if (result == PE_NO_ERROR)
    {
        PSetColorTargetCommand::encode(*command, copy, slot);
    }
    return result;
}

PResult PRenderer::setDepthStencilTarget(const PRenderTargetBinding* binding)
{
    if ((m_flags & RENDERER_SCENE_OPEN) != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RENDERER_FUNCTION("PRenderer::setDepthStencilTarget"),
                            "Cannot setDepthStencilTarget whilst a scene has started");
        return PE_SET_ONCE;
    }
    if (binding != nullptr)
    {
        const PResult result = setTargetViewport(*binding);
        if (result != PE_NO_ERROR)
        {
            return result;
        }
        m_depthStencilTarget = *binding;
        m_depthStencilBound = 1;
    }
    else
    {
        m_depthStencilBound = 0;
        // The depth-stencil target has just been unbound, so only the color targets decide whether
        // the back buffer viewport applies.
        if (m_colorTargetMask == 0)
        {
            setBackBufferViewport();
        }
    }
    PRenderCommand* command = nullptr;
    const PRenderTargetBinding* copy = nullptr;
    const PResult result = copyBinding(binding, &command, &copy);
    if (result == PE_NO_ERROR)
    {
        PSetDepthStencilTargetCommand::encode(*command, copy);
    }
    return result;
}

PResult PRenderer::copyViewportImage(void* buffer)
{
    // Records only the buffer pointer. Nothing is copied here.
    return recordCommand<PCopyViewportImageCommand>(buffer);
}

PResult PRenderer::stretchBlit(const PRenderTargetBinding* source,
                               const PRenderTargetBinding* destination, uint32_t filter)
{
    constexpr uint32_t kCopyBytes = RoundUpToGranule(sizeof(PRenderTargetBinding));
    PRenderCommand* command = nullptr;
    void* extra = nullptr;
    // Two granules are always reserved. The source copy goes at offset 0 and the destination copy
    // at kCopyBytes, even when either one is null.
    const PResult result = allocateRenderCommandWithExtraData(2 * kCopyBytes, &command, &extra);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Copies, so that the caller's bindings may change before playback. A
    // null binding stays null (the back buffer, or an invalid destination).
    auto* copies = static_cast<uint8_t*>(extra);
    PRenderTargetBinding* sourceCopy =
        source != nullptr ? new (copies) PRenderTargetBinding(*source) : nullptr;
    PRenderTargetBinding* destinationCopy =
        destination != nullptr ? new (copies + kCopyBytes) PRenderTargetBinding(*destination)
                               : nullptr;
    PStretchBlitCommand::encode(*command, sourceCopy, destinationCopy, filter,
                                STRETCH_BLIT_BETWEEN_BINDINGS);
    return PE_NO_ERROR;
}

PResult PRenderer::stretchBlitToTarget(const PRenderTargetBinding* source,
                                       PRenderTarget* destination, uint32_t filter)
{
    PRenderCommand* command = nullptr;
    void* extra = nullptr;
    const uint32_t extraBytes = source != nullptr ? RoundUpToGranule(sizeof(*source)) : 0;
    const PResult result = allocateRenderCommandWithExtraData(extraBytes, &command, &extra);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Only the source binding is copied. The destination render target pointer is recorded as
    // given.
    PStretchBlitToTargetCommand::encode(
        *command, source != nullptr ? new (extra) PRenderTargetBinding(*source) : nullptr,
        destination, filter, STRETCH_BLIT_TO_TARGET);
    return PE_NO_ERROR;
}

PResult PRenderer::stretchBlitToBackBuffer(const PRenderTargetBinding* source, int32_t x, int32_t y,
                                           int32_t width, int32_t height, uint32_t filter)
{
    void* extra = nullptr;
    // Goes through a function call command, so the blit data arrives 16-aligned.
    const PResult result = recordFunctionCall(&PlayBackBufferBlit, sizeof(PBackBufferBlit), &extra);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Value-initialized, so a null source leaves a default binding in place.
    auto* blit = new (extra) PBackBufferBlit{};
    if (source != nullptr)
    {
        blit->m_source = *source;
    }
    blit->m_rectangle[0] = x;
    blit->m_rectangle[1] = y;
    blit->m_rectangle[2] = width;
    blit->m_rectangle[3] = height;
    blit->m_filter = filter;
    return PE_NO_ERROR;
}

PResult PRenderer::beginScene(uint32_t clearFlags)
{
    // Must be called on the main thread. The open flag is set before the command is recorded and
    // stays set if recording fails.
    PLINTH_ASSERT_MAIN_THREAD();
    if ((m_flags & RENDERER_SCENE_OPEN) != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RENDERER_FUNCTION("PRenderer::beginScene"),
                            "Cannot beginScene when a scene has already started");
        return PE_SET_ONCE;
    }
    m_flags |= RENDERER_SCENE_OPEN;
    return recordCommand<PBeginSceneCommand>(clearFlags);
}

PResult PRenderer::clear(uint32_t clearFlags)
{
    return recordCommand<PClearCommand>(clearFlags);
}

PResult PRenderer::endScene()
{
    PLINTH_ASSERT_MAIN_THREAD();
    if ((m_flags & RENDERER_SCENE_OPEN) == 0)
    {
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RENDERER_FUNCTION("PRenderer::endScene"),
                            "Cannot endScene unless a scene has been started");
        return PE_SET_ONCE;
    }
    // The open flag is cleared before the command is recorded.
    m_flags &= ~RENDERER_SCENE_OPEN;
    return recordCommand<PEndSceneCommand>();
}

PResult PRenderer::flip()
{
    PLINTH_ASSERT_MAIN_THREAD();
    if ((m_flags & RENDERER_SCENE_OPEN) != 0)
    {
        PLINTH_REPORT_ERROR(kUnit, PLINTH_RENDERER_FUNCTION("PRenderer::flip"),
                            "Cannot flip whilst a scene has started");
        return PE_SET_ONCE;
    }
    // Waits for the render thread's previous present before recording a new one.
    PResult result = PRenderThread::getInstance().waitForPresent();
    if (result == PE_NO_ERROR)
    {
        result = recordCommand<PPresentCommand>();
    }
    if (result == PE_NO_ERROR)
    {
        // The frame counter counts only presents that were recorded.
        ++m_frameCounter;
    }
    return result;
}

void PRenderer::setCamera(PCamera* camera)
{
    m_currentCamera = camera;
    // The scene-wide capture is dropped on every camera change, including a change to null. A null
    // camera leaves the matrices unchanged.
    m_sceneWideCapture = nullptr;
    if (camera == nullptr)
    {
        return;
    }
    if (camera->m_localToWorldMatrix != nullptr)
    {
        // The camera matrix is the local-to-world matrix if there is one, otherwise the affine
        // inverse of the view matrix. The view matrix is then taken as the inverse of the camera
        // matrix, so both assume affine transforms.
        m_cameraMatrix = camera->m_localToWorldMatrix->m_matrix.getMatrix4();
    }
    else
    {
        m_cameraMatrix = Vectormath::Scalar::Aos::affineInverse(camera->m_viewMatrix.getMatrix4());
    }
    m_viewMatrix = Vectormath::Scalar::Aos::affineInverse(m_cameraMatrix);
}

// ---------------------------------------------------------------------------
// PRendererForJobs

PResult PRendererForJobs::submit()
{
    // Without a fence slot, nothing is handed over and the segments do not advance.
    // allocateRenderCommandWithExtraData then refuses any request that does not fit.
    if (m_fenceSlot == nullptr)
    {
        return PE_NO_ERROR;
    }
    const PResult result = PRenderThread::getInstance().submitReserved(
        &m_fenceSlot, m_inFlightSemaphore, m_firstCommand, m_endOfList);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Once the list is handed over, the semaphore pointer is dropped, so later submits neither
    // wait on it nor pass it on. No count is taken before the next segments start.
    m_inFlightSemaphore = nullptr;
    startNextSegments();
    return PE_NO_ERROR;
}

PResult PRendererForJobs::CreateJobRenderers(PArray<PRendererForJobs, 16>& renderers,
                                             uint32_t count, void* sceneContext)
{
    // An equal count returns early, so existing renderers keep their previous scene context.
    if (count == renderers.getCount())
    {
        return PE_NO_ERROR;
    }
    const PResult result = renderers.resize(count);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // After a resize, every renderer, new or old, gets the given scene context.
    for (PRendererForJobs& renderer : renderers)
    {
        renderer.m_sceneContext = sceneContext;
    }
    return PE_NO_ERROR;
}

#undef PLINTH_RENDERER_FUNCTION

}  // namespace Plinth::PRendering
