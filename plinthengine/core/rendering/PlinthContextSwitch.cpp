/*
 * Context switches are named per-draw values that select shader variants. Each switch writes its
 * value as words through a cursor in evaluate, lists every value it can take for an effect in
 * enumerateValues, and turns a stored value back into compiler defines in getCompileDefines. The
 * base switch holds one boolean word. Built-ins cover instancing, the shader LOD level,
 * orthographic cameras and LOD blending, plus lights, which pack a count and per-light codes.
 * Registered switches add their word counts to s_totalWordCount, and LOD queries are shared
 * settings put in by SetLODQueries.
 */
#include "rendering/PlinthContextSwitch.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "Camera/PlinthCamera.h"
#include "Geometry/PlinthMeshInstance.h"
#include "PlinthError.h"
#include "PlinthStringBuilder.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthDrawContext.h"
#include "rendering/PlinthEffect.h"
#include "rendering/PlinthPackedBits.h"
#include "rendering/PlinthSceneContext.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "Rendering\\PlinthContextSwitch";

// Bits of a light count and of one light's code in a lights value.
constexpr uint32_t kCountBits = 4;
// A light code holds a type index in its low 5 bits and a shadow caster index in the high 5, so
// code = shadow * 32 + type.
constexpr uint32_t kCodeBits = 10;
constexpr uint32_t kTypeBits = 5;

// A function-local static exists before its first use, whatever order the other statics are built
// in.
PContextSwitchLODQueries& LODQueries()
{
    static PContextSwitchLODQueries s_queries;
    return s_queries;
}

PResult ReportNoRoom(const char* function, const char* name)
{
    PLINTH_REPORT_ERROR(kUnit, function, "No room for the value of context switch '%s'", name);
    return PE_OUT_OF_RANGE;
}

PResult WriteOneWord(const PContextSwitch& contextSwitch, PContextSwitchCursor& cursor,
                     uint32_t value)
{
    // A null result means the cursor has no word left, which is reported with the switch's name.
    uint32_t* word = cursor.take(1);
    if (word == nullptr)
    {
        return ReportNoRoom("Plinth::PRendering::PContextSwitch::evaluate",
                            contextSwitch.getName());
    }
    *word = value;
    return PE_NO_ERROR;
}

// "<prefix><number>=<text>".
PResult SetDefine(PString& define, const char* prefix, int number, const char* text)
{
    // For example, prefix "-DLIGHTTYPE_", number 1 and a type name give "-DLIGHTTYPE_1=<name>".
    PStringBuilder builder(prefix);
    builder.appendInteger(number);
    builder.append("=");
    builder.append(text);
    return define.set(builder.getText());
}

// A packed lights value of the codes, in the order given.
PResult PackLights(const uint32_t* codes, uint32_t count, uint32_t* words)
{
    const uint32_t wordCount = PContextSwitchLights::WordsFor(count);
    // Cleared first so any bits not written below read as zero.
    std::fill(words, words + wordCount, 0u);
    // Layout: the count in bits 0-3, then code k at bit 4 + 10k. For example, two lights use bits
    // 0 to 23.
    PackedBits bits(words, wordCount);
    bool written = bits.write(count, 0, kCountBits);
    for (uint32_t k = 0; k < count; ++k)
    {
        // Once a write fails, the later writes are skipped and the result is PE_OUT_OF_RANGE.
        written = written && bits.write(codes[k], kCountBits + kCodeBits * k, kCodeBits);
    }
    return written ? PE_NO_ERROR : PE_OUT_OF_RANGE;
}

