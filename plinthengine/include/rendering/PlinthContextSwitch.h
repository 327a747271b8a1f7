// Context switches: the draw conditions an effect was compiled for (the
// lights of a draw, LOD blending, instancing, the shader LOD level, an
// orthographic camera). For each draw, every switch of an effect appends its
// value, as 32-bit words, to a probe that is looked up in the effect's
// sorted table of compiled combinations. A switch also lists every value it
// can produce for an effect and the compiler defines of each value.
//
// Switches form a dynamic named semantic ("PContextSwitch"): five are built
// in; a name an effect file gives that no switch has makes a switch of one
// word that always evaluates to 1. The registry keeps the total of its
// switches' word counts, which bounds a probe. Main thread only.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthArray.h"
#include "PlinthNamedSemantic.h"
#include "PlinthString.h"

namespace Plinth::PLOD
{
class PLODLevel;
}

namespace Plinth::PRendering
{

class PEffect;
class PMeshInstance;
struct PDrawContext;
struct PMeshSegmentContext;
struct PSceneContext;

// Where a switch writes its words, and where the room ends.
struct PContextSwitchCursor
{
    uint32_t* m_position;
    uint32_t* m_end;

    // count words at the position, the position moved past them; null
    // (nothing moved) when fewer than count words are left.
    uint32_t* take(uint32_t count)
    {
        if (m_position == nullptr || uint64_t(m_end - m_position) < count)
        {
            return nullptr;
        }
        uint32_t* words = m_position;
        m_position += count;
        return words;
    }
};

// Where a switch reads one of its values.
struct PContextSwitchReadCursor
{
    const uint32_t* m_position;
    const uint32_t* m_end;

    const uint32_t* take(uint32_t count)
    {
        if (m_position == nullptr || uint64_t(m_end - m_position) < count)
        {
            return nullptr;
        }
        const uint32_t* words = m_position;
        m_position += count;
        return words;
    }
};

// What the level-of-detail module tells the switches about a LOD level. The
// module installs its answers at start-up; without them every instance is
// at shader LOD level 0 and never blended.
struct PContextSwitchLODQueries
{
    // The current shader LOD level of the level's group.
    uint32_t (*m_shaderLODLevel)(const PLOD::PLODLevel* level) = nullptr;
    // The blend weight of the level in the given view; false when the level
    // has no state for that view.
    bool (*m_blendWeight)(const PLOD::PLODLevel* level, uint32_t view, float* weight) = nullptr;
};

class PContextSwitch : public PNamedSemanticDynamic<PContextSwitch>
{
public:
    static constexpr const char* kSemanticName = "PContextSwitch";

    // Registers the switch when wordCount is not 0 and the name is new, and
    // then adds wordCount to the registry's total; otherwise the switch stays
    // out of the registry with a word count of 0.
    PContextSwitch(const char* name, uint32_t wordCount);
    // Leaves the registry and takes its words off the total.
    virtual ~PContextSwitch();

    // Every value the switch can take for the effect, one array of words
    // each. The base switch: {0} and {1}.
    virtual PResult enumerateValues(const PEffect& effect, PArray<PArray<uint32_t>>& values) const;
    // Writes the switch's value for the draw at the cursor and moves it past
    // the words. The base switch writes its default value, 1. PE_OUT_OF_RANGE (reported)
    // when the words do not fit.
    virtual PResult evaluate(const PEffect& effect, const PMeshInstance* meshInstance,
                             const PSceneContext* sceneContext, PContextSwitchCursor& cursor,
                             PMeshSegmentContext* segmentContext,
                             const PDrawContext* drawContext) const;
    // Reads one value at the cursor and gives its compiler defines. The
    // base switch: nothing for 0 (defines left as they were), else exactly
    // one define "-D<name>=<value>". PE_OUT_OF_RANGE (reported) when the value is cut off.
    virtual PResult getCompileDefines(PContextSwitchReadCursor& cursor, const void* unused,
                                      PArray<PString>& defines) const;

