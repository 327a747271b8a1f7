/*
 * Implements the sampler state's setters and its object-model declaration. Each setter first asks
 * checkChangeable whether the object is still unbound; once it is bound, the setter reports an
 * error and returns PE_SET_ONCE without storing anything. Most setters come from one macro, and
 * setMagFilter is written out because it also range-checks its argument. DeclareMembers registers
 * the class and its two enum types, declares the stored fields, and exposes every setter as a
 * callable method through static caller objects. PSamplerState only registers and publishes its
 * own descriptor, with PSamplerStateGL as its parent.
 */
#include "rendering/PlinthSamplerState.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthError.h"
#include "Scripting/PlinthCaller.h"

namespace Plinth::PRendering
{

namespace
{

// Unit name passed to every error report in this file.
constexpr const char* kUnit = "include\\rendering\\PlinthSamplerState";

}  // namespace

// Returns true while the object is unbound; once it is bound, this reports an error naming the
// calling function and returns false, so the caller refuses the change.
bool PSamplerStateBase::checkChangeable(const char* function) const
{
    if (!isBound())
    {
        return true;
    }
    PLINTH_REPORT_ERROR(kUnit, function,
                        "Sampler states are immutable: state cannot be changed once the object is "
                        "bound for rendering.");
    return false;
}

// Expands to a setter that returns PE_SET_ONCE after binding and otherwise assigns Store to Field;
// #Setter splices the method name into the reported function, e.g. setWrapS gives
// "Plinth::PRendering::PSamplerStateBase::setWrapS".
#define PLINTH_SAMPLER_SETTER(Setter, Argument, Field, Store)                    \
    PResult PSamplerStateBase::Setter(Argument value)                            \
    {                                                                            \
        if (!checkChangeable("Plinth::PRendering::PSamplerStateBase::" #Setter)) \
        {                                                                        \
            return PE_SET_ONCE;                                                  \
        }                                                                        \
        Field = Store;                                                           \
        return PE_NO_ERROR;                                                      \
    }

// Enum arguments are narrowed to uint8_t with no range check, unlike setMagFilter;
// setEnableCompare only sets or clears SAMPLER_STATE_COMPARE and leaves the other bits of m_flags
// as they were.
PLINTH_SAMPLER_SETTER(setMinFilter, PSamplerStateFilterFormatType, m_minFilter, uint8_t(value))
PLINTH_SAMPLER_SETTER(setWrapS, PSamplerStateWrapFormatType, m_wrapS, uint8_t(value))
PLINTH_SAMPLER_SETTER(setWrapT, PSamplerStateWrapFormatType, m_wrapT, uint8_t(value))
PLINTH_SAMPLER_SETTER(setWrapR, PSamplerStateWrapFormatType, m_wrapR, uint8_t(value))
PLINTH_SAMPLER_SETTER(setLodBias, float, m_lodBias, value)
PLINTH_SAMPLER_SETTER(setMaxAnisotropy, float, m_maxAnisotropy, value)
PLINTH_SAMPLER_SETTER(setBorderColor, uint32_t, m_borderColor, value)
PLINTH_SAMPLER_SETTER(setBaseLevel, uint32_t, m_baseLevel, value)
PLINTH_SAMPLER_SETTER(setMaxLevel, uint32_t, m_maxLevel, value)
PLINTH_SAMPLER_SETTER(setEnableCompare, bool, m_flags,
                      value ? (m_flags | SAMPLER_STATE_COMPARE)
                            : (m_flags & ~SAMPLER_STATE_COMPARE))

#undef PLINTH_SAMPLER_SETTER

PResult PSamplerStateBase::setMagFilter(PSamplerStateFilterFormatType filter)
{
    // The bound check comes first, so a bound object returns PE_SET_ONCE even when the filter
    // value is also out of range.
    if (!checkChangeable("Plinth::PRendering::PSamplerStateBase::setMagFilter"))
    {
        return PE_SET_ONCE;
    }
    // Only the values 0 and 1 are accepted; for 2 or more the error is reported,
    // PE_INVALID_ARGUMENT is returned and m_magFilter keeps its old value.
    if (filter > 1)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PSamplerStateBase::setMagFilter",
                            "Invalid sampler state magnification filter type");
        return PE_INVALID_ARGUMENT;
    }
    m_magFilter = uint8_t(filter);
    return PE_NO_ERROR;
}

PType* PSamplerStateBase::GetFilterFormatType()
{
    // A function-local static is created on the first call, and every later call returns the same
    // object, so the registry and the member declarations share one instance.
    static PTypeDefault<unsigned int> s_type(
        "Plinth::PRendering::PSamplerStateBase::PSamplerStateFilterFormatType");
    return &s_type;
}

PType* PSamplerStateBase::GetWrapFormatType()
{
    static PTypeDefault<unsigned int> s_type(
        "Plinth::PRendering::PSamplerStateBase::PSamplerStateWrapFormatType");
    return &s_type;
}

PClassDescriptor* PSamplerStateBase::GetClassDescriptor()
{
    // Parent is PBase, while PSamplerState below names PSamplerStateGL as its parent.
    return PRegisterClass<PSamplerStateBase, PClassDescriptorConcrete, PBase>("PSamplerStateBase");
}

void PSamplerStateBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    // The class descriptor and both enum types are registered before any member is declared.
    registry.registerType(descriptor);
    registry.registerType(GetFilterFormatType());
    registry.registerType(GetWrapFormatType());

