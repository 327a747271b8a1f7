/*
 * Carries the Cg core calls: a process-wide last error, the profile-to-stage map, contexts owning
 * programs that own their parameters, and the ahead-of-time compile hooks. Errors are stored by
 * RaiseError and read-and-cleared by cgGetError, with relaxed ordering since no other data rides
 * on them. cgCreateProgram checks its inputs, compiles or takes an ahead result, then builds
 * parameter records that point back at the program. Destroying a program or a context releases its
 * GL program before the memory goes.
 */
#include "platform/cgkit/CgkitRuntime.h"

#include "platform/cgkit/CgkitCompileProcess.h"

#include <Cg/cgkitAhead.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace Cgkit
{
namespace
{

// One slot for the whole process: a later error overwrites one not yet read.
std::atomic<CGerror> g_lastError{CG_NO_ERROR};

// Indexed by CGerror.
// clang-format off
constexpr const char* kErrorStrings[] = {
    "no error",                                          // CG_NO_ERROR
    "the compile returned an error",                     // CG_COMPILER_ERROR
    "the parameter used is invalid",                     // CG_INVALID_PARAMETER_ERROR
    "the profile is not supported",                      // CG_INVALID_PROFILE_ERROR
    "the program could not be loaded",                   // CG_PROGRAM_LOAD_ERROR
    "the parameter's value type does not fit the call",  // CG_INVALID_VALUE_TYPE_ERROR
    "the parameter is not a matrix",                     // CG_NOT_MATRIX_PARAM_ERROR
    "invalid enumerant",                                 // CG_INVALID_ENUMERANT_ERROR
    "invalid context handle",                            // CG_INVALID_CONTEXT_HANDLE_ERROR
    "invalid program handle",                            // CG_INVALID_PROGRAM_HANDLE_ERROR
    "invalid parameter handle",                          // CG_INVALID_PARAM_HANDLE_ERROR
    "the program must be loaded first",                  // CG_PROGRAM_NOT_LOADED_ERROR
    "the parameter is an array",                         // CG_ARRAY_PARAM_ERROR
    "the parameter is not an array",                     // CG_NOT_ARRAY_PARAM_ERROR
    "the array index is out of bounds",                  // CG_OUT_OF_ARRAY_BOUNDS_ERROR
    "the call does not apply to this kind of parameter", // CG_INVALID_PARAMETER_TYPE_ERROR
};
// clang-format on
static_assert(std::size(kErrorStrings) == CG_ERROR_COUNT);

}  // namespace

void RaiseError(CGerror error)
{
    g_lastError.store(error, std::memory_order_relaxed);
}

// Leaves stage untouched when it returns false.
bool StageOfProfile(CGprofile profile, Stage& stage)
{
    switch (profile)
    {
        case CG_PROFILE_VP20:
        case CG_PROFILE_VP30:
        case CG_PROFILE_ARBVP1:
            stage = Stage::Vertex;
            return true;
        case CG_PROFILE_FP20:
        case CG_PROFILE_FP30:
        case CG_PROFILE_ARBFP1:
            stage = Stage::Fragment;
            return true;
        default:
            return false;
    }
}

}  // namespace Cgkit

using Cgkit::RaiseError;

CGerror cgGetError()
{
    // The exchange reads and clears in one step, so an error is handed to exactly one caller.
    return Cgkit::g_lastError.exchange(CG_NO_ERROR, std::memory_order_relaxed);
}

const char* cgGetErrorString(CGerror error)
{
    // An out-of-range value, CG_ERROR_COUNT (16) among them, gets "unknown error". The
    // static_assert keeps the table one entry per code.
    if (error < 0 || error >= CG_ERROR_COUNT)
        return "unknown error";
    return Cgkit::kErrorStrings[error];
}

CGcontext cgCreateContext()
{
    Cgkit::OnContextCreated();
    return new CgkitContext;
}

void cgDestroyContext(CGcontext context)
{
    if (context == nullptr)
    {
        RaiseError(CG_INVALID_CONTEXT_HANDLE_ERROR);
        return;
    }
    // Each GL program is released while its CgkitProgram still exists. OnContextDestroyed runs
    // only after the delete.
    for (const std::unique_ptr<CgkitProgram>& program : context->programs)
        Cgkit::ReleaseGLProgram(*program);
    delete context;
    Cgkit::OnContextDestroyed();
}

