// The renderer: the recording side of the engine's two-thread rendering. On
// the main thread (or a job thread) every drawing operation becomes a
// PRenderCommand record in the renderer's command ring, with the data it
// carries in the capture ring; submit hands the list to the render thread,
// which plays it through PRenderInterfaceGL. Each ring is cut into 16
// segments, one per list in flight, and a segment is reused only after the
// render thread has signalled the list that used it. Stands on the render
// rings, the render thread and the render interface.
//
// A renderer records on one thread, unlocked; a PRenderer's scenes and flips run on the main one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OS/PlinthSemaphore.h"
#include "PlinthArray.h"
#include "PlinthMemory.h"
#include "PlinthResult.h"
#include "Vectormath/Vectormath.h"
#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthRenderInterfaceBase.h"
#include "rendering/PlinthRenderRingBuffer.h"

namespace Plinth
{
class PCamera;
}

namespace Plinth::PRendering
{

class PSceneRenderPassType;
class PSceneWideParameterBuffer;
struct PRenderThreadSlot;

// Ring capacities are counted as the 32-bit program counted them: in records
// of 72 bytes (an id word, a spare word and sixteen payload words) and in
// bytes of extra data. Here every word of a record is pointer-wide, so that
// an address fits any payload word, and a record takes 144 bytes: a ring
// keeps the number of records the 32-bit figures give, and its command ring
// takes twice their bytes. Extra data keeps its byte count, though the
// bindings and pointers copied into it are wider.
constexpr uint32_t kRenderCommandCapacityBytes = 72;
constexpr uint32_t kRenderRingSegmentCount = 16;
constexpr uint32_t kExtraDataAlignment = 16;
// The application's rings: one block of capture bytes, then the records of
// the command bytes.
constexpr uint32_t kApplicationCaptureBytes = 1048576;
constexpr uint32_t kApplicationCommandBytes = 524288;

// Bit 0 of PRendererBase::m_flags.
constexpr uint32_t RENDERER_SCENE_OPEN = 0x1;

class PRendererBase : public PMemoryBase
{
public:
    using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

    // The records a command ring of commandBytes (32-bit figure) holds.
    static constexpr uint32_t GetCommandRecordCount(uint32_t commandBytes)
    {
        return commandBytes / kRenderCommandCapacityBytes;
    }
    // The bytes of the one block setUpRings carves both rings from: the
    // capture bytes rounded down to 16, then the command records.
    static constexpr size_t GetRingMemorySize(uint32_t captureBytes, uint32_t commandBytes)
    {
        return size_t(captureBytes & ~(kExtraDataAlignment - 1)) +
               size_t(GetCommandRecordCount(commandBytes)) * sizeof(PRenderCommand);
    }

    // The engine's scene-wide parameter buffer, which setUpRings hands to
    // every renderer; set by the module that owns it.
    static void SetSceneWideParameterBuffer(PSceneWideParameterBuffer* buffer);

    explicit PRendererBase(void* sceneContext = nullptr);
    PRendererBase(const PRendererBase&) = default;
    PRendererBase& operator=(const PRendererBase&) = default;
    virtual ~PRendererBase() = default;

    // Destroys the in-flight semaphore (when there is one) and forgets it and
    // the scene-wide buffer. 0.
    virtual PResult terminate();
    // Hands the pending list (even an empty one) and the in-flight semaphore
    // to the render thread, waits on the semaphore, then empties the list
    // and starts the next segment of both rings. An error of the hand-off is
    // returned at once and nothing is reset.
    virtual PResult submit();

    // Carves the rings from memory (GetRingMemorySize bytes, 16-aligned),
    // each in 16 segments, takes one count of the in-flight semaphore and
    // starts the first segments. 0.
    PResult setUpRings(void* memory, uint32_t captureBytes, uint32_t commandBytes);
    // Whether extraBytes (a multiple of 16) and commandCount records fit
    // before the current segment boundaries.
    bool fitsInCurrentSegments(uint32_t extraBytes, uint32_t commandCount = 1) const;
    // One record at the end of the pending list; PE_OUT_OF_MEMORY when the ring
    // has none.
    PResult allocateRenderCommand(PRenderCommand** command);
    // The recording primitive: extraBytes rounded up to 16 from the capture
    // ring (none for 0) and one record, after submitting the pending list
    // when they would cross a segment boundary. PE_OUT_OF_MEMORY when a ring cannot give
    // them: a request larger than a segment, or a list that was not handed
    // over and fills its segment (a list never crosses its boundary); the
    // submit's error when that fails. The caller writes the id and payload.
    PResult allocateRenderCommandWithExtraData(uint32_t extraBytes, PRenderCommand** command,
                                               void** extra);
    // Records one Command (PlinthRenderCommand.h) with its arguments and no
    // extra data; errors as allocateRenderCommandWithExtraData.
    template <typename Command, typename... Arguments>
    PResult recordCommand(Arguments... arguments)
    {
        PRenderCommand* command = nullptr;
        const PResult result = allocateRenderCommandWithExtraData(0, &command, nullptr);
        if (result == PE_NO_ERROR)
        {
            Command::encode(*command, arguments...);
        }
        return result;
    }
    // Records a call of function on the render thread with a pointer to
    // 16-aligned extra data of extraBytes, returned for the caller to fill
    // before the list is submitted. PE_NULL_POINTER for a null function.
    PResult recordFunctionCall(PRenderCallFunction function, uint32_t extraBytes, void** extra);
    // Returns once the render thread has played everything submitted before:
    // 0. PE_NOT_INITIALIZED at once where the render thread's sync cannot
    // wait for that (its terminate under way: PRenderThread::sync), the
    // lists submitted before perhaps unplayed.
    PResult flushAndSyncRenderThread();
    uint32_t m_flags = 0;
    // The viewport in use: x, y, width, height.
    int32_t m_viewport[4] = {0, 0, 0, 0};
    // The application's object, passed on to the scene-wide parameters.
    void* m_sceneContext = nullptr;
    PRenderRingBuffer m_captureRing;
    PRenderRingBuffer m_commandRing;
    PSemaphore* m_inFlightSemaphore = nullptr;
    // Set by the game before drawing; null: not set.
    PSceneRenderPassType* m_sceneRenderPassType = nullptr;
    // The pending list: contiguous in one segment of the command ring.
    PRenderCommand* m_firstCommand = nullptr;
    PRenderCommand* m_endOfList = nullptr;
    PSceneWideParameterBuffer* m_sceneWideParameters = nullptr;
    void* m_sceneWideCapture = nullptr;
    PCamera* m_currentCamera = nullptr;
    Matrix4 m_cameraMatrix = Matrix4::identity();  // camera to world
    Matrix4 m_viewMatrix = Matrix4::identity();    // world to view

protected:
    // Empties the pending list and starts the next segment of both rings.
    void startNextSegments();
};

class PRenderer : public PRendererBase
{
public:
    explicit PRenderer(void* sceneContext = nullptr);
    PRenderer(const PRenderer&) = delete;
    PRenderer& operator=(const PRenderer&) = delete;
    ~PRenderer() override = default;

