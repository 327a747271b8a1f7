// Lights and shadow casters: reflected objects that asset files and scripts
// create and that lit effects read when draws are recorded. Their kinds are
// named objects, PLightType ("PointLight", "DirectionalLight",
// "AmbientLight", "SpotLight") and PShadowCasterType ("NoShadow",
// "PCFShadowMap", "CascadedShadowMap", "CombinedCascadedShadowMap"), each in
// a registry with exact name look-up and a table of 32 indices; an effect's
// supported kinds are masks of their bits. All of it is main-thread state.
#pragma once

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "ObjectModel/PlinthClassDescriptor.h"
#include "PlinthArray.h"
#include "PlinthNamedSemantic.h"
#include "Vectormath/Vectormath.h"
#include "rendering/PlinthSamplerState.h"

namespace Plinth
{
class PClassDescriptor;
class PWorldMatrix;
}  // namespace Plinth

namespace Plinth::PRendering
{

class PRenderTarget;
class PShadowCaster;

// Kinds have at most this many indices (one bit of a 32-bit mask each).
constexpr uint32_t kRenderKindIndexCount = 32;

// A kind with a bit and an index: registered only when its index is free
// and its name is new; then its mask is 1 << index. T names its registry.
template <class T>
class PIndexedKind : public PNamedSemantic<T>
{
public:
    PIndexedKind(const char* name, uint32_t index) : PNamedSemantic<T>(name)
    {
        if (index >= kRenderKindIndexCount || Table()[index] != nullptr ||
            PNamedSemantic<T>::RegisterBase(this) != PE_NO_ERROR)
        {
            return;
        }
        m_mask = 1u << index;
        m_index = index;
        Table()[index] = this;
    }
    virtual ~PIndexedKind()
    {
        if (m_mask != 0)
        {
            Table()[m_index] = nullptr;
        }
    }

    // The registered kind of that index; null past 31 or for a free index.
    static T* getByIndex(uint32_t index)
    {
        T::GetBuiltInKinds();
        return index < kRenderKindIndexCount ? static_cast<T*>(Table()[index]) : nullptr;
    }
    // Exact, case-sensitive look-up; null for none.
    static T* find(const char* name)
    {
        T::GetBuiltInKinds();
        return PNamedSemantic<T>::FindObject(name);
    }

    // 1 << index while registered, 0 otherwise.
    uint32_t m_mask = 0;
    uint32_t m_index = 0;

private:
    // Entries are set while the kind is still being built, so they point to
    // this part rather than to the kind.
    static PIndexedKind** Table()
    {
        static PIndexedKind* s_table[kRenderKindIndexCount] = {};
        return s_table;
    }
};

class PLightType : public PIndexedKind<PLightType>
{
public:
    static constexpr const char* kSemanticName = "PLightType";
    using PIndexedKind<PLightType>::PIndexedKind;

    // The four built-in kinds, registered on first use in the order point,
    // directional, ambient, spot (indices 0 to 3).
    static void GetBuiltInKinds();
    // "PLightType", exact look-up.
    static PNamedSemanticDescriptor* GetSemanticDescriptor();
};

class PShadowCasterType : public PIndexedKind<PShadowCasterType>
{
public:
    static constexpr const char* kSemanticName = "PShadowCasterType";
    using PIndexedKind<PShadowCasterType>::PIndexedKind;

    // "NoShadow", "PCFShadowMap", "CascadedShadowMap",
    // "CombinedCascadedShadowMap" with indices 0 to 3, on first use.
    static void GetBuiltInKinds();
    // "PShadowCasterType", exact look-up.
    static PNamedSemanticDescriptor* GetSemanticDescriptor();
};

class PLight : public PBase
{
public:
    using Vector4 = Vectormath::Scalar::Aos::Vector4;

    // A grey point light of intensity 1 and unlimited outer range.
    PLight();

    // Script methods; numbers arrive as doubles and are kept as floats.
    PWorldMatrix* getLocalToWorldMatrix() const { return m_localToWorldMatrix; }
    void setColorRGBA(float red, float green, float blue, float alpha);
    void setInnerConeAngle(float angle) { m_innerConeAngle = angle; }
    void setOuterConeAngle(float angle) { m_outerConeAngle = angle; }
    void setIntensity(float intensity) { m_intensity = intensity; }
    void setScatteringIntensity(float intensity) { m_scatteringIntensity = intensity; }
    void setRange(float inner, float outer);
    // Half of each angle: the falloff's half is the inner cone and the sum
    // the outer one, or the other way round for a negative penumbra.
    void setConeAnglesFromFalloffAndPenumbra(float falloff, float penumbra);
    // The same from an animated channel: falloff in x, penumbra in y.
    void setConeAnglesFromFalloffAndPenumbraFromAnimation(const Vector4& value);

    // "PLight", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    Vector4 m_color;
    PWorldMatrix* m_localToWorldMatrix = nullptr;
    PShadowCaster* m_shadowCaster = nullptr;
    PLightType* m_lightType;
    // Cone half-angles in radians.
    float m_innerConeAngle = 0.0f;
    float m_outerConeAngle = 0.3926991f;
    float m_intensity = 1.0f;
    float m_innerRange = 0.0f;
    float m_outerRange = 3.4028235e38f;
    float m_scatteringIntensity = 0.0f;
};

class PShadowCaster : public PBase
{
public:
    // One split of a caster's shadow map.
    class PShadowSplit : public PBase
    {
    public:
        using Matrix4 = Vectormath::Scalar::Aos::Matrix4;

        // "PShadowSplit", concrete, parent PBase; m_farPlane is its one
        // reflected member.
        static PClassDescriptor* GetClassDescriptor();
        static void DeclareMembers();

        Matrix4 m_matrices[3] = {Matrix4::identity(), Matrix4::identity(), Matrix4::identity()};
        // The split's shadow map; not owned.
        PRenderTarget* m_shadowMap = nullptr;
        float m_farPlane = 10.0f;
        float m_nearPlane = 0.0f;
        float m_depthRange = 10.0f;
        uint8_t m_reserved[16] = {};
    };

    // No light, "NoShadow", no splits, a depth bias of 1e-5 and a comparing
    // linear sampler clamped to the edge.
    PShadowCaster();

    // Whether a light of the one kind can cast shadows of the other: spot
    // lights PCF maps, directional lights both cascaded kinds.
    static bool isCompatible(const PLightType* lightType, const PShadowCasterType* casterType);

    // "PShadowCaster", concrete, parent PBase.
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

    PLight* m_light = nullptr;
    PShadowCasterType* m_shadowCasterType;
    PArray<PShadowSplit, 16> m_splits;
    // Working data of the shadow pass; not reflected.
    uint8_t m_workingData[48];
    float m_zbias = 1e-5f;
    PSamplerState m_shadowMapSampler;
};

}  // namespace Plinth::PRendering

namespace Plinth
{

template <>
struct PClassDescriptorOf<PRendering::PLightType>
{
    static PType* get() { return PRendering::PLightType::GetSemanticDescriptor(); }
};

template <>
struct PClassDescriptorOf<PRendering::PShadowCasterType>
{
    static PType* get() { return PRendering::PShadowCasterType::GetSemanticDescriptor(); }
};

}  // namespace Plinth
