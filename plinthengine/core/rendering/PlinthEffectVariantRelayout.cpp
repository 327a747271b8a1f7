// Effect variants from a file whose records hold pointers of another width
// (a file written with 4-byte pointers): the offsets of their parameter
// definitions, of their shaders' per-draw values and stream bindings, and
// the passes' location tables that name those offsets, are made this
// program's. Definitions take the layout LayoutShaderParameters gives them
// (as parameter buffers of such files do); a per-draw block holds the
// shader's definitions after its size word, then its stream bindings.
#include "ObjectModel/PlinthInstanceList.h"
#include "PlinthAlign.h"
#include "PlinthError.h"
#include "Serialization/PlinthChildClassVisitor.h"
#include "rendering/Internal/PlinthParameterLayoutPlan.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthParameterBuffer.h"
#include "rendering/PlinthShaderCaptureRecords.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "Rendering\\PlinthEffectVariant";
constexpr const char* kFunction = "Plinth::PRendering::PEffectVariant::RelayoutObjects";
// A node or per-draw block starts with its size word.
constexpr uint32_t kSizeWordBytes = 4;

// Where each value of one block goes: its old offset, its new one.
struct OffsetMove
{
    uint16_t m_from;
    uint16_t m_to;
};

class OffsetMap
{
public:
    PResult add(uint16_t from, uint16_t to) { return m_moves.add(OffsetMove{from, to}); }
    bool find(uint16_t from, uint16_t& to) const
    {
        for (const OffsetMove& move : m_moves)
        {
            if (move.m_from == from)
            {
                to = move.m_to;
                return true;
            }
        }
        return false;
    }

private:
    PArray<OffsetMove, 8> m_moves;
};

uint32_t CountOf(const PArray<PShaderParameterDefinition>& definitions)
{
    return definitions.getElements() != nullptr ? definitions.getCount() : 0;
}

// The definitions laid out anew from start, on copies without names; their
// end in total and, when map is given, each old offset with its new one.
PResult Plan(const PArray<PShaderParameterDefinition>& definitions, uint32_t start,
             PArray<PShaderParameterDefinition>& plan, uint32_t& total, OffsetMap* map)
{
    const uint32_t count = CountOf(definitions);
    PResult result = PInternal::PlanParameterLayout(definitions, start, plan, total);
    if (result != PE_NO_ERROR)
    {
        return result == PE_OUT_OF_MEMORY ? result : PE_CORRUPT_DATA;
    }
    for (uint32_t i = 0; map != nullptr && i < count; ++i)
    {
        if ((result = map->add(definitions[i].m_bufferLoc.m_offset,
                               plan[i].m_bufferLoc.m_offset)) != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

void Apply(PArray<PShaderParameterDefinition>& definitions,
           const PArray<PShaderParameterDefinition>& plan)
{
    for (uint32_t i = 0; i < plan.getCount(); ++i)
    {
        definitions[i].m_bufferLoc = plan[i].m_bufferLoc;
    }
}

// A block size that its 16-bit field can hold, or a report.
PResult CheckBlockSize(uint32_t size, const char* block)
{
    if (size > UINT16_MAX)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "The %s values of an effect variant take %u bytes laid out for this "
                            "program, more than a block can hold",
                            block, size);
        return PE_CORRUPT_DATA;
    }
    return PE_NO_ERROR;
}

// One shader's per-draw block laid out anew: its definitions, then each
// stream binding at its record's alignment.
struct ShaderPlan
{
    PArray<PShaderParameterDefinition> m_definitions;
    OffsetMap m_values;
    OffsetMap m_streams;
    uint32_t m_blockSize = 0;
};

PResult PlanShader(const PShader& shader, ShaderPlan& plan)
{
    uint32_t total = 0;
    PResult result = Plan(shader.m_parameterDefinitionsForPasses, kSizeWordBytes,
                          plan.m_definitions, total, &plan.m_values);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    const PArray<PShaderStreamDefinition>& streams = shader.m_streamDefinitionsForPasses;
    const uint32_t streamCount = streams.getElements() != nullptr ? streams.getCount() : 0;
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        total = AlignUp<uint32_t>(total, uint32_t(alignof(PShaderParameterCaptureBufferStream)));
        if (total > UINT16_MAX || (result = plan.m_streams.add(streams[i].m_bufferLoc.m_offset,
                                                               uint16_t(total))) != PE_NO_ERROR)
        {
            return result != PE_NO_ERROR ? result : CheckBlockSize(total, "per-draw");
        }
        total += uint32_t(sizeof(PShaderParameterCaptureBufferStream));
    }
    const bool empty = plan.m_definitions.getCount() == 0 && streamCount == 0;
    plan.m_blockSize = empty ? shader.m_parameterBufferSize : AlignUp<uint32_t>(total, 16);
    return empty ? PE_NO_ERROR : CheckBlockSize(plan.m_blockSize, "per-draw");
}

