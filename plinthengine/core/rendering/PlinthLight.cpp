/*
 * Registers the light and shadow-caster kinds and the reflected members and script-callable
 * methods of PLight, PShadowCaster and its nested PShadowSplit with the type registry. Each kind's
 * GetSemanticDescriptor first runs GetBuiltInKinds, whose function-local statics build the named
 * kinds on the first call only, so the kinds exist once any descriptor has been fetched. Each
 * DeclareMembers registers the class descriptor, declares the members against it, and only then
 * adds it to the namespace. PLight carries colour, cone angles, ranges and intensities changed
 * through its setters. PShadowCaster pairs a caster kind with a comparison sampler, and
 * isCompatible decides which caster kinds suit which light kind.
 */
#include "rendering/PlinthLight.h"

#include <cstring>

#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthContainerDescriptors.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PRendering
{

// ---------------------------------------------------------------------------
// Kinds

void PLightType::GetBuiltInKinds()
{
    // In index order; a kind that a registration refused stays unregistered.
    static PLightType s_point("PointLight", 0);
    static PLightType s_directional("DirectionalLight", 1);
    static PLightType s_ambient("AmbientLight", 2);
    static PLightType s_spot("SpotLight", 3);
}

// Building the kinds before fetching the descriptor means a caller that reaches the kinds only
// through this descriptor sees every built-in kind that registered.
PNamedSemanticDescriptor* PLightType::GetSemanticDescriptor()
{
    GetBuiltInKinds();
    return PNamedSemanticDescriptorForType<PLightType>::getInstance();
}

// Same scheme as the light kinds: the statics are constructed at indices 0 to 3 on the first call,
// and later calls do nothing.
void PShadowCasterType::GetBuiltInKinds()
{
    static PShadowCasterType s_none("NoShadow", 0);
    static PShadowCasterType s_pcf("PCFShadowMap", 1);
    static PShadowCasterType s_cascaded("CascadedShadowMap", 2);
    static PShadowCasterType s_combined("CombinedCascadedShadowMap", 3);
}

PNamedSemanticDescriptor* PShadowCasterType::GetSemanticDescriptor()
{
    GetBuiltInKinds();
    return PNamedSemanticDescriptorForType<PShadowCasterType>::getInstance();
}

// ---------------------------------------------------------------------------
// PLight

PLight::PLight() : m_color(0.5f, 0.5f, 0.5f, 1.0f), m_lightType(PLightType::find("PointLight")) {}

void PLight::setColorRGBA(float red, float green, float blue, float alpha)
{
    m_color = Vector4(red, green, blue, alpha);
}

void PLight::setRange(float inner, float outer)
{
    m_innerRange = inner;
    m_outerRange = outer;
}

// Both angles are halves of the full falloff and penumbra. A positive penumbra widens the outer
// cone past the half falloff, while a zero or negative penumbra narrows the inner cone below it,
// so for finite inputs the inner angle never exceeds the outer. Example: falloff 60 with penumbra
// 20 gives inner 30 and outer 40; penumbra -20 gives inner 20 and outer 30.
void PLight::setConeAnglesFromFalloffAndPenumbra(float falloff, float penumbra)
{
    const float half = falloff * 0.5f;
    const float halfPenumbra = penumbra * 0.5f;
    if (halfPenumbra > 0.0f)
    {
        m_innerConeAngle = half;
        m_outerConeAngle = half + halfPenumbra;
    }
    else
    {
        m_innerConeAngle = half + halfPenumbra;
        m_outerConeAngle = half;
    }
}

// An animated value packs the pair into a Vector4: X is the falloff, Y the penumbra, and Z and W
// are ignored.
void PLight::setConeAnglesFromFalloffAndPenumbraFromAnimation(const Vector4& value)
{
    setConeAnglesFromFalloffAndPenumbra(value.getX(), value.getY());
}

PClassDescriptor* PLight::GetClassDescriptor()
{
    return PRegisterClass<PLight, PClassDescriptorConcrete, PBase>("PLight");
}

void PLight::DeclareMembers()
{
    using L = PLight;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    PLINTH_MEMBER(L, Vector4, m_color);
    PLINTH_POINTER_MEMBER(L, PWorldMatrix, m_localToWorldMatrix);
    PLINTH_POINTER_MEMBER(L, PShadowCaster, m_shadowCaster);
    // m_lightType is declared by hand rather than through a member macro so that it carries the
    // light-kind semantic descriptor, which also builds the kinds. It is flagged as a pointer to a
    // kind.
    static PClassDataMember s_type(descriptor, PLightType::GetSemanticDescriptor(), "m_lightType",
                                   PLINTH_OFFSET_OF(L, m_lightType), PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(L, float, m_innerConeAngle);
    PLINTH_MEMBER(L, float, m_outerConeAngle);
    PLINTH_MEMBER(L, float, m_intensity);
    PLINTH_MEMBER(L, float, m_innerRange);
    PLINTH_MEMBER(L, float, m_outerRange);
    PLINTH_MEMBER(L, float, m_scatteringIntensity);
// Each use defines a static callable member named after the method and a static caller bound to
// &PLight::name, then links the caller to the member. Because both are statics, each method is
// registered once however often DeclareMembers runs.
#define PLINTH_LIGHT_METHOD(name)                                                     \
    static PClassCallableMember s_##name(descriptor, #name, 0, PMEMBER_LIST_METHODS); \
    static PMethodCallerConcrete s_##name##Caller(&PLight::name);                     \
    s_##name.m_caller = &s_##name##Caller
    PLINTH_LIGHT_METHOD(getLocalToWorldMatrix);
    PLINTH_LIGHT_METHOD(setColorRGBA);
    PLINTH_LIGHT_METHOD(setInnerConeAngle);
    PLINTH_LIGHT_METHOD(setOuterConeAngle);
    PLINTH_LIGHT_METHOD(setIntensity);
    PLINTH_LIGHT_METHOD(setScatteringIntensity);
    PLINTH_LIGHT_METHOD(setRange);
    PLINTH_LIGHT_METHOD(setConeAnglesFromFalloffAndPenumbra);
    PLINTH_LIGHT_METHOD(setConeAnglesFromFalloffAndPenumbraFromAnimation);
#undef PLINTH_LIGHT_METHOD
    descriptor->addToNamespace();
}

// ---------------------------------------------------------------------------
// PShadowCaster

PShadowCaster::PShadowCaster() : m_shadowCasterType(PShadowCasterType::find("NoShadow"))
{
    // Linear filtering, clamped to the edge, comparing depths.
    m_shadowMapSampler.m_minFilter = 1;
    m_shadowMapSampler.m_magFilter = 1;
    m_shadowMapSampler.m_wrapS = 2;
    m_shadowMapSampler.m_wrapT = 2;
    m_shadowMapSampler.m_flags |= SAMPLER_STATE_COMPARE;
}

// Compares the kinds by their names. Spot lights accept only PCFShadowMap, and directional lights
// accept CascadedShadowMap or CombinedCascadedShadowMap. Every other light kind, including point
// and ambient, is rejected, NoShadow is rejected for every light, and a null kind on either side
// is rejected.
bool PShadowCaster::isCompatible(const PLightType* lightType, const PShadowCasterType* casterType)
{
    if (lightType == nullptr || casterType == nullptr)
    {
        return false;
    }
    const char* light = lightType->getName();
    const char* caster = casterType->getName();
    if (std::strcmp(light, "SpotLight") == 0)
    {
        return std::strcmp(caster, "PCFShadowMap") == 0;
    }
    if (std::strcmp(light, "DirectionalLight") == 0)
    {
        return std::strcmp(caster, "CascadedShadowMap") == 0 ||
               std::strcmp(caster, "CombinedCascadedShadowMap") == 0;
    }
    return false;
}

PClassDescriptor* PShadowCaster::GetClassDescriptor()
{
    return PRegisterClass<PShadowCaster, PClassDescriptorConcrete, PBase>("PShadowCaster");
}

void PShadowCaster::DeclareMembers()
{
    using S = PShadowCaster;
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // Declared in this order, not in memory order.
    PLINTH_ARRAY_MEMBER(S, PShadowSplit, 16, m_splits, "PArray<PShadowSplit>");
    // The caster kind is declared by hand to attach its semantic descriptor, which also builds the
    // caster kinds, and it is flagged as a pointer.
    static PClassDataMember s_type(descriptor, PShadowCasterType::GetSemanticDescriptor(),
                                   "m_shadowCasterType", PLINTH_OFFSET_OF(S, m_shadowCasterType),
                                   PMEMBER_FLAG_POINTER);
    PLINTH_MEMBER(S, float, m_zbias);
    PLINTH_POINTER_MEMBER(S, PLight, m_light);
    descriptor->addToNamespace();
}

PClassDescriptor* PShadowCaster::PShadowSplit::GetClassDescriptor()
{
    return PRegisterClass<PShadowSplit, PClassDescriptorConcrete, PBase>("PShadowSplit");
}

void PShadowCaster::PShadowSplit::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    // A split declares only its far plane.
    PLINTH_MEMBER(PShadowSplit, float, m_farPlane);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
