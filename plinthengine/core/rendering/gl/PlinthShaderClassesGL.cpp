// The reflected shader classes of the GL platform: Cg bindings and their
// records, program definitions and sources, programs, passes and pass state.
#include <type_traits>

#include "ObjectModel/PlinthClassDescriptor.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthDeclareMembers.h"
#include "ObjectModel/PlinthInstanceList.h"
#include "ObjectModel/PlinthTypeRegistry.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "rendering/gl/PlinthShaderPassGL.h"

namespace Plinth::PRendering
{

namespace
{

// Adds the descriptor to the type registry. Each DeclareMembers in this file calls this first and
// calls addToNamespace last, with its member declarations in between.
void Register(PClassDescriptor* descriptor)
{
    PTypeRegistry::getInstance().registerType(descriptor);
}

}  // namespace

// Classes without members of their own.
#define PLINTH_EMPTY_CLASS(Class, Family, Parent, name)      \
    PClassDescriptor* Class::GetClassDescriptor()            \
    {                                                        \
        return PRegisterClass<Class, Family, Parent>(name);  \
    }                                                        \
    void Class::DeclareMembers()                             \
    {                                                        \
        PClassDescriptor* descriptor = GetClassDescriptor(); \
        Register(descriptor);                                \
        descriptor->addToNamespace();                        \
    }

// Cg bindings.

PClassDescriptor* PCgParameterGL::GetClassDescriptor()
{
    // PRegisterClass ties the C++ type, the descriptor family and the parent class to the given
    // string, which is the class's reflected name.
    return PRegisterClass<PCgParameterGL, PClassDescriptorConcrete, PBase>("PCgParameterGL");
}

void PCgParameterGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // PLINTH_MEMBER takes the owning class, the member's type and the member; the types given here
    // are 32-, 16- and 8-bit to match the fields.
    PLINTH_MEMBER(PCgParameterGL, uint32_t, m_register);
    PLINTH_MEMBER(PCgParameterGL, uint16_t, m_elementCount);
    PLINTH_MEMBER(PCgParameterGL, uint8_t, m_shaderParameterType);
    descriptor->addToNamespace();
}

PClassDescriptor* PCgBindingGL::GetClassDescriptor()
{
    return PRegisterClass<PCgBindingGL, PClassDescriptorConcrete, PBase>("PCgBindingGL");
}

void PCgBindingGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // The string argument follows the pattern PArray<element class> and must match the element
    // type passed second.
    PLINTH_ARRAY_MEMBER(PCgBindingGL, PCgParameterGL, 4, m_streamsAndParameters,
                        "PArray<PCgParameterGL>");
    descriptor->addToNamespace();
}

// The vertex and fragment binding classes get a descriptor with PCgBindingGL as parent and declare
// no members of their own.
PLINTH_EMPTY_CLASS(PCgBindingVpGL, PClassDescriptorConcrete, PCgBindingGL, "PCgBindingVpGL")
PLINTH_EMPTY_CLASS(PCgBindingFpGL, PClassDescriptorConcrete, PCgBindingGL, "PCgBindingFpGL")

// Program definitions and sources.

PClassDescriptor* PShaderParameterDefinitionGL::GetClassDescriptor()
{
    return PRegisterClass<PShaderParameterDefinitionGL, PClassDescriptorConcrete, PBase>(
        "PShaderParameterDefinitionGL");
}

void PShaderParameterDefinitionGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(PShaderParameterDefinitionGL, uint16_t, m_arrayElementCount);
    PLINTH_MEMBER(PShaderParameterDefinitionGL, uint8_t, m_parameterType);
    PLINTH_MEMBER(PShaderParameterDefinitionGL, PString, m_name);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderProgramParamsAndStreamsGL::GetClassDescriptor()
{
    return PRegisterClass<PShaderProgramParamsAndStreamsGL, PClassDescriptorConcrete, PBase>(
        "PShaderProgramParamsAndStreamsGL");
}

void PShaderProgramParamsAndStreamsGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // Stream definitions are stored as plain strings. Parameter definitions are full records, each
    // with an element count, a type and a name.
    PLINTH_ARRAY_MEMBER(PShaderProgramParamsAndStreamsGL, PString, 4, m_streamDefinitions,
                        "PArray<PString>");
    PLINTH_ARRAY_MEMBER(PShaderProgramParamsAndStreamsGL, PShaderParameterDefinitionGL, 4,
                        m_parameterDefinitions, "PArray<PShaderParameterDefinitionGL>");
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderSource::GetClassDescriptor()
{
    // PShaderSource uses the descriptor family without a default constructor, unlike the concrete
    // classes around it.
    return PRegisterClass<PShaderSource, PClassDescriptorWithoutDefaultConstructor, PBase>(
        "PShaderSource");
}

void PShaderSource::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // m_code is declared as a pointer to a PString, while m_entry and the option strings are held
    // by value.
    PLINTH_POINTER_MEMBER(PShaderSource, PString, m_code);
    PLINTH_MEMBER(PShaderSource, PString, m_entry);
    PLINTH_ARRAY_MEMBER(PShaderSource, PString, 4, m_compileOptions, "PArray<PString>");
    PLINTH_MEMBER(PShaderSource, uint32_t, m_profile);
    descriptor->addToNamespace();
}

// Programs.

PLINTH_EMPTY_CLASS(PShaderProgramBase, PClassDescriptorConcrete, PBase, "PShaderProgramBase")

