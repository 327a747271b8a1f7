/*
 * Defines the LOD module: groups of levels with per-view state arrays, links from levels to mesh
 * instances, and named metric and blend values, all registered with the type registry so files can
 * load them. SetViewCount sizes the block the loader reserves behind each list of levels and
 * groups. Each class's FixInstancesAfterLoading then splits that block into per-object view
 * states. RegisterLODModule builds the class descriptors and registers the named values once. The
 * module's initialize declares the classes, hands the renderer two query functions and gives mesh
 * instances the level class; terminate withdraws the queries and that class.
 */
#include "LOD/PlinthLODGroup.h"

#include <cfloat>

#include "Geometry/PlinthMeshInstance.h"
#include "LOD/PlinthOccluderGeometry.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scene/PlinthSceneClassDescriptor.h"
#include "Scripting/PlinthCaller.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "rendering/PlinthContextSwitch.h"

namespace Plinth::PLOD
{

namespace
{

constexpr const char* kUnit = "LOD\\PlinthLODGroup";
// The views groups and levels keep state for; 1 unless a renderer with more
// views sets it before their files load.
uint32_t g_viewCount = 1;

// The five named values, registered in this order by RegisterLODModule.
struct PNamedValues
{
    PLODMetricType m_distanceToNode{"DistanceToNode"};
    PLODMetricType m_distanceToBoundBox{"DistanceToBoundBox"};
    PLODMetricType m_screenSize{"ScreenSize"};
    PLODBlendType m_distance{"Distance"};
    PLODBlendType m_time{"Time"};
};

// Function-local static, so the values exist as soon as any caller reaches them, whether that is
// RegisterLODModule, the getters or a group constructor.
PNamedValues& NamedValues()
{
    static PNamedValues s_values;
    return s_values;
}

// Points each object's view states at the list's over-allocation, count
// states per object set to value. 7 (reported) without an over-allocation.
template <class Object, class State>
PResult SpreadViewStates(PInstanceList* list, const State& value, const char* function)
{
    // With one view, each object keeps the single inline state its constructor made, so there is
    // nothing to spread.
    const uint32_t views = GetViewCount();
    if (views <= 1)
    {
        return PE_NO_ERROR;
    }
    if (list->m_extraArea == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, function,
                            "Fixing LOD groups to set view count, but no overallocation has been "
                            "performed");
        return PE_INSUFFICIENT_INFORMATION;
    }
    // The block holds m_count times views states back to back; with 3 views, object 0 takes states
    // 0 to 2 and object 1 takes 3 to 5.
    State* states = reinterpret_cast<State*>(list->m_extraArea);
    for (uint32_t i = 0; i < list->m_count; ++i)
    {
        Object* object = static_cast<Object*>(list->getObject(i));
        for (uint32_t v = 0; v < views; ++v)
        {
            states[v] = value;
        }
        // An empty slot still has its states written and skipped over below, so each later object
        // keeps the run that matches its index.
        if (object != nullptr)
        {
            object->m_viewStates.setToExternalArray(states, int32_t(views));
        }
        states += views;
    }
    return PE_NO_ERROR;
}

}  // namespace

uint32_t GetViewCount()
{
    return g_viewCount;
}

PResult SetViewCount(uint32_t count)
{
    // Zero would leave no state even for view 0; the upper bound is kMaxViewCount.
    if (count == 0 || count > kMaxViewCount)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PLOD::SetViewCount",
                            "A view count of %u is outside 1 to %u", count, kMaxViewCount);
        return PE_INVALID_ARGUMENT;
    }
    g_viewCount = count;
    // The loader reserves the states behind each list of levels and groups;
    // one view needs none, as construction places it inline.
    const uint32_t extra = count > 1 ? count : 0;
    // Example: count 4 reserves 4 times sizeof(PLODLevelViewState) behind each level and the same
    // for groups; going back to count 1 sets both sizes to 0.
    PLODLevel::GetClassDescriptor()->setExtraInstanceSize(
        extra * uint32_t(sizeof(PLODLevelViewState)), alignof(PLODLevelViewState));
    PLODGroup::GetClassDescriptor()->setExtraInstanceSize(
        extra * uint32_t(sizeof(PLODGroupViewState)), alignof(PLODGroupViewState));
    return PE_NO_ERROR;
}

PNamedSemanticDescriptor* PLODMetricType::GetSemanticDescriptor()
{
    return PNamedSemanticDescriptorForType<PLODMetricType>::getInstance();
}

PNamedSemanticDescriptor* PLODBlendType::GetSemanticDescriptor()
{
    return PNamedSemanticDescriptorForType<PLODBlendType>::getInstance();
}

// Indices 0 to 2 give DistanceToNode, DistanceToBoundBox and ScreenSize, in the order they are
// registered; any larger index gives nullptr.
PLODMetricType* GetMetricType(uint32_t index)
{
    PNamedValues& values = NamedValues();
    PLODMetricType* types[] = {&values.m_distanceToNode, &values.m_distanceToBoundBox,
                               &values.m_screenSize};
    return index < 3 ? types[index] : nullptr;
}

