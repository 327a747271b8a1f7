/*
 * Builds the scene-wide parameter blocks that shaders read. initialize lays a fixed table of named
 * parameters out into one block, then allocates a ring of such blocks (slots), each paired with
 * its own constant buffer. update snapshots the camera and scene and reuses the current slot when
 * the snapshot matches the one last saved for it. Otherwise it advances to the next slot, waits
 * until that slot's use count is zero, and writes each parameter at its laid-out offset. All state
 * lives in one function-local State: update holds its mutex, and addUses and releaseUse change a
 * slot's use count atomically. Until initialize succeeds, update returns nullptr.
 */
#include "rendering/PlinthSceneWideParameterBuffer.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "Camera/PlinthCamera.h"
#include "OS/PlinthMutex.h"
#include "OS/PlinthThread.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "rendering/PlinthConstantBufferBase.h"
#include "rendering/PlinthResourceAccess.h"
#include "rendering/PlinthStructuredBufferBase.h"

namespace Plinth::PRendering
{

namespace
{

using Vectormath::Scalar::Aos::Matrix4;
// CopyMatrix and the 64-byte copies in update move matrices as raw bytes, so Matrix4 must be
// exactly 16 floats.
static_assert(sizeof(Matrix4) == 16 * sizeof(float));

// One parameter's name and the two type codes copied into its definition by initialize.
struct DefinitionRow
{
    const char* name;
    uint8_t parameterType;
    uint8_t dataType;
};

// clang-format off
constexpr DefinitionRow kDefinitionRows[] = {
    {"EyeDirWS", 0, 3},                            // 0
    {"EyePosWS", 1, 3},                            // 1
    {"Proj", 2, 49},                               // 2
    {"View", 3, 49},                               // 3
    {"ViewInv", 4, 49},                            // 4
    {"ViewInvTranspose", 5, 49},                   // 5
    {"ViewProj", 6, 49},                           // 6
    {"NearFarPlane", 7, 1},                        // 7
    {"NearTimesFarPlane", 8, 0},                   // 8
    {"FarMinusNearPlane", 9, 0},                   // 9
    {"FarMinusNearInv", 10, 0},                    // 10
    {"AspectRatio", 11, 0},                        // 11
    {"ViewportWidthHeight", 12, 1},                // 12
    {"ViewportWidthHeightInv", 13, 1},             // 13
    {"ScreenWidthHeight", 14, 1},                  // 14
    {"ScreenWidthHeightInv", 15, 1},               // 15
    {"GlobalAmbientColor", 16, 2},                 // 16
    {"DitherNoiseTexture", 17, 52},                // 17
    {"RWDeferredLightBuffer", 19, 52},             // 18
    {"SceneWideParameterConstantBuffer", 18, 52},  // 19
};
// clang-format on
static_assert(std::size(kDefinitionRows) == PSceneWideParameterBuffer::kDefinitionCount);

// Each name takes its length plus terminator, rounded up to even: "ViewInv" has 7 characters,
// (7+2)&~1 = 8 bytes, and "View" has 4, (4+2)&~1 = 6 bytes, so the next name always starts at an
// even offset.
constexpr size_t NameBufferSize()
{
    size_t size = 0;
    for (const DefinitionRow& row : kDefinitionRows)
    {
        size += (std::char_traits<char>::length(row.name) + 2) & ~size_t(1);
    }
    return size;
}

// The flag bit of a structured buffer that makes it count as the deferred
// light buffer.
constexpr uint32_t kDeferredLightBufferInUse = 0x8;

// Everything the buffer owns: definitions backed by fixed storage and the name buffer, the slot
// memory, one constant buffer per slot, the lock, the ring position, and two saved snapshots.
struct State
{
    // Fixed backing for definitions, which points at it without owning it.
    PShaderParameterDefinition storage[PSceneWideParameterBuffer::kDefinitionCount];
    PArray<PShaderParameterDefinition> definitions;
    // Each name starts at an even address: external strings need bit 0.
    alignas(2) char names[NameBufferSize()] = {};
    // Bytes per slot, a multiple of 16; it is zero until initialize lays the definitions out.
    uint16_t blockSize = 0;
    // slotCount contiguous blocks of blockSize bytes; bytes 0 to 3 of a slot hold blockSize and
    // bytes 4 to 7 hold its use count.
    uint8_t* slots = nullptr;
    uint32_t slotCount = 0;
    // Created and deleted by the back end, one for each slot.
    PArray<PConstantBuffer*> constantBuffers;
    PMutex lock;
    // Index of the slot that update last wrote or reused.
    uint32_t currentSlot = 0;
    // Indexed by slot parity; update compares each new block against the entry for the current
    // slot to skip a rewrite.
    PSceneWideParameterBlock saved[2] = {};