template <class Program>
void DeclareProgramMembers(PClassDescriptor* descriptor)
{
    // Shared by the vertex and fragment GL programs, which declare the same three members in the
    // same order.
    Register(descriptor);
    // decltype on the member gives its declared type, and remove_cvref_t strips const and
    // references from it. The macro therefore receives the plain class, so each program class can
    // use its own binding type without a change here.
    PLINTH_MEMBER(Program, std::remove_cvref_t<decltype(Program::m_binding)>, m_binding);
    PLINTH_MEMBER(Program, PShaderSource, m_source);
    PLINTH_MEMBER(Program, PShaderProgramParamsAndStreamsGL, m_paramsAndStreams);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderVertexProgramGL::GetClassDescriptor()
{
    return PRegisterClass<PShaderVertexProgramGL, PClassDescriptorConcrete, PShaderProgramBase>(
        "PShaderVertexProgramGL");
}

void PShaderVertexProgramGL::DeclareMembers()
{
    // The descriptor is fetched, and the class registered, before the shared helper runs, so the
    // helper only needs the pointer.
    DeclareProgramMembers<PShaderVertexProgramGL>(GetClassDescriptor());
}

PClassDescriptor* PShaderFragmentProgramGL::GetClassDescriptor()
{
    return PRegisterClass<PShaderFragmentProgramGL, PClassDescriptorConcrete, PShaderProgramBase>(
        "PShaderFragmentProgramGL");
}

void PShaderFragmentProgramGL::DeclareMembers()
{
    DeclareProgramMembers<PShaderFragmentProgramGL>(GetClassDescriptor());
}

namespace
{

// The final program classes have no default constructor of their own: their
// objects (a loaded list's and the class's default object) are built
// through the constructors of the classes they derive from.
template <class T>
class PClassDescriptorProgram final : public PClassDescriptorWithoutDefaultConstructor<T>
{
public:
    using PClassDescriptorWithoutDefaultConstructor<T>::PClassDescriptorWithoutDefaultConstructor;

    // Builds a value-initialized T in place in the block the descriptor supplies, using placement
    // new; the result is true in every case.
    bool construct(void* block) override
    {
        new (block) T();
        return true;
    }

    // A loaded program is bound soon after: its compile starts now, on the Cg
    // runtime's worker, while loading and the first frames go on. Its reports
    // name it by its cluster's file and its place in the list.
    PResult FixInstancesAfterLoading(PInstanceList* instanceList) override
    {
        // Only program classes that declare kProgramKind take the naming and compile-ahead path.
        // For the others the requires check fails at compile time, the loop is not compiled, and
        // the method just returns success.
        if constexpr (requires { T::kProgramKind; })
        {
            // A null list or a null object array means there is nothing to walk; the method still
            // returns success.
            if (instanceList != nullptr && instanceList->m_objects != nullptr)
            {
                // A list without a cluster passes a null file name on to NameProgram.
                const char* clusterFile = instanceList->m_cluster != nullptr
                                              ? instanceList->m_cluster->m_fileName.c_str()
                                              : nullptr;
                // i is the object's position in the list and is passed to NameProgram, so the
                // third program of a cluster is named with index 2.
                for (uint32_t i = 0; i < instanceList->m_count; ++i)
                {
                    // Null slots are skipped but still use up their index, so the programs after
                    // them keep their list positions in their names.
                    const auto* program = static_cast<const T*>(instanceList->getObject(i));
                    if (program != nullptr)
                    {
                        // The binding is named before the compile is started, so any reports from
                        // the compile can already refer to it.
                        PCgBindingGL::NameProgram(program->m_binding, clusterFile, T::kProgramKind,
                                                  i);
                        PCgBindingGL::CompileAhead(program->m_source, T::kProgramKind);
                    }
                }
            }
        }
        // Loading is never failed here; the naming and compile-ahead calls give no result that is
        // checked.
        return PE_NO_ERROR;
    }
};

}  // namespace

// Each final program class uses the program descriptor above, so its objects are built by the
// in-place construct and its loaded lists go through FixInstancesAfterLoading. Geometry and
// compute programs derive directly from PShaderProgramBase, and no binding or source members are
// declared for them here.
PLINTH_EMPTY_CLASS(PShaderVertexProgram, PClassDescriptorProgram, PShaderVertexProgramGL,
                   "PShaderVertexProgram")
PLINTH_EMPTY_CLASS(PShaderFragmentProgram, PClassDescriptorProgram, PShaderFragmentProgramGL,
                   "PShaderFragmentProgram")
PLINTH_EMPTY_CLASS(PShaderGeometryProgram, PClassDescriptorProgram, PShaderProgramBase,
                   "PShaderGeometryProgram")
PLINTH_EMPTY_CLASS(PShaderComputeProgram, PClassDescriptorProgram, PShaderProgramBase,
                   "PShaderComputeProgram")

// Pass state.

PClassDescriptor* PStencilSideStateGL::GetClassDescriptor()
{
    return PRegisterClass<PStencilSideStateGL, PClassDescriptorConcrete, PBase>(
        "PStencilSideStateGL");
}

void PStencilSideStateGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_MEMBER(PStencilSideStateGL, uint16_t, m_stencilOpFail);
    PLINTH_MEMBER(PStencilSideStateGL, uint16_t, m_stencilOpZFail);
    PLINTH_MEMBER(PStencilSideStateGL, uint16_t, m_stencilOpZPass);
    PLINTH_MEMBER(PStencilSideStateGL, uint8_t, m_stencilFunc);
    // "PChar": a signed byte.
    PLINTH_MEMBER(PStencilSideStateGL, char, m_stencilFuncRef);
    PLINTH_MEMBER(PStencilSideStateGL, uint8_t, m_stencilFuncMask);
    PLINTH_MEMBER(PStencilSideStateGL, uint8_t, m_stencilMask);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderPassStateBase::GetClassDescriptor()
{
    return PRegisterClass<PShaderPassStateBase, PClassDescriptorConcrete, PBase>(
        "PShaderPassStateBase");
}

void PShaderPassStateBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // The only member the base pass state declares; the GL pass state below adds everything else.
    PLINTH_MEMBER(PShaderPassStateBase, uint32_t, m_importantState);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderPassStateGL::GetClassDescriptor()
{
    return PRegisterClass<PShaderPassStateGL, PClassDescriptorConcrete, PShaderPassStateBase>(
        "PShaderPassStateGL");
}

void PShaderPassStateGL::DeclareMembers()
{
    using Vectormath::Scalar::Aos::Vector4;
    using S = PShaderPassStateGL;
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // S shortens the class name for this long list. Blend factors are 16-bit and equations and
    // modes are 8-bit. The stencil state is held per face as two PStencilSideStateGL records,
    // front then back.
    PLINTH_MEMBER(S, Vector4, m_blendColor);
    PLINTH_MEMBER(S, uint16_t, m_blendSourceColor);
    PLINTH_MEMBER(S, uint16_t, m_blendDestinationColor);
    PLINTH_MEMBER(S, uint16_t, m_blendSourceAlpha);
    PLINTH_MEMBER(S, uint16_t, m_blendDestinationAlpha);
    PLINTH_MEMBER(S, uint8_t, m_blendEquationColor);
    PLINTH_MEMBER(S, uint8_t, m_blendEquationAlpha);
    PLINTH_MEMBER(S, uint8_t, m_cullFaceMode);
    PLINTH_MEMBER(S, uint8_t, m_depthTestFunc);
    PLINTH_MEMBER(S, float, m_alphaFuncRefValue);
    PLINTH_MEMBER(S, uint8_t, m_alphaFunc);
    PLINTH_MEMBER(S, uint8_t, m_faceMode);
    PLINTH_MEMBER(S, uint8_t, m_polygonModeMode);
    PLINTH_MEMBER(S, uint8_t, m_stencilMode);
    PLINTH_MEMBER(S, PStencilSideStateGL, m_stencilStateFront);
    PLINTH_MEMBER(S, PStencilSideStateGL, m_stencilStateBack);
    PLINTH_MEMBER(S, float, m_polygonOffsetFactor);
    PLINTH_MEMBER(S, float, m_polygonOffsetUnits);
    PLINTH_MEMBER(S, float, m_lineWidth);
    PLINTH_MEMBER(S, float, m_pointSize);
    PLINTH_MEMBER(S, uint32_t, m_pointTexCoordMask);
    PLINTH_MEMBER(S, uint32_t, m_flags);
    descriptor->addToNamespace();
}

// Passes and their parameter locations.

// The capture-buffer location records are declared with the shader
// parameter classes.

PClassDescriptor* PShaderPassParameterLocationTypesBase::GetClassDescriptor()
{
    // Unlike every other class in this file, the registration passes one further argument, 2, to
    // PRegisterClass.
    return PRegisterClass<PShaderPassParameterLocationTypesBase, PClassDescriptorConcrete, PBase>(
        "PShaderPassParameterLocationTypesBase", 2);
}

void PShaderPassParameterLocationTypesBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // These are fixed members: two parallel arrays with PARAMETER_LOCATION_TYPE_COUNT uint16_t
    // entries each, indexed the same way.
    PLINTH_FIXED_MEMBER(PShaderPassParameterLocationTypesBase, uint16_t, m_parameterStart,
                        PARAMETER_LOCATION_TYPE_COUNT);
    PLINTH_FIXED_MEMBER(PShaderPassParameterLocationTypesBase, uint16_t, m_parameterCount,
                        PARAMETER_LOCATION_TYPE_COUNT);
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderPassParameterLocationTypes::GetClassDescriptor()
{
    return PRegisterClass<PShaderPassParameterLocationTypes, PClassDescriptorConcrete,
                          PShaderPassParameterLocationTypesBase>(
        "PShaderPassParameterLocationTypes");
}

void PShaderPassParameterLocationTypes::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // The two derived location-type classes differ only in their element record: the
    // capture-buffer location type here, and its constant-buffer variant in the next class.
    PLINTH_ARRAY_MEMBER(PShaderPassParameterLocationTypes,
                        PShaderParameterCaptureBufferLocationType, 2, m_parameterLocations,
                        "PArray<PShaderParameterCaptureBufferLocationType>");
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderPassParameterLocationTypesConstantBuffer::GetClassDescriptor()
{
    return PRegisterClass<PShaderPassParameterLocationTypesConstantBuffer, PClassDescriptorConcrete,
                          PShaderPassParameterLocationTypesBase>(
        "PShaderPassParameterLocationTypesConstantBuffer");
}

void PShaderPassParameterLocationTypesConstantBuffer::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    PLINTH_ARRAY_MEMBER(PShaderPassParameterLocationTypesConstantBuffer,
                        PShaderParameterCaptureBufferLocationTypeConstantBuffer, 4,
                        m_parameterLocations,
                        "PArray<PShaderParameterCaptureBufferLocationTypeConstantBuffer>");
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderPassBase::GetClassDescriptor()
{
    return PRegisterClass<PShaderPassBase, PClassDescriptorConcrete, PBase>("PShaderPassBase");
}

void PShaderPassBase::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // The four program pointers are typed to the final program classes, whose descriptors are the
    // program descriptor defined above.
    PLINTH_POINTER_MEMBER(PShaderPassBase, PShaderVertexProgram, m_vertexProgram);
    PLINTH_POINTER_MEMBER(PShaderPassBase, PShaderFragmentProgram, m_fragmentProgram);
    PLINTH_POINTER_MEMBER(PShaderPassBase, PShaderGeometryProgram, m_geometryProgram);
    PLINTH_POINTER_MEMBER(PShaderPassBase, PShaderComputeProgram, m_computeProgram);
    // The stream locations use the plain capture-buffer location record, which is also listed in
    // the initialization table below.
    PLINTH_ARRAY_MEMBER(PShaderPassBase, PShaderParameterCaptureBufferLocation, 2,
                        m_streamLocations, "PArray<PShaderParameterCaptureBufferLocation>");
    descriptor->addToNamespace();
}