// Index 0 is Distance and 1 is Time; 2 or more gives nullptr.
PLODBlendType* GetBlendType(uint32_t index)
{
    PNamedValues& values = NamedValues();
    PLODBlendType* types[] = {&values.m_distance, &values.m_time};
    return index < 2 ? types[index] : nullptr;
}

// PLODLevel

PLODLevel::PLODLevel()
{
    // One inline state serves a single view; FixInstancesAfterLoading points the array elsewhere
    // when more views are set.
    m_viewStates.resize(1);
    m_viewStates[0] = PLODLevelViewState();
}

// Sets or clears each bound's back pointer to its mesh instance; instances that are null or have
// no bounds are skipped.
void PLODLevel::setMeshInstancesAttached(bool attached)
{
    for (PRendering::PMeshInstance* instance : m_meshInstances)
    {
        if (instance != nullptr && instance->m_bounds != nullptr)
        {
            instance->m_bounds->m_meshInstance = attached ? instance : nullptr;
        }
    }
}

PResult PLODLevel::FixInstancesAfterLoading(PInstanceList* list)
{
    return SpreadViewStates<PLODLevel>(list, PLODLevelViewState(),
                                       "Plinth::PLOD::PLODLevel::FixInstancesAfterLoading");
}

PClassDescriptor* PLODLevel::GetClassDescriptor()
{
    return PRegisterClass<PLODLevel, PClassDescriptorConcreteFixedAfterLoading, PBase>("PLODLevel",
                                                                                       4);
}

void PLODLevel::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Function-local statics, so the member descriptors are built on the first call only, while
    // the type itself is registered on every call.
    static PClassDataMember s_group(descriptor, PLODGroup::GetClassDescriptor(), "m_lodGroup",
                                    PLINTH_OFFSET_OF(PLODLevel, m_lodGroup), PMEMBER_FLAG_POINTER);
    static PClassDataMemberPlinthSharray<PRendering::PMeshInstance*> s_instances(
        descriptor, "m_meshInstances", PLINTH_OFFSET_OF(PLODLevel, m_meshInstances), 0,
        "PSharray<PMeshInstance *>");
    PLINTH_MEMBER(PLODLevel, float, m_minimumThreshold);
    PLINTH_MEMBER(PLODLevel, float, m_maximumThreshold);
    descriptor->addToNamespace();
}

// PLODGroup

PLODGroup::PLODGroup()
    : m_minBounds(FLT_MAX, FLT_MAX, FLT_MAX),
      m_maxBounds(-FLT_MAX, -FLT_MAX, -FLT_MAX),
      m_lodMetricType(&NamedValues().m_distanceToBoundBox),
      m_lodBlendType(&NamedValues().m_time)
{
    // Bounds start inverted, with min at FLT_MAX and max at -FLT_MAX, so min stays above max until
    // real bounds are set; the defaults point at the shared DistanceToBoundBox and Time values.
    m_viewStates.resize(1);
    m_viewStates[0] = PLODGroupViewState();
}

void PLODGroup::setIsEnabled(bool enabled)
{
    // Repeating the current value does nothing, so enabling twice does not reset the states a
    // second time.
    if (enabled == m_isEnabled)
    {
        return;
    }
    if (enabled)
    {
        // Enabling restarts every view of every level from the same state instead of keeping
        // whatever was left when the group was disabled.
        resetViewStates();
    }
    else
    {
        for (PLODLevel& level : m_levels)
        {
            // Disabling clears each level's links from bounds to instances; enabling does not
            // restore them here.
            level.setMeshInstancesAttached(false);
        }
    }
    m_isEnabled = enabled;
}

PWorldMatrix* PLODGroup::getLocalToWorldMatrix() const
{
    // Returns the matrix of the first non-null mesh instance, scanning from level 0; gives nullptr
    // when every level is empty or holds only null instances.
    for (uint32_t l = 0; l < m_levels.getCount(); ++l)
    {
        for (PRendering::PMeshInstance* instance : m_levels.getElements()[l].m_meshInstances)
        {
            if (instance != nullptr)
            {
                return instance->m_localToWorldMatrix;
            }
        }
    }
    return nullptr;
}

void PLODGroup::resetViewStates()
{
    for (PLODLevel& level : m_levels)
    {
        for (PLODLevelViewState& state : level.m_viewStates)
        {
            // Every view's state gets the same value, not just view 0.
            state.m_state = 4;
        }
    }
}

PResult PLODGroup::FixInstancesAfterLoading(PInstanceList* list)
{
    return SpreadViewStates<PLODGroup>(list, PLODGroupViewState(),
                                       "Plinth::PLOD::PLODGroup::FixInstancesAfterLoading");
}

PClassDescriptor* PLODGroup::GetClassDescriptor()
{
    return PRegisterClass<PLODGroup, PClassDescriptorConcreteFixedAfterLoading, PBase>("PLODGroup",
                                                                                       4);
}