    // A start-up that fails after rendering's start never terminates it:
    // the buffers go with the process, as any other static would.
    ~State()
    {
        for (PConstantBuffer* buffer : constantBuffers)
        {
            DestroyConstantBuffer(buffer);
        }
    }
};

State& GetState()
{
    static State s_state;
    return s_state;
}

// Views bytes 4 to 7 of a slot as its atomic use count; slots come from 16-byte-aligned memory and
// blockSize is a multiple of 16, so this word is always 4-byte aligned.
std::atomic_ref<uint32_t> UseCount(uint8_t* slot)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(slot + 4));
}

void CopyMatrix(float* destination, const Matrix4& matrix)
{
    std::memcpy(destination, &matrix, sizeof(Matrix4));
}

// A byte copy into a PMatrix4x3, rather than reading floats through a cast pointer.
PMatrix4x3 ReadPacked(const float* source)
{
    PMatrix4x3 matrix;
    std::memcpy(static_cast<void*>(&matrix), source, sizeof(PMatrix4x3));
    return matrix;
}

}  // namespace

PClassDescriptor* PSceneWideParameterBuffer::GetClassDescriptor()
{
    return PRegisterClass<PSceneWideParameterBuffer, PClassDescriptorConcrete,
                          PParameterBufferBase>("PSceneWideParameterBuffer");
}

void PSceneWideParameterBuffer::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

PResult PSceneWideParameterBuffer::initialize(uint32_t slotCount)
{
    constexpr const char* kFunction = "Plinth::PRendering::PSceneWideParameterBuffer::initialize";
    State& state = GetState();
    // Tearing down first makes initialize repeatable: slots, buffers and the lock from an earlier
    // call are released.
    terminate();
    // kArrayNotOwned keeps the array from freeing the static storage it views.
    state.definitions.setStorage(state.storage, kDefinitionCount | kArrayNotOwned);
    char* name = state.names;
    for (uint32_t i = 0; i < kDefinitionCount; ++i)
    {
        const DefinitionRow& row = kDefinitionRows[i];
        PShaderParameterDefinition& definition = state.storage[i];
        const size_t length = std::strlen(row.name);
        // The copy includes the terminator, and the cursor then moves by the even-rounded size,
        // matching NameBufferSize.
        std::memcpy(name, row.name, length + 1);
        definition.m_name.setToExternalBuffer(name);
        name += (length + 2) & ~size_t(1);
        definition.m_parameterType = row.parameterType;
        definition.m_dataType = row.dataType;
        // Offset and the size field are cleared so that the layout below starts from empty
        // locations.
        definition.m_bufferLoc.m_offset = 0;
        definition.m_bufferLoc.m_size &= ~kParameterSizeMask;
    }
    uint32_t total = 0;
    // Layout begins at kValuesOffset and reports the end in total; on failure no slots exist, so
    // update keeps returning nullptr.
    PResult result =
        LayoutShaderParameters(kValuesOffset, state.storage, kDefinitionCount, &total, nullptr);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Rounded up to 16 bytes, e.g. a total of 500 becomes 512; the uint16_t cast only holds while
    // the rounded total stays below 65536.
    state.blockSize = uint16_t(AlignUp(total, 16));
    // Rounded up to an even count: 3 becomes 4, 4 stays 4, and 0 stays 0.
    const uint32_t count = (slotCount + 1) & ~1u;
    const size_t bytes = size_t(state.blockSize) * count;
    // With zero bytes, one byte is requested so a zero slot count still gets a pointer.
    state.slots = static_cast<uint8_t*>(AllocateAligned(bytes != 0 ? bytes : 1, 16));
    if (state.slots == nullptr)
    {
        PLINTH_REPORT_ERROR("rendering\\PlinthSceneWideParameterBuffer", kFunction,
                            "Unable to allocate %zu bytes of scene wide parameter slots", bytes);
        return PE_OUT_OF_MEMORY;
    }
    std::memset(state.slots, 0, bytes);
    state.slotCount = count;
    state.currentSlot = 0;
    // From here on, a failure calls terminate, so no half-built state survives.
    if ((result = state.constantBuffers.resize(count)) != PE_NO_ERROR)
    {
        terminate();
        return result;
    }
    for (PConstantBuffer*& buffer : state.constantBuffers)
    {
        if ((buffer = CreateConstantBuffer(kConstantBufferSize)) == nullptr)
        {
            PLINTH_REPORT_ERROR("rendering\\PlinthSceneWideParameterBuffer", kFunction,
                                "Unable to allocate the scene wide constant buffers");
            terminate();
            return PE_OUT_OF_MEMORY;
        }
    }
    std::memset(state.saved, 0, sizeof(state.saved));
    // The lock is initialized last, and its result becomes initialize's result.
    return state.lock.initialize();
}