void ApplyShader(PShader& shader, const ShaderPlan& plan)
{
    Apply(shader.m_parameterDefinitionsForPasses, plan.m_definitions);
    PArray<PShaderStreamDefinition>& streams = shader.m_streamDefinitionsForPasses;
    const uint32_t streamCount = streams.getElements() != nullptr ? streams.getCount() : 0;
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        PShaderParameterCaptureBufferLocationSize& place = streams[i].m_bufferLoc;
        uint16_t to = 0;
        plan.m_streams.find(place.m_offset, to);
        place.m_offset = to;
        place.m_size = uint16_t((place.m_size & ~kParameterSizeMask) |
                                sizeof(PShaderParameterCaptureBufferStream));
    }
    shader.m_parameterBufferSize = plan.m_blockSize;
}

PResult ReportUnknownOffset(uint32_t offset, const char* table)
{
    PLINTH_REPORT_ERROR(kUnit, kFunction,
                        "A shader pass reads %s at byte %u of a block where no value of its "
                        "effect variant lies",
                        table, offset);
    return PE_CORRUPT_DATA;
}

// Every entry of the table's runs takes the new offset of its value; the
// scene-wide run keeps the engine's own layout. A run outside the table
// binds nothing and is left; an entry in two runs is refused.
PResult RemapTable(PShaderPassParameterLocationTypes& table, const OffsetMap* const maps[4],
                   PArray<uint8_t, 16>& done)
{
    PArray<PShaderParameterCaptureBufferLocationType, 2>& entries = table.m_parameterLocations;
    const uint32_t count = entries.getElements() != nullptr ? entries.getCount() : 0;
    PResult result = done.resize(count);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    for (uint8_t& entry : done)
    {
        entry = 0;
    }
    for (uint32_t t = 0; t < PARAMETER_LOCATION_TYPE_COUNT; ++t)
    {
        const uint32_t start = table.m_parameterStart[t];
        const uint32_t runCount = table.m_parameterCount[t];
        if (maps[t] == nullptr || start + runCount > count)
        {
            continue;
        }
        for (uint32_t i = start; i < start + runCount; ++i)
        {
            uint16_t to = 0;
            if (done[i] != 0)
            {
                PLINTH_REPORT_ERROR(kUnit, kFunction,
                                    "Location entry %u of a shader pass lies in two runs", i);
                return PE_CORRUPT_DATA;
            }
            if (!maps[t]->find(entries[i].m_offset, to))
            {
                return ReportUnknownOffset(entries[i].m_offset, "a parameter");
            }
            done[i] = 1;
            entries[i].m_offset = to;
        }
    }
    return PE_NO_ERROR;
}

PResult RemapPass(PShaderPass& pass, const OffsetMap& tweakable, const OffsetMap& untweakable,
                  const ShaderPlan& shader, PArray<uint8_t, 16>& done)
{
    const OffsetMap* const maps[PARAMETER_LOCATION_TYPE_COUNT] = {nullptr, &tweakable, &untweakable,
                                                                  &shader.m_values};
    PResult result = PE_NO_ERROR;
    for (PShaderPassParameterLocationTypes* table :
         {&pass.m_vertexParameterLocation, &pass.m_fragmentParameterLocation,
          &pass.m_vertexTexParameterLocation, &pass.m_fragmentTexParameterLocation})
    {
        if ((result = RemapTable(*table, maps, done)) != PE_NO_ERROR)
        {
            return result;
        }
    }
    PArray<PShaderParameterCaptureBufferLocation, 2>& streams = pass.m_streamLocations;
    const uint32_t streamCount = streams.getElements() != nullptr ? streams.getCount() : 0;
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        uint16_t to = 0;
        if (!shader.m_streams.find(streams[i].m_offset, to))
        {
            return ReportUnknownOffset(streams[i].m_offset, "a vertex stream");
        }
        streams[i].m_offset = to;
    }
    return PE_NO_ERROR;
}