    // Builds a switch created on demand in an item of the free list: one
    // word, marked as created on demand.
    static PContextSwitch* ConstructOnDemand(void* item, const char* name);
    // The five built-in switches, registered on first use in the order
    // NUM_LIGHTS, LOD_BLEND, INSTANCING_ENABLED, SHADER_LOD_LEVEL,
    // ORTHO_CAMERA.
    static void RegisterBuiltInSwitches();
    // "PContextSwitch": names resolve by finding or creating.
    static PNamedSemanticDescriptor* GetSemanticDescriptor();
    // The sum of the word counts of all registered switches.
    static uint32_t GetTotalWordCount() { return s_totalWordCount; }
    // Fills objects with every registered switch, newest first; PE_OUT_OF_MEMORY when the
    // array cannot be sized.
    static PResult listAll(PArray<void*>& objects);

    static void SetLODQueries(const PContextSwitchLODQueries& queries);
    static const PContextSwitchLODQueries& GetLODQueries();

    uint8_t m_unused = 0;
    // Words of the switch's value in a probe; 0 while not registered.
    uint32_t m_wordCount = 0;
    bool m_defaultValue = true;

private:
    static inline uint32_t s_totalWordCount = 0;
};

// The lights of a draw: their number and, per light, a 10-bit code (shadow
// caster type index x 32 + light type index), ascending.
class PContextSwitchLights final : public PContextSwitch
{
public:
    PContextSwitchLights() : PContextSwitch("NUM_LIGHTS", 3) {}

    // The most lights a value holds: the segment context keeps four.
    static constexpr uint32_t kMaxLights = 4;
    // Words of a value of lightCount lights.
    static constexpr uint32_t WordsFor(uint32_t lightCount) { return (10 * lightCount + 35) / 32; }

    PResult enumerateValues(const PEffect& effect, PArray<PArray<uint32_t>>& values) const override;
    PResult evaluate(const PEffect& effect, const PMeshInstance* meshInstance,
                     const PSceneContext* sceneContext, PContextSwitchCursor& cursor,
                     PMeshSegmentContext* segmentContext,
                     const PDrawContext* drawContext) const override;
    PResult getCompileDefines(PContextSwitchReadCursor& cursor, const void* unused,
                              PArray<PString>& defines) const override;
};

// 1 while the instance's LOD level is partly blended in the current view
// (and the scene has a dither noise texture).
class PContextSwitchLODBlend final : public PContextSwitch
{
public:
    PContextSwitchLODBlend() : PContextSwitch("LOD_BLEND", 1) {}
    PResult evaluate(const PEffect& effect, const PMeshInstance* meshInstance,
                     const PSceneContext* sceneContext, PContextSwitchCursor& cursor,
                     PMeshSegmentContext* segmentContext,
                     const PDrawContext* drawContext) const override;
};

// 1 when the draw is instanced.
class PContextSwitchInstancing final : public PContextSwitch
{
public:
    PContextSwitchInstancing() : PContextSwitch("INSTANCING_ENABLED", 1) {}
    PResult evaluate(const PEffect& effect, const PMeshInstance* meshInstance,
                     const PSceneContext* sceneContext, PContextSwitchCursor& cursor,
                     PMeshSegmentContext* segmentContext,
                     const PDrawContext* drawContext) const override;
};

// The shader LOD level, below the effect's number of supported levels.
class PContextSwitchShaderLODLevel final : public PContextSwitch
{
public:
    PContextSwitchShaderLODLevel() : PContextSwitch("SHADER_LOD_LEVEL", 1) {}
    PResult enumerateValues(const PEffect& effect, PArray<PArray<uint32_t>>& values) const override;
    PResult evaluate(const PEffect& effect, const PMeshInstance* meshInstance,
                     const PSceneContext* sceneContext, PContextSwitchCursor& cursor,
                     PMeshSegmentContext* segmentContext,
                     const PDrawContext* drawContext) const override;
};

// 1 when the camera's projection is orthographic.
class PContextSwitchShaderOrthoCamera final : public PContextSwitch
{
public:
    PContextSwitchShaderOrthoCamera() : PContextSwitch("ORTHO_CAMERA", 1) {}
    PResult evaluate(const PEffect& effect, const PMeshInstance* meshInstance,
                     const PSceneContext* sceneContext, PContextSwitchCursor& cursor,
                     PMeshSegmentContext* segmentContext,
                     const PDrawContext* drawContext) const override;
};

}  // namespace Plinth::PRendering

namespace Plinth
{

template <>
struct PClassDescriptorOf<PRendering::PContextSwitch>
{
    static PType* get() { return PRendering::PContextSwitch::GetSemanticDescriptor(); }
};

}  // namespace Plinth