void PSceneWideParameterBuffer::terminate()
{
    State& state = GetState();
    state.lock.terminate();
    state.definitions.clear();
    Free(state.slots);
    state.slots = nullptr;
    state.blockSize = 0;
    state.slotCount = 0;
    state.currentSlot = 0;
    for (PConstantBuffer* buffer : state.constantBuffers)
    {
        DestroyConstantBuffer(buffer);
    }
    state.constantBuffers.clear();
}

void PSceneWideParameterBuffer::buildBlock(const PCamera& camera, const PSceneContext* sceneContext,
                                           const PSceneWideViewSize& view,
                                           PSceneWideParameterBlock& block)
{
    // Zeroing first gives padding and any unset fields fixed bytes, which blocksEqual's raw
    // compare relies on.
    std::memset(&block, 0, sizeof(block));
    CopyMatrix(block.m_projection, camera.m_projectionMatrix);
    CopyMatrix(block.m_viewProjection,
               camera.m_projectionMatrix * camera.m_viewMatrix.getMatrix4());
    std::memcpy(block.m_view, &camera.m_viewMatrix, sizeof(block.m_view));
    // Without a local-to-world matrix, the inverse view is a default-constructed PMatrix4x3.
    const PMatrix4x3 inverseView = camera.m_localToWorldMatrix != nullptr
                                       ? camera.m_localToWorldMatrix->m_matrix
                                       : PMatrix4x3();
    std::memcpy(block.m_inverseView, &inverseView, sizeof(block.m_inverseView));
    block.m_nearPlane = camera.m_nearPlane;
    block.m_farPlane = camera.m_farPlane;
    block.m_viewportWidth = float(view.m_viewportWidth);
    block.m_viewportHeight = float(view.m_viewportHeight);
    // Without a scene context, the ambient colour stays zero.
    if (sceneContext != nullptr)
    {
        std::memcpy(block.m_ambientColor, sceneContext->m_globalAmbientColor,
                    sizeof(block.m_ambientColor));
    }
}

bool PSceneWideParameterBuffer::blocksEqual(const PSceneWideParameterBlock& a,
                                            const PSceneWideParameterBlock& b)
{
    // Compares the first 64 32-bit words by bit pattern, so floats that are equal in value can
    // still differ: 0.0 and -0.0 do not match.
    uint32_t wordsA[64];
    uint32_t wordsB[64];
    std::memcpy(wordsA, &a, sizeof(wordsA));
    std::memcpy(wordsB, &b, sizeof(wordsB));
    for (uint32_t i = 0; i < 64; ++i)
    {
        if (wordsA[i] != wordsB[i])
        {
            return false;
        }
    }
    return true;
}

