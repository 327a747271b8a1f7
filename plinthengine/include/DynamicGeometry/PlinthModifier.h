// The dynamic-geometry module ("DynamicGeometry"): modifiers, the named nodes of
// modifier networks that rebuild a mesh's vertex streams on the processor, held
// in a global registry by exact name; the fourteen built-in skinning and morph
// modifiers; and the module object that declares the module's classes and
// registers the modifiers. Stands on the object model and named semantics.
//
// The registry is used on the main thread only (start-up, asset loading).
#pragma once

#include <cstdint>

#include "PlinthArray.h"
#include "PlinthNamedSemantic.h"
#include "PlinthUtility.h"

namespace Plinth::PGeometry
{
class PRenderDataType;
}

namespace Plinth::PDynamicGeometry
{

struct PModifierSetupContext;

// One stream a modifier consumes or produces. Documentation for the network's
// author; the load-time check of a network compares the element sizes of the
// buffers wired to a modifier with these formats.
struct PModifierStreamFormat
{
    // Null: any stream.
    PGeometry::PRenderDataType* m_renderDataType = nullptr;
    // A PTypeID: 1 two floats, 2 three floats, 3 four floats, 19 four bytes.
    uint32_t m_dataType = 0;
    uint32_t m_reserved = 0;
};

// The PTypeID of four 8-bit values (the skinning kernels' palette indices).
constexpr uint32_t kModifierTypeFourBytes = 19;

// Set-up: with a null destination, the bytes it will write; otherwise writes
// them and returns the same count.
using PModifierSetupFunction = uint32_t (*)(void* destination, PModifierSetupContext* context);
// Set-up with a 16-byte head in front of its data (none of the built-ins).
using PModifierHeaderSetupFunction = uint32_t (*)(void* destination, PModifierSetupContext* context,
                                                  void* head);
// The state record handed to a kernel.
struct PModifierKernelState
{
    // Persistent-state base plus the instance's persistent-state offset.
    uint8_t* m_persistentState;
};
// Processes count (at least 1) packed elements: one address per input and
// per output, in the modifier's order. Keeps nothing between calls.
using PModifierKernelFunction = void (*)(const void* setup, uint32_t count,
                                         const void* const* inputs, void* const* outputs,
                                         const PModifierKernelState* state);

class PModifier : public PNamedSemantic<PModifier>
{
public:
    static constexpr const char* kSemanticName = "PModifier";

    // The format arrays are borrowed (never freed); the three further
    // values are carried for the asset tools and read by nothing.
    PModifier(const char* name, PModifierSetupFunction setup, PModifierKernelFunction kernel,
              uint32_t inputCount, uint32_t outputCount, PModifierStreamFormat* inputs,
              PModifierStreamFormat* outputs, uint32_t first = 0, uint32_t second = 0,
              uint32_t third = 0);
    // Unregisters itself (the base) and frees owned format storage.
    ~PModifier();

    // The type object through which files and scripts name modifiers, built
    // on first use.
    static PNamedSemanticDescriptor* GetSemanticDescriptor();

    PArray<PModifierStreamFormat, 4> m_inputs;
    PArray<PModifierStreamFormat, 4> m_outputs;
    // Takes precedence over m_setupFunction when set.
    PModifierHeaderSetupFunction m_headerSetupFunction = nullptr;
    PModifierSetupFunction m_setupFunction;
    PModifierKernelFunction m_kernelFunction;
    uint32_t m_carried[2];
    int32_t m_index = -1;
};

// The built-in modifiers, in registration order: "Morph22", "Morph32",
// "Morph42", "Morph23", "Morph33", "Morph43", "Morph24", "Morph34", "Morph44",
// "Skin", "SkinLocal", "SkinLocalTangent", "SkinVertex", "SkinVertexLocal".
constexpr uint32_t kBuiltInModifierCount = 14;
// Built on the first call (skinning modifiers first, then the morphs), each a
// function-local static that unregisters itself at exit.
PModifier* const* GetBuiltInModifiers();

class PUtilityDynamicGeometry : public PUtility
{
public:
    // "DynamicGeometry", priority 255.
    PUtilityDynamicGeometry();

    // Registers the "PModifier" type, declares the module's fifteen classes
    // and registers the fourteen modifiers in their order; the first refused
    // registration (PE_INSUFFICIENT_DATA or PE_ALREADY_EXISTS, reported) is returned and the rest
    // stay out.
    PResult initialize() override;
    // Unregisters the fourteen; 0.
    PResult terminate() override;
};

// Builds the module object, a function-local static that joins the module
// list once and leaves it at exit. Later calls return the same object.
PUtilityDynamicGeometry& RegisterDynamicGeometryModule();

}  // namespace Plinth::PDynamicGeometry