// The node block and every shader's per-draw block laid out anew, and the
// passes' tables remapped to them and to the new places of the tweakable
// values. A pass met twice (shared by shaders) is refused: its table would
// be remapped twice.
PResult MoveVariant(PEffectVariant& variant, PArray<const void*>& passesSeen)
{
    PArray<PShaderParameterDefinition> tweakablePlan;
    PArray<PShaderParameterDefinition> untweakablePlan;
    OffsetMap tweakable;
    OffsetMap untweakable;
    uint32_t tweakableEnd = 0;
    uint32_t untweakableEnd = 0;
    PResult result = Plan(variant.m_tweakableShaderParameterDefinitions, kParameterBufferFixedSize,
                          tweakablePlan, tweakableEnd, &tweakable);
    if (result == PE_NO_ERROR)
    {
        result = Plan(variant.m_untweakableShaderParameterDefinitions, kSizeWordBytes,
                      untweakablePlan, untweakableEnd, &untweakable);
    }
    const uint32_t untweakableSize = untweakablePlan.getCount() == 0
                                         ? variant.m_untweakableParameterBufferSize
                                         : AlignUp<uint32_t>(untweakableEnd, 16);
    if (result == PE_NO_ERROR)
    {
        result = CheckBlockSize(untweakableSize, "untweakable");
    }
    PArray<uint8_t, 16> done;
    PArray<PSceneRenderPass>& scenePasses = variant.m_sceneRenderPasses;
    const uint32_t scenePassCount =
        scenePasses.getElements() != nullptr ? scenePasses.getCount() : 0;
    for (uint32_t p = 0; p < scenePassCount && result == PE_NO_ERROR; ++p)
    {
        PArray<PShader>& shaders = scenePasses[p].m_shaders;
        const uint32_t shaderCount = shaders.getElements() != nullptr ? shaders.getCount() : 0;
        for (uint32_t s = 0; s < shaderCount && result == PE_NO_ERROR; ++s)
        {
            PShader& shader = shaders[s];
            ShaderPlan plan;
            if ((result = PlanShader(shader, plan)) != PE_NO_ERROR)
            {
                break;
            }
            const uint32_t passCount =
                shader.m_passes.getElements() != nullptr ? shader.m_passes.getCount() : 0;
            for (uint32_t k = 0; k < passCount && result == PE_NO_ERROR; ++k)
            {
                PShaderPass* pass = &shader.m_passes[k];
                for (const void* seen : passesSeen)
                {
                    if (seen == pass)
                    {
                        PLINTH_REPORT_ERROR(kUnit, kFunction,
                                            "A shader pass is shared by two shaders of effect "
                                            "variants");
                        return PE_CORRUPT_DATA;
                    }
                }
                if ((result = passesSeen.add(pass)) == PE_NO_ERROR)
                {
                    result = RemapPass(*pass, tweakable, untweakable, plan, done);
                }
            }
            if (result == PE_NO_ERROR)
            {
                ApplyShader(shader, plan);
            }
        }
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    Apply(variant.m_untweakableShaderParameterDefinitions, untweakablePlan);
    variant.m_untweakableParameterBufferSize = uint16_t(untweakableSize);
    return PE_NO_ERROR;
}

// The tweakable definitions take their new places once parameter buffers
// that share them have moved their values (the same layout is written).
PResult CommitVariant(PEffectVariant& variant)
{
    PArray<PShaderParameterDefinition> plan;
    uint32_t end = 0;
    PResult result = Plan(variant.m_tweakableShaderParameterDefinitions, kParameterBufferFixedSize,
                          plan, end, nullptr);
    const uint32_t size = plan.getCount() == 0 && variant.m_tweakableParameterBufferSize == 0
                              ? 0
                              : AlignUp<uint32_t>(end, 16);
    if (result == PE_NO_ERROR && (result = CheckBlockSize(size, "tweakable")) == PE_NO_ERROR)
    {
        Apply(variant.m_tweakableShaderParameterDefinitions, plan);
        variant.m_tweakableParameterBufferSize = uint16_t(size);
    }
    return result;
}

}  // namespace

PResult PEffectVariant::RelayoutObjects(PInstanceList* instanceList, PChildRelayoutStep step)
{
    if (instanceList == nullptr || instanceList->m_objects == nullptr)
    {
        return PE_NO_ERROR;
    }
    PClassDescriptor* descriptor = instanceList->m_classDescriptor;
    PArray<const void*> passesSeen;
    for (uint32_t i = 0; i < instanceList->m_count; ++i)
    {
        auto* variant =
            static_cast<PEffectVariant*>(descriptor->getBaseInBlock(instanceList->getSlot(i)));
        const PResult result = step == PChildRelayoutStep::MOVE ? MoveVariant(*variant, passesSeen)
                               : step == PChildRelayoutStep::COMMIT ? CommitVariant(*variant)
                                                                    : PE_NO_ERROR;
        if (result != PE_NO_ERROR)
        {
            return result;
        }
    }
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
