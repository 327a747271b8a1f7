// The LOD module ("LOD"): level-of-detail groups and their levels with a
// per-view state, the metric and blend types a group names, and the module
// object that declares them. The renderer reads a level through a mesh
// instance's m_lodLevel; nothing in the system selects levels, so it always
// sees shader LOD level 0 and a blend weight of 1.0. Main thread only.
#pragma once

#include <cstdint>

#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthNamedSemantic.h"
#include "PlinthSharray.h"
#include "PlinthUtility.h"
#include "Vectormath/Vectormath.h"

namespace Plinth
{
class PClassDescriptor;
class PInstanceList;
}  // namespace Plinth

namespace Plinth::PRendering
{
class PMeshInstance;
}

namespace Plinth::PLOD
{

class PLODGroup;

// How a group measures: "DistanceToNode", "DistanceToBoundBox", "ScreenSize".
class PLODMetricType : public PNamedSemantic<PLODMetricType>
{
public:
    static constexpr const char* kSemanticName = "PLODMetricType";
    explicit PLODMetricType(const char* name) : PNamedSemantic<PLODMetricType>(name) {}
    virtual ~PLODMetricType() = default;
    static PNamedSemanticDescriptor* GetSemanticDescriptor();
};

// How a group blends: "Distance", "Time".
class PLODBlendType : public PNamedSemantic<PLODBlendType>
{
public:
    static constexpr const char* kSemanticName = "PLODBlendType";
    explicit PLODBlendType(const char* name) : PNamedSemantic<PLODBlendType>(name) {}
    virtual ~PLODBlendType() = default;
    static PNamedSemanticDescriptor* GetSemanticDescriptor();
};

struct PLODGroupViewState
{
    uint32_t m_state = 0;
};

struct PLODLevelViewState
{
    // What the renderer's blend readers take as the level's weight.
    float m_blendWeight = 1.0f;
    float m_blendParameter = 0.0f;
    // 4: to be evaluated again.
    uint32_t m_state = 4;
};

// The views groups and levels keep state for: 1 unless set.
uint32_t GetViewCount();
constexpr uint32_t kMaxViewCount = 64;
// Sets the view count for levels and groups loaded from then on: above 1,
// the loader reserves count states behind each object of their lists, which
// their post-load hooks hand out. PE_INVALID_ARGUMENT (reported) outside 1 to kMaxViewCount.
PResult SetViewCount(uint32_t count);

class PLODLevel : public PBase
{
public:
    PLODLevel();

    // For every non-null mesh instance with a bounds record: the bounds'
    // back-link becomes the instance (attached) or null.
    void setMeshInstancesAttached(bool attached);

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    // With more than one view, points each level's states at the list's
    // over-allocation; PE_INSUFFICIENT_INFORMATION (reported) without one.
    static PResult FixInstancesAfterLoading(PInstanceList* list);

    PLODGroup* m_lodGroup = nullptr;
    // Not owned.
    PSharray<PRendering::PMeshInstance*> m_meshInstances;
    float m_minimumThreshold = 0.0f;
    float m_maximumThreshold = 10000.0f;
    PSharray<PLODLevelViewState> m_viewStates;
};

class PLODGroup : public PBase
{
public:
    PLODGroup();

    // Nothing when unchanged; enabling resets the levels' view states,
    // disabling detaches every level's mesh instances from their bounds.
    void setIsEnabled(bool enabled);
    // The world matrix of the first non-null mesh instance of the first level
    // that has one (which may itself be null); null without any.
    PWorldMatrix* getLocalToWorldMatrix() const;
    // Every level's view states get m_state 4.
    void resetViewStates();

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
    static PResult FixInstancesAfterLoading(PInstanceList* list);

    Vectormath::Scalar::Aos::Vector3 m_minBounds;
    Vectormath::Scalar::Aos::Vector3 m_maxBounds;
    PSharray<PLODGroupViewState> m_viewStates;
    float m_blendRange = 1.0f;
    float m_shaderLODLevelDistance = 1000.0f;
    // Not reflected: the shader LOD level the renderer applies.
    uint32_t m_currentShaderLODLevel = 0;
    PLODMetricType* m_lodMetricType;
    PLODBlendType* m_lodBlendType;
    PArray<PLODLevel, 4> m_levels;
    bool m_isEnabled = true;
};

// The registered values: metric types first, then blend types, in
// registration order.
PLODMetricType* GetMetricType(uint32_t index);
PLODBlendType* GetBlendType(uint32_t index);

class PUtilityLOD : public PUtility
{
public:
    // "LOD", priority 255.
    PUtilityLOD();
    // Registers the two type descriptors, declares PLODLevel and PLODGroup
    // and installs the renderer's LOD queries; 0 whatever they report.
    PResult initialize() override;
    // Takes the LOD queries out again; 0.
    PResult terminate() override;
};

// Builds the LOD and occluder class descriptors, the module object and the
// five named values (registered), in that order, each a function-local static.
// Later calls return the same object.
PUtilityLOD& RegisterLODModule();

}  // namespace Plinth::PLOD