uint8_t* PSceneWideParameterBuffer::update(const PCamera& camera, const PSceneContext* sceneContext,
                                           const PSceneWideViewSize& view)
{
    State& state = GetState();
    // Before initialize, or after it fails, there are no slots and nothing is written.
    if (state.slots == nullptr)
    {
        return nullptr;
    }
    PSceneWideParameterBlock block;
    // The snapshot is built outside the lock; only the compare and the slot write are serialized.
    buildBlock(camera, sceneContext, view, block);
    PScopedLock lock(&state.lock);
    // An unchanged snapshot hands back the current slot as it stands, leaving its contents and use
    // count untouched.
    if (blocksEqual(block, state.saved[state.currentSlot & 1]))
    {
        return state.slots + size_t(state.blockSize) * state.currentSlot;
    }
    // Advances round the ring, e.g. with 4 slots, slot 3 wraps to 0; the new snapshot is saved
    // under the new slot's parity.
    state.currentSlot = (state.currentSlot + 1) % state.slotCount;
    state.saved[state.currentSlot & 1] = block;
    uint8_t* slot = state.slots + size_t(state.blockSize) * state.currentSlot;
    // Recorded draws still read this slot until the render thread has
    // played them.
    while (UseCount(slot).load() != 0)
    {
        // Polls with short sleeps while holding the lock, so any other update call waits as well.
        PThread::Sleep(1);
    }
    const uint32_t blockSize = state.blockSize;
    // The slot's first word records the block size.
    std::memcpy(slot, &blockSize, 4);

    // The stored view is unpacked into a 4x4 once per write, and its inverse and inverse transpose
    // are derived from it.
    const Matrix4 view4 = ReadPacked(block.m_view).getMatrix4();
    const Matrix4 viewInverse = Vectormath::Scalar::Aos::affineInverse(view4);
    const Matrix4 viewInverseTranspose = Vectormath::Scalar::Aos::transpose(viewInverse);
    const float nearPlane = block.m_nearPlane;
    const float farPlane = block.m_farPlane;
    const float width = block.m_viewportWidth;
    const float height = block.m_viewportHeight;
    const float screenWidth = float(view.m_screenWidth);
    const float screenHeight = float(view.m_screenHeight);
    const PConstantBuffer* constantBuffer = state.constantBuffers[state.currentSlot];

    for (uint32_t i = 0; i < kDefinitionCount; ++i)
    {
        const PShaderParameterDefinition& definition = state.storage[i];
        // Each value is staged, zeroed, in 64 bytes; valueSize is how many of those bytes count,
        // 16 unless a case sets otherwise.
        alignas(16) uint8_t value[64] = {};
        float* floats = reinterpret_cast<float*>(value);
        uint32_t valueSize = 16;
        // Cases select on the definition's parameterType, not on its position in kDefinitionRows.
        switch (definition.m_parameterType)
        {
            case 0:
                // Floats 4 to 6 of the inverse view, with the fourth component set to 0.
                floats[0] = block.m_inverseView[4];
                floats[1] = block.m_inverseView[5];
                floats[2] = block.m_inverseView[6];
                floats[3] = 0.0f;
                break;
            case 1:
                // Floats 8 to 10 of the inverse view, with the fourth component set to 1.
                floats[0] = block.m_inverseView[8];
                floats[1] = block.m_inverseView[9];
                floats[2] = block.m_inverseView[10];
                floats[3] = 1.0f;
                break;
            case 2:
                // Projection and view-projection come straight from the block; view, inverse and
                // inverse transpose use the matrices derived above.
                std::memcpy(value, block.m_projection, 64);
                valueSize = 64;
                break;
            case 3:
                CopyMatrix(floats, view4);
                valueSize = 64;
                break;
            case 4:
                CopyMatrix(floats, viewInverse);
                valueSize = 64;
                break;
            case 5:
                CopyMatrix(floats, viewInverseTranspose);
                valueSize = 64;
                break;
            case 6:
                std::memcpy(value, block.m_viewProjection, 64);
                valueSize = 64;
                break;
            case 7:
                floats[0] = nearPlane;
                floats[1] = farPlane;
                break;
            case 8:
                floats[0] = nearPlane * farPlane;
                break;
            case 9:
                floats[0] = farPlane - nearPlane;
                break;
            case 10:
                // e.g. near 0.1 and far 100.1 give 1/100 = 0.01.
                floats[0] = 1.0f / (farPlane - nearPlane);
                break;
            case 11:
                // Ratio of projection elements 0 and 5, e.g. 0.75 and 1.0 give 0.75.
                floats[0] = block.m_projection[0] / block.m_projection[5];
                break;
            case 12:
                floats[0] = width;
                floats[1] = height;
                break;
            case 13:
                floats[0] = 1.0f / width;
                floats[1] = 1.0f / height;
                break;
            case 14:
                floats[0] = screenWidth;
                floats[1] = screenHeight;
                break;
            case 15:
                floats[0] = 1.0f / screenWidth;
                floats[1] = 1.0f / screenHeight;
                break;
            case 16:
                // Scene-context parameters are skipped without a context, so the slot keeps
                // whatever bytes it held before at those offsets.
                if (sceneContext == nullptr)
                {
                    continue;
                }
                // Three floats are copied, and the fourth stays zero.
                std::memcpy(value, sceneContext->m_globalAmbientColor, 12);
                break;
            case 17:
            {
                if (sceneContext == nullptr)
                {
                    continue;
                }
                const PTexture2D* texture = sceneContext->m_ditherNoiseTexture;
                const PShaderParameterCaptureBufferTexture2D reference(
                    PARAMETER_TYPE_TEXTURE, GetCurrentGLName(texture),
                    sceneContext->m_ditherNoiseSampler, texture);
                std::memcpy(value, &reference, sizeof(reference));
                valueSize = sizeof(reference);
                break;
            }
            case 19:
            {
                if (sceneContext == nullptr)
                {
                    continue;
                }
                const PStructuredBuffer* buffer = sceneContext->m_deferredLightBuffer;
                // A buffer without the in-use flag bit is passed on as null.
                if (buffer != nullptr && (AsBase(buffer)->m_flags & kDeferredLightBufferInUse) == 0)
                {
                    buffer = nullptr;
                }
                const PShaderParameterCaptureBufferRWStructuredBuffer reference(
                    PARAMETER_TYPE_RW_STRUCTURED_BUFFER, GetCurrentGLName(buffer), nullptr, buffer);
                std::memcpy(value, &reference, sizeof(reference));
                valueSize = sizeof(reference);
                break;
            }
            case 18:
            {
                // Refers to the constant buffer paired with the slot being written.
                const PShaderParameterCaptureConstantBuffer reference(
                    PARAMETER_TYPE_CONSTANT_BUFFER, GetCurrentGLName(constantBuffer), nullptr,
                    constantBuffer);
                std::memcpy(value, &reference, sizeof(reference));
                valueSize = sizeof(reference);
                break;
            }
            default:
                // An unknown parameter type writes nothing.
                continue;
        }
        const PShaderParameterCaptureBufferLocationSize& location = definition.m_bufferLoc;
        const uint32_t size = location.getByteSize();
        // Writes are dropped if they would start on the size word (offset below 4) or run past the
        // block, e.g. offset 496 with size 32 in a 512-byte block.
        if (location.m_offset < 4 || uint32_t(location.m_offset) + size > blockSize)
        {
            continue;
        }
        // As far as the laid-out size reaches, and no further than the value.
        std::memcpy(slot + location.m_offset, value, size < valueSize ? size : valueSize);
    }
    return slot;
}

