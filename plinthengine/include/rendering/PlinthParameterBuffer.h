// Parameter buffers: blocks of shader parameter values at the offsets their
// definitions give. PParameterBufferBase carries the value operations;
// PParameterBuffer is a material's block of an effect variant's tweakable
// values, a header class whose values follow its fixed fields in one block.
// Written and read on the main thread; nothing is locked.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "rendering/PlinthShaderCaptureRecords.h"
#include "rendering/PlinthShaderParameterDefinition.h"

namespace Plinth
{
class PCluster;
class PInstanceList;
class PIChildClassVisitor;
class PIChildRelayout;
}  // namespace Plinth

namespace Plinth::PRendering
{

class PEffectVariant;
class PSamplerState;

class PParameterBufferBase : public PBase
{
public:
    // "PParameterBufferBase", abstract, parent PBase; member
    // m_parameterBufferSize.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // Copies the location's size in bytes from value: PE_NULL_POINTER for a null value,
    // PE_OUT_OF_RANGE when the location is not inside the block.
    PResult setParameterData(const PShaderParameterDefinition& definition, const void* value);
    // A 2-D texture parameter (types 17, 66, 217 to 220; PE_INVALID_ARGUMENT otherwise).
    PResult setParameter(const PShaderParameterDefinition& definition,
                         const PShaderParameterCaptureBufferTexture2D* record);
    // A sampler record {71, 0, samplerState, null}; a null sampler state is
    // allowed.
    PResult setParameter(const PShaderParameterDefinition& definition,
                         const PSamplerState* samplerState);
    // The value's address in the block, or null when its location is not
    // inside the block.
    void* getParameterPointer(const PShaderParameterDefinition& definition);

    // At least 4 (past the size word) and ending at or before the block's end.
    bool isLocationValid(const PShaderParameterCaptureBufferLocationSize& location) const;

    // Bytes of the whole block, counted from the object's start.
    uint32_t m_parameterBufferSize = 0;
};

class PParameterBuffer : public PParameterBufferBase
{
public:
    // Refers to the variant's tweakable definitions (not owned) and takes
    // its block size; the value bytes are left as they are.
    explicit PParameterBuffer(PEffectVariant* effectVariant);
    // Lets the definitions go; the values own nothing the descriptor does not
    // destroy first.
    ~PParameterBuffer() = default;
    PParameterBuffer(const PParameterBuffer&) = delete;
    PParameterBuffer& operator=(const PParameterBuffer&) = delete;

    // Over the default object of the PEffectVariant class; false without one.
    static bool ConstructDefault(void* block);

    // "PParameterBuffer", a header class without default constructor,
    // parent PParameterBufferBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    // A new zero-filled buffer of the variant in a list of its own in the
    // cluster; null (reported) when the variant's size cannot hold the fixed
    // fields or memory runs out.
    static PParameterBuffer* Create(PCluster& cluster, PEffectVariant& effectVariant);

    // Sets a value by the name of a tweakable definition: PE_NOT_FOUND (reported) for
    // a name the variant does not define, else as setParameterData.
    PResult setParameterDataByName(const char* name, const void* value);
    PResult setParameterByName(const char* name,
                               const PShaderParameterCaptureBufferTexture2D* record);
    PResult setParameterByName(const char* name, const PSamplerState* samplerState);
    // Null for an unknown name or a location outside the block.
    void* getParameterPointerByName(const char* name);
    const PShaderParameterDefinition* findParameter(const char* name) const;

    // After a load: each buffer keeps its loaded definitions and takes its
    // variant's count, not owned. A buffer without a variant, a count its
    // stored definitions cannot cover, or a value outside its block (or over
    // its fixed fields) is refused with PE_CORRUPT_DATA.
    static PResult FixInstancesAfterLoading(PInstanceList* instanceList);
    // Reports each value inside the block: one capture record for the
    // object kinds 66, 67, 68, 71, 72, 73, 74, else its elements.
    static void VisitChildren(PParameterBuffer* buffer, PIChildClassVisitor* visitor);
    // Lays a buffer loaded from a file of another layout (4-byte pointers:
    // smaller fixed fields and records) out anew, in the reader's steps: its
    // definitions take this program's layout after the fixed fields (as
    // LayoutShaderParameters places them) and the block size rounded up to 16;
    // each value moves there from its file offset, records whole with every
    // element. A variant whose definitions these are takes the block size.
    // PE_CORRUPT_DATA (reported) when the values need more room than the file's could
    // grow to, or when buffers share definitions but not their layout.
    static PResult RelayoutChildren(PParameterBuffer* buffer, PIChildRelayout* relayout);
    // The whole block's size for the loader's check; a buffer without
    // values (size 0) is its fixed fields alone.
    static uint64_t GetObjectSize(const PParameterBuffer* buffer)
    {
        return buffer->m_parameterBufferSize != 0 ? buffer->m_parameterBufferSize
                                                  : sizeof(PParameterBuffer);
    }

    PEffectVariant* m_effectVariant;
    PArray<PShaderParameterDefinition> m_tweakableShaderParameterDefinitions;
};

// Values lie after the fixed fields.
constexpr uint32_t kParameterBufferFixedSize = sizeof(PParameterBuffer);

}  // namespace Plinth::PRendering