PResult StoreValue(const std::vector<uint32_t>& words, PArray<uint32_t>& value)
{
    const PResult result = value.resize(uint32_t(words.size()));
    if (result == PE_NO_ERROR)
    {
        std::copy(words.begin(), words.end(), value.begin());
    }
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// PContextSwitch

PContextSwitch::PContextSwitch(const char* name, uint32_t wordCount)
    : PNamedSemanticDynamic<PContextSwitch>(name, 0)
{
    // The base registered the switch when it could; a switch without words
    // has no place in a probe.
    bool registered = false;
    for (PContextSwitch* other = GetFirstObject(); other != nullptr; other = GetNextObject(other))
    {
        // Scans the registry for this object to learn whether the base constructor registered it.
        registered = registered || other == this;
    }
    if (registered && wordCount == 0)
    {
        // A switch of zero words is taken out of the registry again.
        UnregisterObject(this);
        registered = false;
    }
    if (registered)
    {
        m_wordCount = wordCount;
        // Only registered switches add to the total, which the destructor subtracts again through
        // m_wordCount.
        s_totalWordCount += wordCount;
    }
}

PContextSwitch::~PContextSwitch()
{
    s_totalWordCount -= m_wordCount;
    m_wordCount = 0;
}

PContextSwitch* PContextSwitch::ConstructOnDemand(void* item, const char* name)
{
    // Built in the caller's memory as a one-word switch and flagged as made on demand.
    PContextSwitch* created = new (item) PContextSwitch(name, 1);
    created->m_createdOnDemand = 1;
    return created;
}

void PContextSwitch::RegisterBuiltInSwitches()
{
    PLINTH_ASSERT_MAIN_THREAD();
    // Function-local statics in registration order; they leave the registry
    // at exit in reverse order.
    static PContextSwitchLights s_lights;
    static PContextSwitchLODBlend s_lodBlend;
    static PContextSwitchInstancing s_instancing;
    static PContextSwitchShaderLODLevel s_shaderLODLevel;
    static PContextSwitchShaderOrthoCamera s_orthoCamera;
}

PNamedSemanticDescriptor* PContextSwitch::GetSemanticDescriptor()
{
    // Makes sure the built-in switches exist before the descriptor is used.
    RegisterBuiltInSwitches();
    return PNamedSemanticDescriptorForDynamicType<PContextSwitch>::getInstance();
}

PResult PContextSwitch::listAll(PArray<void*>& objects)
{
    PLINTH_ASSERT_MAIN_THREAD();
    return GetSemanticDescriptor()->listObjects(objects);
}

void PContextSwitch::SetLODQueries(const PContextSwitchLODQueries& queries)
{
    PLINTH_ASSERT_MAIN_THREAD();
    LODQueries() = queries;
}

const PContextSwitchLODQueries& PContextSwitch::GetLODQueries()
{
    return LODQueries();
}

PResult PContextSwitch::enumerateValues(const PEffect&, PArray<PArray<uint32_t>>& values) const
{
    // The base switch can take only the values 0 and 1, one word each.
    PResult result = values.resize(2);
    for (uint32_t v = 0; v < 2 && result == PE_NO_ERROR; ++v)
    {
        result = StoreValue({v}, values[v]);
    }
    return result;
}

PResult PContextSwitch::evaluate(const PEffect&, const PMeshInstance*, const PSceneContext*,
                                 PContextSwitchCursor& cursor, PMeshSegmentContext*,
                                 const PDrawContext*) const
{
    return WriteOneWord(*this, cursor, m_defaultValue ? 1u : 0u);
}

PResult PContextSwitch::getCompileDefines(PContextSwitchReadCursor& cursor, const void*,
                                          PArray<PString>& defines) const
{
    const uint32_t* word = cursor.take(1);
    if (word == nullptr)
    {
        return ReportNoRoom("Plinth::PRendering::PContextSwitch::getCompileDefines", getName());
    }
    // A value of 0 adds no define. A value of 1 for a switch named FOO gives "-DFOO=1".
    if (*word == 0)
    {
        return PE_NO_ERROR;
    }
    const PResult result = defines.resize(1);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    PStringBuilder text("-D");
    text.append(getName());
    text.append("=");
    text.appendInteger(int(*word));
    return defines[0].set(text.getText());
}

// ---------------------------------------------------------------------------
// One-word switches

PResult PContextSwitchInstancing::evaluate(const PEffect&, const PMeshInstance*,
                                           const PSceneContext*, PContextSwitchCursor& cursor,
                                           PMeshSegmentContext*,
                                           const PDrawContext* drawContext) const
{
    // Instanced only when the draw context names an instance segment.
    const bool instanced = drawContext != nullptr && drawContext->m_instanceSegment != nullptr;
    return WriteOneWord(*this, cursor, instanced ? 1u : 0u);
}

PResult PContextSwitchShaderLODLevel::evaluate(const PEffect& effect,
                                               const PMeshInstance* meshInstance,
                                               const PSceneContext*, PContextSwitchCursor& cursor,
                                               PMeshSegmentContext*, const PDrawContext*) const
{
    const uint32_t levels = effect.m_numSupportedShaderLODLevels;
    uint32_t level = 0;
    const PContextSwitchLODQueries& queries = LODQueries();
    if (meshInstance != nullptr && meshInstance->m_lodLevel != nullptr &&
        queries.m_shaderLODLevel != nullptr)
    {
        level = queries.m_shaderLODLevel(meshInstance->m_lodLevel);
    }
    // The queried level is clamped to the effect's range. With 3 supported levels, a query of 5
    // gives 2, and an effect with no levels always gets 0.
    return WriteOneWord(*this, cursor, levels == 0 ? 0u : std::min(level, levels - 1));
}

PResult PContextSwitchShaderLODLevel::enumerateValues(const PEffect& effect,
                                                      PArray<PArray<uint32_t>>& values) const
{
    const uint32_t levels = effect.m_numSupportedShaderLODLevels;
    // An effect with no LOD levels yields an empty list.
    PResult result = values.resize(levels);
    for (uint32_t v = 0; v < levels && result == PE_NO_ERROR; ++v)
    {
        result = StoreValue({v}, values[v]);
    }
    return result;
}

PResult PContextSwitchShaderOrthoCamera::evaluate(const PEffect&, const PMeshInstance*,
                                                  const PSceneContext*,
                                                  PContextSwitchCursor& cursor,
                                                  PMeshSegmentContext*,
                                                  const PDrawContext* drawContext) const
{
    bool orthographic = false;
    if (drawContext != nullptr && drawContext->m_camera != nullptr)
    {
        // w of the fourth column: 0 for a perspective projection, 1 for an
        // orthographic one. A NaN counts as orthographic.
        const float w = drawContext->m_camera->m_projectionMatrix.getCol3().getW();
        // A w of 0.01 or more counts as orthographic.
        orthographic = !(w < 0.01f);
    }
    return WriteOneWord(*this, cursor, orthographic ? 1u : 0u);
}

PResult PContextSwitchLODBlend::evaluate(const PEffect&, const PMeshInstance* meshInstance,
                                         const PSceneContext* sceneContext,
                                         PContextSwitchCursor& cursor, PMeshSegmentContext*,
                                         const PDrawContext*) const
{
    bool blending = false;
    const PContextSwitchLODQueries& queries = LODQueries();
    float weight = 0.0f;
    // A missing mesh, LOD level, scene, dither texture or query leaves the switch at 0. So does a
    // query that returns false.
    if (meshInstance != nullptr && meshInstance->m_lodLevel != nullptr && sceneContext != nullptr &&
        sceneContext->m_ditherNoiseTexture != nullptr && queries.m_blendWeight != nullptr &&
        queries.m_blendWeight(meshInstance->m_lodLevel, sceneContext->m_currentViewIndex, &weight))
    {
        // A NaN weight counts as blended.
        blending = !(weight == 0.0f) && !(weight == 1.0f);
    }
    return WriteOneWord(*this, cursor, blending ? 1u : 0u);
}

// ---------------------------------------------------------------------------
// Lights

PResult PContextSwitchLights::evaluate(const PEffect& effect, const PMeshInstance*,
                                       const PSceneContext* sceneContext,
                                       PContextSwitchCursor& cursor,
                                       PMeshSegmentContext* segmentContext,
                                       const PDrawContext*) const
{
    // The effect's light limit, capped at what a value and the segment context can hold.
    const uint32_t budget = std::min(effect.m_maxLightCount, kMaxLights);
    // The lights taken and their codes: with a budget of one the first
    // eligible light, else the smallest codes, kept sorted as they come.
    PLight* taken[kMaxLights] = {};
    uint32_t codes[kMaxLights] = {};
    uint32_t takenCount = 0;
    if (sceneContext != nullptr && budget != 0)
    {
        for (PLight* light : sceneContext->m_lights)
        {
            // A light counts only if its type is in the effect's supported mask.
            if (light == nullptr || light->m_lightType == nullptr ||
                (light->m_lightType->m_mask & effect.m_supportedLightMask) == 0)
            {
                continue;
            }
            uint32_t shadow = 0;
            const PShadowCaster* caster = light->m_shadowCaster;
            if (caster != nullptr && caster->m_shadowCasterType != nullptr &&
                (caster->m_shadowCasterType->m_mask & effect.m_supportedShadowCasterMask) != 0)
            {
                shadow = caster->m_shadowCasterType->m_index;
            }
            // A light whose caster is missing or unsupported gets shadow index 0. For example,
            // shadow 2 and type 3 give code 67.
            const uint32_t code = shadow * 32 + light->m_lightType->m_index;
            // With a budget of one, the first eligible light is taken, not the smallest code.
            if (budget == 1)
            {
                taken[0] = light;
                codes[0] = code;
                takenCount = 1;
                break;
            }
            // Insertion into the sorted set of the smallest codes seen.
            uint32_t at = takenCount;
            // The new code goes after every kept code that is not larger, so equal codes keep
            // their arrival order.
            while (at > 0 && codes[at - 1] > code)
            {
                --at;
            }
            // A code larger than every kept code is dropped once the budget is full.
            if (at >= budget)
            {
                continue;
            }
            // Shifts the larger entries up one place, and when full the largest falls off. For
            // example, with a budget of 3, kept codes 2, 5 and 9, and a new code 4, the result is
            // 2, 4, 5.
            const uint32_t last = std::min(takenCount, budget - 1);
            for (uint32_t i = last; i > at; --i)
            {
                codes[i] = codes[i - 1];
                taken[i] = taken[i - 1];
            }
            codes[at] = code;
            taken[at] = light;
            takenCount = std::min(takenCount + 1, budget);
        }
    }
    // Words are written even for zero lights, so the value still carries a count of 0.
    uint32_t* words = cursor.take(WordsFor(takenCount));
    if (words == nullptr)
    {
        return ReportNoRoom("Plinth::PRendering::PContextSwitchLights::evaluate", getName());
    }
    const PResult packed = PackLights(codes, takenCount, words);
    // With no lights the segment context is left untouched.
    if (packed != PE_NO_ERROR || takenCount == 0)
    {
        return packed;
    }
    if (segmentContext != nullptr)
    {
        for (uint32_t k = 0; k < kMaxLights; ++k)
        {
            // Every slot is written, and those past the taken count are cleared.
            segmentContext->m_lights[k] = k < takenCount ? taken[k] : nullptr;
        }
        segmentContext->m_lightCount = takenCount;
    }
    return PE_NO_ERROR;
}

PResult PContextSwitchLights::enumerateValues(const PEffect& effect,
                                              PArray<PArray<uint32_t>>& values) const
{
    std::vector<const PLightType*> types;
    for (const PLightType* type : effect.m_supportedLightTypes)
    {
        if (type != nullptr)
        {
            types.push_back(type);
        }
    }
    // Non-null types ordered by mask, keeping their listed order on ties.
    std::stable_sort(types.begin(), types.end(),
                     [](const PLightType* a, const PLightType* b)
                     { return a->m_mask < b->m_mask; });
    // The leading null stands for "no shadow caster", so every type can appear unshadowed.
    std::vector<const PShadowCasterType*> shadows{nullptr};
    for (const PShadowCasterType* type : effect.m_supportedShadowCasterTypes)
    {
        if (type != nullptr)
        {
            shadows.push_back(type);
        }
    }
    // With no supported type only the zero value is listed.
    const uint32_t maxLights = types.empty() ? 0 : std::min(effect.m_maxLightCount, kMaxLights);

    std::vector<std::vector<uint32_t>> found;
    // For each light count k, every combination of k types and k shadow entries is visited. For
    // example, 2 types and one caster type at k = 2 gives 2^2 × 2^2 = 16 tuples.
    for (uint32_t k = 1; k <= maxLights; ++k)
    {
        std::set<std::vector<uint32_t>> seen;
        // Tuple digits: k type indices then k shadow indices, the last
        // digit the fastest.
        std::vector<size_t> digits(2 * k, 0);
        for (bool done = false; !done;)
        {
            bool valid = true;
            uint32_t codes[kMaxLights] = {};
            for (uint32_t i = 0; i < k && valid; ++i)
            {
                const PLightType* type = types[digits[i]];
                const PShadowCasterType* shadow = shadows[digits[k + i]];
                // A tuple is dropped if any light pairs a type with an incompatible caster.
                valid = shadow == nullptr || PShadowCaster::isCompatible(type, shadow);
                codes[i] = (shadow != nullptr ? shadow->m_index * 32 : 0) + type->m_index;
            }
            if (valid)
            {
                // At most four codes: sorted by insertion.
                for (uint32_t i = 1; i < k; ++i)
                {
                    for (uint32_t j = i; j > 0 && codes[j - 1] > codes[j]; --j)
                    {
                        std::swap(codes[j - 1], codes[j]);
                    }
                }
                std::vector<uint32_t> value(WordsFor(k));
                // Sorting makes the order of lights irrelevant, and the per-k set keeps each
                // packed value once. Values of different k differ in their count bits, so they
                // never repeat.
                if (PackLights(codes, k, value.data()) == PE_NO_ERROR && seen.insert(value).second)
                {
                    found.push_back(value);
                }
            }
            // The next tuple; done after the last.
            for (size_t position = digits.size();;)
            {
                if (position == 0)
                {
                    done = true;
                    break;
                }
                --position;
                const size_t limit = position < k ? types.size() : shadows.size();
                if (++digits[position] < limit)
                {
                    break;
                }
                digits[position] = 0;
            }
        }
    }
    // The no-light value, a count of 0, is always listed last.
    found.push_back({0});

    PResult result = values.resize(uint32_t(found.size()));
    for (uint32_t i = 0; i < found.size() && result == PE_NO_ERROR; ++i)
    {
        result = StoreValue(found[i], values[i]);
    }
    return result;
}

PResult PContextSwitchLights::getCompileDefines(PContextSwitchReadCursor& cursor, const void*,
                                                PArray<PString>& defines) const
{
    const char* function = "Plinth::PRendering::PContextSwitchLights::getCompileDefines";
    if (cursor.m_position == nullptr || cursor.m_position >= cursor.m_end)
    {
        return ReportNoRoom(function, getName());
    }
    // The count is the low 4 bits of the first word, read before taking the words it implies.
    const uint32_t count = *cursor.m_position & ((1u << kCountBits) - 1);
    // A count past what a value can hold is a corrupt value, not a reason to
    // read past it.
    const uint32_t* words = count <= 9 ? cursor.take(WordsFor(count)) : nullptr;
    if (words == nullptr)
    {
        return ReportNoRoom(function, getName());
    }
    const PackedBits bits(const_cast<uint32_t*>(words), WordsFor(count));
    // Room for the count define, one type define per light and one shadow define per shadowed
    // light; it is trimmed at the end.
    PResult result = defines.resize(2 * count + 1);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    uint32_t added = 0;
    PStringBuilder countDefine("-D");
    countDefine.append(getName());
    countDefine.append("=");
    countDefine.appendInteger(int(count));
    result = defines[added++].set(countDefine.getText());
    for (uint32_t k = 0; k < count && result == PE_NO_ERROR; ++k)
    {
        const uint32_t at = kCountBits + kCodeBits * k;
        // The low 5 bits of the code give the light type index.
        const PLightType* type = PLightType::getByIndex(bits.read(at, kTypeBits));
        result = SetDefine(defines[added++], "-DLIGHTTYPE_", int(k),
                           type != nullptr ? type->getName() : nullptr);
        const uint32_t shadowIndex = bits.read(at + kTypeBits, kCodeBits - kTypeBits);
        // Shadow index 0 means no caster, so no shadow define is added.
        if (result == PE_NO_ERROR && shadowIndex != 0)
        {
            const PShadowCasterType* shadow = PShadowCasterType::getByIndex(shadowIndex);
            result = SetDefine(defines[added++], "-DSHADOWTYPE_", int(k),
                               shadow != nullptr ? shadow->getName() : nullptr);
        }
    }
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    // Trims to the defines actually set. For example, two lights with one shadowed are sized for 5
    // and kept at 4.
    return defines.resizeWithPreserve(added);
}

}  // namespace Plinth::PRendering