void PSceneWideParameterBuffer::addUses(uint8_t* slot, uint32_t count)
{
    // Raises the count that update waits on before it rewrites this slot; every use added must be
    // matched by a releaseUse.
    UseCount(slot).fetch_add(count);
}

void PSceneWideParameterBuffer::releaseUse(uint8_t* slot)
{
    UseCount(slot).fetch_sub(1);
}

uint32_t PSceneWideParameterBuffer::getUseCount(const uint8_t* slot)
{
    // The const_cast only builds the atomic view; load does not write.
    return UseCount(const_cast<uint8_t*>(slot)).load();
}

const PShaderParameterDefinition* PSceneWideParameterBuffer::getDefinitions()
{
    return GetState().definitions.getElements();
}

uint32_t PSceneWideParameterBuffer::getBlockSize()
{
    return GetState().blockSize;
}

uint32_t PSceneWideParameterBuffer::getSlotCount()
{
    return GetState().slotCount;
}

uint8_t* PSceneWideParameterBuffer::getSlot(uint32_t index)
{
    State& state = GetState();
    // An index outside the ring gives nullptr, and so does any index while no slots exist.
    return index < state.slotCount ? state.slots + size_t(state.blockSize) * index : nullptr;
}

PConstantBuffer* PSceneWideParameterBuffer::getConstantBuffer(uint32_t index)
{
    State& state = GetState();
    // The same bounds rule as getSlot, checked against the buffer array's own count.
    return index < state.constantBuffers.getCount() ? state.constantBuffers[index] : nullptr;
}

}  // namespace Plinth::PRendering