PClassDescriptor* PShaderPassGL::GetClassDescriptor()
{
    return PRegisterClass<PShaderPassGL, PClassDescriptorConcrete, PShaderPassBase>(
        "PShaderPassGL");
}

void PShaderPassGL::DeclareMembers()
{
    PClassDescriptor* descriptor = GetClassDescriptor();
    Register(descriptor);
    // The GL pass adds its state and four location tables: vertex and fragment, each for plain and
    // texture parameters.
    PLINTH_MEMBER(PShaderPassGL, PShaderPassStateGL, m_state);
    PLINTH_MEMBER(PShaderPassGL, PShaderPassParameterLocationTypes, m_vertexParameterLocation);
    PLINTH_MEMBER(PShaderPassGL, PShaderPassParameterLocationTypes, m_fragmentParameterLocation);
    PLINTH_MEMBER(PShaderPassGL, PShaderPassParameterLocationTypes, m_vertexTexParameterLocation);
    PLINTH_MEMBER(PShaderPassGL, PShaderPassParameterLocationTypes, m_fragmentTexParameterLocation);
    descriptor->addToNamespace();
}

// PShaderPass is the final pass class and declares no members beyond those of PShaderPassGL.
PLINTH_EMPTY_CLASS(PShaderPass, PClassDescriptorConcrete, PShaderPassGL, "PShaderPass")