void cgSetParameterSettingMode(CGcontext context, CGenum mode)
{
    if (context == nullptr)
        return RaiseError(CG_INVALID_CONTEXT_HANDLE_ERROR);
    // Any other enumerant raises an error and leaves the mode as it was.
    if (mode != CG_IMMEDIATE_PARAMETER_SETTING && mode != CG_DEFERRED_PARAMETER_SETTING)
        return RaiseError(CG_INVALID_ENUMERANT_ERROR);
    context->settingMode = mode;
}

CGprogram cgCreateProgram(CGcontext context, CGenum programType, const char* source,
                          CGprofile profile, const char* entry, const char** arguments)
{
    if (context == nullptr)
    {
        RaiseError(CG_INVALID_CONTEXT_HANDLE_ERROR);
        return nullptr;
    }
    // Cleared before any other check, so a failure below leaves "" rather than an earlier
    // compile's messages. A null context never reaches here.
    context->listing.clear();
    if (programType != CG_SOURCE)
    {
        RaiseError(CG_INVALID_ENUMERANT_ERROR);
        return nullptr;
    }
    // Only a placeholder: StageOfProfile overwrites it on success.
    Cgkit::Stage stage = Cgkit::Stage::Vertex;
    if (!Cgkit::StageOfProfile(profile, stage))
    {
        RaiseError(CG_INVALID_PROFILE_ERROR);
        return nullptr;
    }
    if (source == nullptr)
    {
        RaiseError(CG_INVALID_PARAMETER_ERROR);
        return nullptr;
    }
    // Built before the compile: on failure the unique_ptr frees it and nothing reaches the
    // context.
    auto program = std::make_unique<CgkitProgram>();
    if (!Cgkit::CompileOrTakeAhead(stage, source, entry, arguments, program->compiled,
                                   context->listing))
    {
        RaiseError(CG_COMPILER_ERROR);
        return nullptr;
    }
    program->context = context;
    program->profile = profile;
    // values holds elementSize() times the array size, with 0 (not an array) counted as 1. An
    // element size of 4 gives 4 floats with arraySize 0 and 12 with arraySize 3.
    program->parameters.resize(program->compiled.parameters.size());
    for (std::size_t i = 0; i < program->parameters.size(); ++i)
    {
        CgkitParameter& parameter = program->parameters[i];
        parameter.info = program->compiled.parameters[i];
        parameter.program = program.get();
        // A uniform that no stage reads takes its values and keeps none, as
        // Cg's unreferenced parameters do.
        if (parameter.info.kind == Cgkit::ParameterKind::Uniform && parameter.info.referenced)
            parameter.values.assign(
                parameter.info.elementSize() * std::max<std::uint32_t>(parameter.info.arraySize, 1),
                0.0f);
    }
    // Added only after a successful compile. The returned handle is a raw pointer that the context
    // owns.
    context->programs.push_back(std::move(program));
    return context->programs.back().get();
}

void cgkitCompileProgramAhead(CGprofile profile, const char* source, const char* entry,
                              const char** arguments)
{
    Cgkit::Stage stage = Cgkit::Stage::Vertex;
    // A null source or an unknown profile is ignored, with no error raised.
    if (source != nullptr && Cgkit::StageOfProfile(profile, stage))
        Cgkit::CompileAhead(stage, source, entry, arguments);
}

CGbool cgkitWaitForProgramAhead(CGprofile profile, const char* source, const char* entry,
                                const char** arguments, double seconds, double* loadSeconds)
{
    // Zeroed first, so every early return reports no load time.
    if (loadSeconds != nullptr)
        *loadSeconds = 0.0;
    Cgkit::Stage stage = Cgkit::Stage::Vertex;
    // Nothing to wait for counts as success.
    if (source == nullptr || !Cgkit::StageOfProfile(profile, stage))
        return CG_TRUE;
    // Negative seconds clamp to 0. 0.25 becomes 250000000 ns.
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
    std::chrono::microseconds driverTime{};
    // A program of a text the game's driver holds already is shared, not
    // loaded again.
    const auto ready = [&](bool compiled, const Cgkit::CompiledProgram& program)
    {
        // Stays zero when the wait did not compile or the driver already holds this GLSL, since
        // loading it then costs nothing.
        if (compiled && !Cgkit::IsLoaded(program.stage, program.glsl))
            driverTime = std::chrono::microseconds(program.driverMicroseconds);
    };
    if (!Cgkit::WaitForAhead(stage, source, entry, arguments, wait, ready))
        return CG_FALSE;
    if (loadSeconds != nullptr)
        *loadSeconds = std::chrono::duration<double>(driverTime).count();
    return CG_TRUE;
}