    // Under the render-context lock: the viewport takes the back buffer's
    // size; creates the in-flight semaphore (16, 16) and sets up the rings
    // over memory (GetRingMemorySize(captureBytes, commandBytes) bytes).
    PResult initialize(void* memory, uint32_t captureBytes, uint32_t commandBytes);
    // Syncs with the render thread, then the base's terminate.
    PResult terminate() override;

    // Recording. Each records the command of its name (PlinthRenderCommand.h);
    // stretchBlitToBackBuffer records a call.
    PResult setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    PResult setScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    PResult setClearColor(float red, float green, float blue, float alpha);
    PResult setClearColorARGB(uint32_t color);
    // Only the low word's bytes reach the colour.
    PResult setClearColorARGBIndexed(uint32_t lowWord, uint32_t highWord);
    PResult setClearDepth(float depth);
    PResult setClearStencil(int32_t stencil);
    // The colour target of slot 0 to 3 (binding null: the slot is emptied).
    // The viewport follows the target's size, or the back buffer's once no
    // target is left. PE_SET_ONCE inside a scene, PE_OUT_OF_RANGE for a slot
    // above 3, the target's size error before anything is recorded.
    PResult setColorTarget(const PRenderTargetBinding* binding, uint32_t slot);
    PResult setDepthStencilTarget(const PRenderTargetBinding* binding);
    // The viewport's pixels as RGB rows into buffer, once played.
    PResult copyViewportImage(void* buffer);
    // Stretch blits outside a scene: between two bindings (a source without
    // target is the back buffer, a multisampled source is resolved), or into
    // a render target's texture. filter 0 nearest, 1 linear.
    PResult stretchBlit(const PRenderTargetBinding* source, const PRenderTargetBinding* destination,
                        uint32_t filter);
    PResult stretchBlitToTarget(const PRenderTargetBinding* source, PRenderTarget* destination,
                                uint32_t filter);
    // The letterbox copy of a target into the window at (x, y, width,
    // height), through a call command.
    PResult stretchBlitToBackBuffer(const PRenderTargetBinding* source, int32_t x, int32_t y,
                                    int32_t width, int32_t height, uint32_t filter);
    // PE_SET_ONCE when a scene is open; the flag is set before recording.
    PResult beginScene(uint32_t clearFlags);
    PResult clear(uint32_t clearFlags);
    // PE_SET_ONCE when no scene is open.
    PResult endScene();
    // Waits until the previous present has been played, then records the
    // present; PE_SET_ONCE inside a scene. Counts successful flips.
    PResult flip();
    // Makes the camera current: camera matrix from its world matrix (or the
    // inverse of its view matrix), view matrix its inverse. Records nothing.
    void setCamera(PCamera* camera);

    PSemaphore m_inFlight;
    PRenderTargetBinding m_colorTargets[kColorTargetCount];
    PRenderTargetBinding m_depthStencilTarget;
    uint8_t m_colorTargetMask = 0;  // bit i: colour slot i holds a binding
    uint8_t m_depthStencilBound = 0;
    uint32_t m_frameCounter = 0;

private:
    // The viewport the back buffer's colour description gives.
    void setBackBufferViewport();
    // The viewport of the binding's target (or of the back buffer when it
    // names none); the target's refusal is returned.
    PResult setTargetViewport(const PRenderTargetBinding& binding);
    // One record with the binding (or nothing) copied into 16-aligned extra
    // data; the caller encodes the command with the copy.
    PResult copyBinding(const PRenderTargetBinding* binding, PRenderCommand** command,
                        const PRenderTargetBinding** copy);
};

class PRendererForJobs : public PRendererBase
{
public:
    explicit PRendererForJobs(void* sceneContext = nullptr) : PRendererBase(sceneContext) {}

    // With a fence slot, hands the pending list to it and on success lets go
    // of the in-flight semaphore, empties the list and starts the next
    // segments; without one nothing happens. 0, or the hand-off's error.
    PResult submit() override;

    // Builds count job renderers over the scene context in renderers
    // (nothing when it holds count already). PE_OUT_OF_MEMORY when memory runs
    // out.
    static PResult CreateJobRenderers(PArray<PRendererForJobs, 16>& renderers, uint32_t count,
                                      void* sceneContext);

    // The slot the render thread reserved for this renderer; null: none.
    PRenderThreadSlot* m_fenceSlot = nullptr;
};

}  // namespace Plinth::PRendering