PResult InitializeShaderClassesGL()
{
    using ClassGetter = PClassDescriptor* (*)();
    // Parents before children; member types are declared on demand.
    static constexpr ClassGetter kClasses[] = {
        &PCgParameterGL::GetClassDescriptor,
        &PCgBindingGL::GetClassDescriptor,
        &PCgBindingVpGL::GetClassDescriptor,
        &PCgBindingFpGL::GetClassDescriptor,
        &PShaderParameterDefinitionGL::GetClassDescriptor,
        &PShaderProgramParamsAndStreamsGL::GetClassDescriptor,
        &PShaderSource::GetClassDescriptor,
        &PShaderProgramBase::GetClassDescriptor,
        &PShaderVertexProgramGL::GetClassDescriptor,
        &PShaderFragmentProgramGL::GetClassDescriptor,
        &PShaderVertexProgram::GetClassDescriptor,
        &PShaderFragmentProgram::GetClassDescriptor,
        &PShaderGeometryProgram::GetClassDescriptor,
        &PShaderComputeProgram::GetClassDescriptor,
        &PStencilSideStateGL::GetClassDescriptor,
        &PShaderPassStateBase::GetClassDescriptor,
        &PShaderPassStateGL::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocation::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationType::GetClassDescriptor,
        &PShaderPassParameterLocationTypesBase::GetClassDescriptor,
        &PShaderPassParameterLocationTypes::GetClassDescriptor,
        &PShaderParameterCaptureBufferLocationTypeConstantBuffer::GetClassDescriptor,
        &PShaderPassParameterLocationTypesConstantBuffer::GetClassDescriptor,
        &PShaderPassBase::GetClassDescriptor,
        &PShaderPassGL::GetClassDescriptor,
        &PShaderPass::GetClassDescriptor,
    };
    // Each getter registers its class and returns the descriptor, and declare is then called on
    // it, all in table order. Adding a class means placing its getter after its parent's getter.
    for (ClassGetter getClass : kClasses)
    {
        // Any result from declare is not checked, so a failed declaration does not stop the loop
        // or change the returned result.
        getClass()->declare();
    }
    // The function's result is only the result of this call. It adds a compile option for the
    // CG_PROFILE_ARBVP1 profile, and it runs after every class in the table has been declared.
    return PCgBindingGL::AddProfileOption(CG_PROFILE_ARBVP1, "MaxLocalParams=256");
}

}  // namespace Plinth::PRendering