    using S = PSamplerStateBase;
    // Every stored field is declared; m_flags appears as a whole uint32_t, and its compare bit has
    // no member of its own.
    PLINTH_MEMBER(S, uint8_t, m_minFilter);
    PLINTH_MEMBER(S, uint8_t, m_magFilter);
    PLINTH_MEMBER(S, uint8_t, m_wrapS);
    PLINTH_MEMBER(S, uint8_t, m_wrapT);
    PLINTH_MEMBER(S, uint8_t, m_wrapR);
    PLINTH_MEMBER(S, float, m_lodBias);
    PLINTH_MEMBER(S, float, m_maxAnisotropy);
    PLINTH_MEMBER(S, uint32_t, m_borderColor);
    PLINTH_MEMBER(S, uint32_t, m_baseLevel);
    PLINTH_MEMBER(S, uint32_t, m_maxLevel);
    PLINTH_MEMBER(S, uint32_t, m_flags);

    // Static storage keeps the callers and the s_methods entries alive after DeclareMembers
    // returns, because their addresses are handed to the descriptor.
    static PMethodCallerConcrete s_setMinFilter(&S::setMinFilter);
    static PMethodCallerConcrete s_setMagFilter(&S::setMagFilter);
    static PMethodCallerConcrete s_setWrapS(&S::setWrapS);
    static PMethodCallerConcrete s_setWrapT(&S::setWrapT);
    static PMethodCallerConcrete s_setWrapR(&S::setWrapR);
    static PMethodCallerConcrete s_setLodBias(&S::setLodBias);
    static PMethodCallerConcrete s_setMaxAnisotropy(&S::setMaxAnisotropy);
    static PMethodCallerConcrete s_setBorderColor(&S::setBorderColor);
    static PMethodCallerConcrete s_setBaseLevel(&S::setBaseLevel);
    static PMethodCallerConcrete s_setMaxLevel(&S::setMaxLevel);
    static PMethodCallerConcrete s_setEnableCompare(&S::setEnableCompare);
    // Declared in this order.
    static PClassCallableMember s_methods[] = {
        {descriptor, "setMinFilter", 0, &s_setMinFilter},
        {descriptor, "setMagFilter", 0, &s_setMagFilter},
        {descriptor, "setWrapS", 0, &s_setWrapS},
        {descriptor, "setWrapT", 0, &s_setWrapT},
        {descriptor, "setWrapR", 0, &s_setWrapR},
        {descriptor, "setLodBias", 0, &s_setLodBias},
        {descriptor, "setMaxAnisotropy", 0, &s_setMaxAnisotropy},
        {descriptor, "setBorderColor", 0, &s_setBorderColor},
        {descriptor, "setBaseLevel", 0, &s_setBaseLevel},
        {descriptor, "setMaxLevel", 0, &s_setMaxLevel},
        {descriptor, "setEnableCompare", 0, &s_setEnableCompare},
    };
    // Every entry goes into the descriptor's method list, apart from the data members declared
    // above.
    for (PClassCallableMember& method : s_methods)
    {
        (void)descriptor->addMemberToList(&method, PMEMBER_LIST_METHODS);
    }
    // The class is published in the namespace only after all of its fields and methods are
    // attached.
    descriptor->addToNamespace();
}

PClassDescriptor* PSamplerState::GetClassDescriptor()
{
    return PRegisterClass<PSamplerState, PClassDescriptorConcrete, PSamplerStateGL>(
        "PSamplerState");
}

void PSamplerState::DeclareMembers()
{
    // Declares no fields or methods of its own: it only registers the descriptor and publishes it.
    PClassDescriptor* descriptor = GetClassDescriptor();
    PTypeRegistry::getInstance().registerType(descriptor);
    descriptor->addToNamespace();
}

}  // namespace Plinth::PRendering