void cgkitWarmUpCompiler()
{
    Cgkit::WarmUpCompiler();
}

const char* cgkitCheckCompiler()
{
    // Per thread, so the returned pointer stays valid until that thread calls again. Null means
    // both checks passed.
    thread_local std::string s_cause;
    if (!Cgkit::CheckCompileProcess(s_cause))
        return s_cause.c_str();
    // The ordered lane is started only after the compile process checks out.
    if (std::string cause; !Cgkit::StartOrderedLane(cause))
    {
        s_cause = "no compile lane could be started (" + cause + ")";
        return s_cause.c_str();
    }
    return nullptr;
}

CGprogram cgCreateProgramFromEffect(void*, CGprofile, const char*, const char**)
{
    RaiseError(CG_INVALID_PARAMETER_ERROR);
    return nullptr;
}

void cgDestroyProgram(CGprogram program)
{
    if (program == nullptr)
        return RaiseError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    std::vector<std::unique_ptr<CgkitProgram>>& programs = program->context->programs;
    const auto found =
        std::find_if(programs.begin(), programs.end(),
                     [program](const auto& owned) { return owned.get() == program; });
    // A handle absent from its context's list raises an error and releases nothing.
    if (found == programs.end())
        return RaiseError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    // The GL program is released before erase destroys the program and its parameters.
    Cgkit::ReleaseGLProgram(*program);
    programs.erase(found);
}

const char* cgGetLastListing(CGcontext context)
{
    if (context == nullptr)
    {
        RaiseError(CG_INVALID_CONTEXT_HANDLE_ERROR);
        // A static empty literal, valid for as long as the caller keeps it.
        return "";
    }
    return context->listing.c_str();
}

CGparameter cgGetNamedParameter(CGprogram program, const char* name)
{
    if (program == nullptr)
    {
        RaiseError(CG_INVALID_PROGRAM_HANDLE_ERROR);
        return nullptr;
    }
    // A null name returns null with no error. The lookup returns the first exact match, scanning
    // in order.
    if (name == nullptr)
        return nullptr;
    for (CgkitParameter& parameter : program->parameters)
    {
        if (parameter.info.name == name)
            return &parameter;
    }
    return nullptr;
}

CGresource cgGetParameterResource(CGparameter parameter)
{
    if (parameter == nullptr)
    {
        RaiseError(CG_INVALID_PARAM_HANDLE_ERROR);
        return CG_UNDEFINED;
    }
    switch (parameter->info.kind)
    {
        case Cgkit::ParameterKind::VaryingInput:
            // CG_ATTR0 plus the attribute number: attribute 3 gives 2116, and a sampler on unit 2
            // gives 2050. Uniforms fall through to CG_C.
            return static_cast<CGresource>(CG_ATTR0 + parameter->info.attribute);
        case Cgkit::ParameterKind::Sampler:
            return static_cast<CGresource>(CG_TEXUNIT0 + parameter->info.unit);
        case Cgkit::ParameterKind::Uniform:
            break;
    }
    return CG_C;
}

unsigned long cgGetParameterResourceIndex(CGparameter parameter)
{
    if (parameter == nullptr)
    {
        RaiseError(CG_INVALID_PARAM_HANDLE_ERROR);
        // 0 is also a uniform's index, so only cgGetError tells a null handle apart.
        return 0;
    }
    switch (parameter->info.kind)
    {
        case Cgkit::ParameterKind::VaryingInput:
            return parameter->info.attribute;
        case Cgkit::ParameterKind::Sampler:
            return parameter->info.unit;
        case Cgkit::ParameterKind::Uniform:
            break;
    }
    return 0;
}

void cgUpdateProgramParameters(CGprogram program)
{
    if (program == nullptr)
        return RaiseError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    // Only the program handle is checked here; the GL side decides what is dirty.
    Cgkit::SendDirtyParameters(*program);
}