void PLODGroup::DeclareMembers()
{
    using Vector3 = Vectormath::Scalar::Aos::Vector3;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_ARRAY_MEMBER(PLODGroup, PLODLevel, 4, m_levels, "PArray<PLODLevel>");
    PLINTH_MEMBER(PLODGroup, Vector3, m_minBounds);
    PLINTH_MEMBER(PLODGroup, Vector3, m_maxBounds);
    PLINTH_MEMBER(PLODGroup, float, m_blendRange);
    PLINTH_MEMBER(PLODGroup, float, m_shaderLODLevelDistance);
    // The metric and blend members point at the named values and are described by semantic
    // descriptors rather than a class descriptor.
    static PClassDataMember s_metric(
        descriptor, PLODMetricType::GetSemanticDescriptor(), "m_lodMetricType",
        PLINTH_OFFSET_OF(PLODGroup, m_lodMetricType), PMEMBER_FLAG_POINTER);
    static PClassDataMember s_blend(descriptor, PLODBlendType::GetSemanticDescriptor(),
                                    "m_lodBlendType", PLINTH_OFFSET_OF(PLODGroup, m_lodBlendType),
                                    PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(PLODGroup, bool, m_isEnabled);
// Each use builds a static callable member and a caller for one PLODGroup method and links them,
// so the method can be called by name through the descriptor.
#define PLINTH_LOD_GROUP_METHOD(name)                                                 \
    static PClassCallableMember s_##name(descriptor, #name, 0, PMEMBER_LIST_METHODS); \
    static PMethodCallerConcrete s_##name##Caller(&PLODGroup::name);                  \
    s_##name.m_caller = &s_##name##Caller
    PLINTH_LOD_GROUP_METHOD(setIsEnabled);
    PLINTH_LOD_GROUP_METHOD(getLocalToWorldMatrix);
#undef PLINTH_LOD_GROUP_METHOD
    descriptor->addToNamespace();
}

// PUtilityLOD

PUtilityLOD::PUtilityLOD() : PUtility("LOD") {}

namespace
{

uint32_t CurrentShaderLODLevel(const PLODLevel* level)
{
    // A level with no group reports shader level 0.
    return level->m_lodGroup != nullptr ? level->m_lodGroup->m_currentShaderLODLevel : 0;
}

bool BlendWeightInView(const PLODLevel* level, uint32_t view, float* weight)
{
    // A view past this level's states, such as view 2 while only the inline state exists, returns
    // false and leaves weight untouched.
    if (view >= level->m_viewStates.getCount())
    {
        return false;
    }
    *weight = level->m_viewStates[view].m_blendWeight;
    return true;
}

}  // namespace

PResult PUtilityLOD::initialize()
{
    // The renderer's LOD context switches read levels through these.
    PRendering::PContextSwitch::SetLODQueries({&CurrentShaderLODLevel, &BlendWeightInView});
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    // The semantic types are registered before the classes whose members use them are declared.
    registry.registerType(PLODMetricType::GetSemanticDescriptor());
    registry.registerType(PLODBlendType::GetSemanticDescriptor());
    PLODLevel::GetClassDescriptor()->declare();
    PLODGroup::GetClassDescriptor()->declare();
    // Mesh instances point to their level; files name that member's class
    // and pointer fixups are checked against it.
    PRendering::PMeshInstance::SetLODLevelClass(PLODLevel::GetClassDescriptor());
    // The occluder classes have no module of their own; files find them by
    // name once declared.
    POccluderGeometry::DeclareOccluderGeometryClasses();
    return PE_NO_ERROR;
}

PResult PUtilityLOD::terminate()
{
    // Withdraws what initialize installed; the registered types and declared classes stay in
    // place.
    PRendering::PContextSwitch::SetLODQueries({});
    PRendering::PMeshInstance::SetLODLevelClass(nullptr);
    return PE_NO_ERROR;
}

PUtilityLOD& RegisterLODModule()
{
    // The descriptors come first, as their class indices say.
    PLODLevel::GetClassDescriptor();
    PLODGroup::GetClassDescriptor();
    POccluderGeometry::POccluderGeometryInstance::GetClassDescriptor();
    POccluderGeometry::POccluderGeometryObject::GetClassDescriptor();
    // Function-local statics: each call returns the same module, and the named values are
    // registered only once however often this is called.
    static PUtilityLOD s_module;
    static const bool s_registered = []
    {
        PNamedValues& values = NamedValues();
        PNamedSemantic<PLODMetricType>::RegisterObject(&values.m_distanceToNode);
        PNamedSemantic<PLODMetricType>::RegisterObject(&values.m_distanceToBoundBox);
        PNamedSemantic<PLODMetricType>::RegisterObject(&values.m_screenSize);
        PNamedSemantic<PLODBlendType>::RegisterObject(&values.m_distance);
        PNamedSemantic<PLODBlendType>::RegisterObject(&values.m_time);
        return true;
    }();
    (void)s_registered;
    return s_module;
}

}  // namespace Plinth::PLOD
