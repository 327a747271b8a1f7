#include "rendering/gl/PlinthShaderPassGL.h"

#include "rendering/gl/PlinthGLStateCache.h"

namespace Plinth::PRendering
{

namespace
{

using PBindingRunOperation = bool (*)(PPlaybackContextGL& context, PCgBindingGL& binding,
                                      const PRenderStateRecord* record, uint32_t locationType,
                                      const PShaderParameterCaptureBufferLocationType* locations,
                                      uint32_t start, uint32_t count);

// Runs an operation over location type t on the current vertex binding with
// the vertex table, then on the current fragment binding with the fragment
// table, and updates the fragment program's parameters once more.
void ForEachBinding(PPlaybackContextGL& context, const PRenderStateRecord* record,
                    uint32_t locationType, const PShaderPassParameterLocationTypes& vertexTable,
                    const PShaderPassParameterLocationTypes& fragmentTable,
                    PBindingRunOperation operation)
{
    if (locationType >= PARAMETER_LOCATION_TYPE_COUNT)
    {
        return;
    }
    if (context.m_currentVertexBinding != nullptr)
    {
        operation(context, *context.m_currentVertexBinding, record, locationType,
                  vertexTable.getRun(locationType), vertexTable.m_parameterStart[locationType],
                  vertexTable.m_parameterCount[locationType]);
    }
    if (context.m_currentFragmentBinding != nullptr)
    {
        PCgBindingGL& binding = *context.m_currentFragmentBinding;
        operation(context, binding, record, locationType, fragmentTable.getRun(locationType),
                  fragmentTable.m_parameterStart[locationType],
                  fragmentTable.m_parameterCount[locationType]);
        if (binding.getProgram() != nullptr)
        {
            cgUpdateProgramParameters(binding.getProgram());
        }
    }
}

// Sets the program's binding up while it has no program, and binds it. A
// failed set-up is tried again the next time the pass is bound, unless the
// program itself failed to compile or load (PCgBindingGL::initializeBinding).
//
// The one rule for a program the pass names but cannot use, whatever the
// reason (still compiling, refused by the compiler or the driver, a set-up
// or a bind that failed): the pass draws nothing. Drawn with its other stage
// alone, it would draw whatever that stage and the fixed function make of
// it. The cause is reported where it is found.
template <class Program>
PCgBindingGL* BindProgram(PPlaybackContextGL& context, Program* program)
{
    if (program == nullptr)
    {
        return nullptr;
    }
    PCgBindingGL& binding = program->m_binding;
    program->initializeBindingIfNeeded(*context.m_renderInterface);
    if (binding.getProgram() == nullptr || binding.bind() != PE_NO_ERROR)
    {
        context.m_programsUnusable = true;
    }
    return &binding;
}

// Only a binding with a program was bound. One without (its set-up failed)
// has no profile, which the runtime would refuse with an error left pending
// for whichever Cg call of another program comes next.
void UnbindProgram(const PCgBindingGL* binding)
{
    if (binding != nullptr && binding->getProgram() != nullptr)
    {
        cgGLUnbindProgram(binding->getProfile());
        cgGLDisableProfile(binding->getProfile());
    }
}

}  // namespace

const PShaderParameterCaptureBufferLocationType* PShaderPassParameterLocationTypes::getRun(
    uint32_t t) const
{
    if (t >= PARAMETER_LOCATION_TYPE_COUNT ||
        uint32_t(m_parameterStart[t]) + m_parameterCount[t] > m_parameterLocations.getCount())
    {
        return nullptr;
    }
    return m_parameterLocations.getElements() + m_parameterStart[t];
}

PResult PShaderPassGL::applyState(PPlaybackContextGL& context) const
{
    const uint32_t previous = context.m_appliedStateMask;
    const uint32_t current = m_state.m_importantState;
    PGLStateCache.apply(previous & ~current);
    m_state.apply(current);
    context.m_appliedStateMask = current;
    return PE_NO_ERROR;
}

PResult PShaderPassGL::resetState(PPlaybackContextGL& context)
{
    if (context.m_appliedStateMask != 0)
    {
        PGLStateCache.apply(context.m_appliedStateMask);
        context.m_appliedStateMask = 0;
    }
    return PE_NO_ERROR;
}

PResult PShaderPassGL::bindPrograms(PPlaybackContextGL& context)
{
    context.m_programsUnusable = false;
    context.m_currentVertexBinding = BindProgram(context, m_vertexProgram);
    context.m_currentFragmentBinding = BindProgram(context, m_fragmentProgram);
    context.m_currentPass = this;
    return PE_NO_ERROR;
}

PResult PShaderPassGL::unbindPrograms(PPlaybackContextGL& context)
{
    UnbindProgram(context.m_currentVertexBinding);
    UnbindProgram(context.m_currentFragmentBinding);
    context.m_currentPass = nullptr;
    context.m_currentVertexBinding = nullptr;
    context.m_currentFragmentBinding = nullptr;
    context.m_programsUnusable = false;
    return PE_NO_ERROR;
}

PResult PShaderPassGL::setParameters(PPlaybackContextGL& context, const PRenderStateRecord* record,
                                     uint32_t locationType) const
{
    ForEachBinding(
        context, record, locationType, m_vertexParameterLocation, m_fragmentParameterLocation,
        [](PPlaybackContextGL&, PCgBindingGL& binding, const PRenderStateRecord* r, uint32_t t,
           const PShaderParameterCaptureBufferLocationType* locations, uint32_t start,
           uint32_t count) { return binding.setParameters(r, t, locations, start, count); });
    return PE_NO_ERROR;
}

PResult PShaderPassGL::setTextureParameters(PPlaybackContextGL& context,
                                            const PRenderStateRecord* record,
                                            uint32_t locationType) const
{
    ForEachBinding(context, record, locationType, m_vertexTexParameterLocation,
                   m_fragmentTexParameterLocation,
                   [](PPlaybackContextGL& c, PCgBindingGL& binding, const PRenderStateRecord* r,
                      uint32_t t, const PShaderParameterCaptureBufferLocationType* locations,
                      uint32_t start, uint32_t count)
                   { return binding.setTextureParameters(c, r, t, locations, start, count); });
    return PE_NO_ERROR;
}

PResult PShaderPassGL::disableTextureParameters(PPlaybackContextGL& context,
                                                const PRenderStateRecord* record,
                                                uint32_t locationType) const
{
    ForEachBinding(
        context, record, locationType, m_vertexTexParameterLocation, m_fragmentTexParameterLocation,
        [](PPlaybackContextGL&, PCgBindingGL& binding, const PRenderStateRecord* r, uint32_t,
           const PShaderParameterCaptureBufferLocationType*, uint32_t start, uint32_t count)
        { return binding.disableTextureParameters(r, start, count); });
    return PE_NO_ERROR;
}

}  // namespace Plinth::PRendering
