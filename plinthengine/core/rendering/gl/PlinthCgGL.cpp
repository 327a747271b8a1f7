#include "rendering/gl/PlinthCgGL.h"

#include <Cg/cgkitAhead.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ObjectModel/PlinthType.h"
#include "PlinthError.h"
#include "PlinthMemory.h"
#include "PlinthPrint.h"
#include "PlinthThreadRules.h"
#include "rendering/PlinthRenderCommand.h"
#include "rendering/PlinthRenderContextLock.h"
#include "rendering/PlinthSamplerState.h"
#include "rendering/PlinthTexture2D.h"
#include "rendering/PlinthTexture3D.h"
#include "rendering/PlinthTextureCubeMap.h"
#include "rendering/gl/PlinthCompileWaitPolicy.h"
#include "rendering/gl/PlinthRenderInterfaceGL.h"
#include "rendering/gl/PlinthShaderProgramGL.h"

namespace Plinth::PRendering
{

namespace
{

constexpr const char* kUnit = "core\\rendering\\gl\\PlinthCgGL";

CGerror g_lastCgError = CG_NO_ERROR;

// The compile options of each profile, in the table's order.
struct PCgProfileOptions
{
    CGprofile m_profile;
    PCgCompileOption* m_first;
};

// clang-format off
PCgProfileOptions g_compileOptions[] = {
    {CG_PROFILE_VP20, nullptr},    // 0
    {CG_PROFILE_VP30, nullptr},    // 1
    {CG_PROFILE_ARBVP1, nullptr},  // 2
    {CG_PROFILE_FP20, nullptr},    // 3
    {CG_PROFILE_FP30, nullptr},    // 4
    {CG_PROFILE_ARBFP1, nullptr},  // 5
};
static_assert(std::size(g_compileOptions) == 6);

// Every program may sample depth textures through these names.
constexpr const char* kDepthTextureDefines[] = {
    "-DtexDepth2Dproj_precise=tex2Dproj",  // 0
    "-DtexDepth2D_precise=tex2D",          // 1
    "-DtexDepth2Dproj=tex2Dproj",          // 2
    "-DtexDepth2D=tex2D",                  // 3
};
static_assert(std::size(kDepthTextureDefines) == 4);
// clang-format on

PCgProfileOptions* FindProfileOptions(CGprofile profile)
{
    for (PCgProfileOptions& options : g_compileOptions)
    {
        if (options.m_profile == profile)
        {
            return &options;
        }
    }
    return nullptr;
}

bool HasText(const PString* text)
{
    return text != nullptr && text->c_str() != nullptr && text->c_str()[0] != '\0';
}

CGparameter FindNamedParameter(CGprogram program, const PString& name)
{
    return HasText(&name) ? cgGetNamedParameter(program, name.c_str()) : nullptr;
}

const uint8_t* ParameterData(const PRenderStateRecord* record, uint32_t locationType)
{
    if (record == nullptr || record->m_shaderPass == nullptr || locationType >= 4)
    {
        return nullptr;
    }
    return static_cast<const uint8_t*>(record->m_parameterBuffers[locationType]);
}

// The PTypeIDs a uniform can be sent as.
bool IsUniformType(uint32_t type)
{
    return type <= PTYPEID_FLOAT4 || type == PTYPEID_MATRIX4X3 || type == PTYPEID_MATRIX4X4;
}

// Sends one uniform to Cg by its PTypeID (one IsUniformType accepts).
// elementCount 0 is a single value.
void UploadUniform(CGparameter parameter, uint32_t type, uint32_t elementCount, const float* values)
{
    const long count = long(elementCount);
    switch (type)
    {
        case PTYPEID_FLOAT1:
            elementCount != 0 ? cgGLSetParameterArray1f(parameter, 0, count, values)
                              : cgGLSetParameter1f(parameter, values[0]);
            return;
        case PTYPEID_FLOAT2:
            elementCount != 0 ? cgGLSetParameterArray2f(parameter, 0, count, values)
                              : cgGLSetParameter2fv(parameter, values);
            return;
        case PTYPEID_FLOAT3:
            elementCount != 0 ? cgGLSetParameterArray3f(parameter, 0, count, values)
                              : cgGLSetParameter3fv(parameter, values);
            return;
        case PTYPEID_FLOAT4:
            elementCount != 0 ? cgGLSetParameterArray4f(parameter, 0, count, values)
                              : cgGLSetParameter4fv(parameter, values);
            return;
        case PTYPEID_MATRIX4X3:
        case PTYPEID_MATRIX4X4:
            elementCount != 0 ? cgGLSetMatrixParameterArrayfc(parameter, 0, count, values)
                              : cgGLSetMatrixParameterfc(parameter, values);
            return;
        default:
            return;
    }
}

// The GL texture of a texture slot for a parameter of this semantic: the
// slot's buffer of a 2-D texture on its own target, of a 3-D texture or of a
// cube map. False when the semantic is no texture's, the slot names no
// texture or the texture has no GL object there.
bool GetSlotTexture(uint32_t semantic, const PShaderParameterTextureSlot& slot, GLuint& name,
                    GLenum& target)
{
    if (slot.m_texture == nullptr)
    {
        return false;
    }
    const uint32_t index = slot.m_textureBufferIndex;
    if (Is2DTextureSemantic(semantic))
    {
        const PTexture2DGL* texture = static_cast<const PTexture2D*>(slot.m_texture);
        name = texture->getGLName(index);
        target = texture->getTarget();
    }
    else if (semantic == SEMANTIC_TEXTURE_3D)
    {
        name = static_cast<const PTexture3D*>(slot.m_texture)->getGLName(index);
        target = GL_TEXTURE_3D;
    }
    else if (semantic == SEMANTIC_TEXTURE_CUBE)
    {
        name = static_cast<const PTextureCubeMap*>(slot.m_texture)->getGLName(index);
        target = GL_TEXTURE_CUBE_MAP;
    }
    else
    {
        return false;
    }
    return name != 0;
}

// The names of loaded programs by binding: "vertex program 2 of
// assets/GL/shaders/x.cgfx.plinth". A binding's layout is the asset file's,
// so its name is kept here; the binding's destructor forgets it.
std::mutex g_programNamesLock;
std::unordered_map<const PCgBindingGL*, std::string> g_programNames;

const char* KindName(uint32_t kind)
{
    return kind == CGPROGRAM_VERTEX     ? "vertex"
           : kind == CGPROGRAM_FRAGMENT ? "fragment"
                                        : "unknown";
}

// How reports name a binding's program: by its name when it has one, by its
// kind otherwise, and by its entry point.
std::string DescribeProgram(const PCgBindingGL& binding, uint32_t kind, const PShaderSource& source)
{
    std::string description;
    {
        std::lock_guard lock(g_programNamesLock);
        const auto found = g_programNames.find(&binding);
        description = found != g_programNames.end() ? found->second
                                                    : std::string(KindName(kind)) + " program";
    }
    description += " (entry \"";
    description += HasText(&source.m_entry) ? source.m_entry.c_str() : "main";
    description += "\")";
    return description;
}

// Records start to start + count - 1 of those from first to end, or null when
// they reach past end: such a run comes from a corrupt location table.
PCgParameterGL* RecordRun(PCgParameterGL* first, const PCgParameterGL* end, uint32_t start,
                          uint32_t count)
{
    return uint64_t(start) + count <= uint64_t(end - first) ? first + start : nullptr;
}

// Calls send on each record of a run that has a parameter; send returns
// whether it gave Cg anything, and Cg's errors are drained after each such
// call. False at the first error (the rest of the run is not sent and the
// program is not updated); otherwise the program's parameters are updated.
template <class Send>
bool SendRun(CGprogram program, const PCgParameterGL* parameters, uint32_t count, Send send)
{
    if (parameters == nullptr)
    {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (parameters[i].m_parameter != nullptr && send(parameters[i], i) &&
            !PCgBindingGL::checkCgError())
        {
            return false;
        }
    }
    cgUpdateProgramParameters(program);
    return true;
}

}  // namespace

const uint8_t* ValueInBuffer(const uint8_t* buffer, uint32_t offset, uint64_t byteSize)
{
    uint32_t bufferSize = 0;
    std::memcpy(&bufferSize, buffer, sizeof(bufferSize));
    if (offset < sizeof(uint32_t) || offset % sizeof(uint32_t) != 0 ||
        uint64_t(offset) + byteSize > bufferSize)
    {
        return nullptr;
    }
    return buffer + offset;
}

bool Is2DTextureSemantic(uint32_t semantic)
{
    return semantic == SEMANTIC_DITHER_NOISE_TEXTURE || semantic == SEMANTIC_TEXTURE ||
           (semantic >= SEMANTIC_SHADOW_MAP_SPLIT0 && semantic <= SEMANTIC_SHADOW_MAP_SPLIT3);
}

bool IsTextureSemantic(uint32_t semantic)
{
    return Is2DTextureSemantic(semantic) || semantic == SEMANTIC_TEXTURE_3D ||
           semantic == SEMANTIC_TEXTURE_CUBE;
}

PCgBindingGL::PCgBindingGL(const PCgBindingGL&)
{
    // A copy that shared the source's program and record pointers would
    // destroy the program a second time and read the source's records after
    // it is gone; the copy starts empty instead and sets itself up the first
    // time its pass is bound.
}

PCgBindingGL::~PCgBindingGL()
{
    destroyProgram();
    std::lock_guard lock(g_programNamesLock);
    g_programNames.erase(this);
}

void PCgBindingGL::NameProgram(const PCgBindingGL& binding, const char* clusterFile, uint32_t kind,
                               uint32_t index)
{
    std::string name = std::string(KindName(kind)) + " program " + std::to_string(index);
    if (clusterFile != nullptr && clusterFile[0] != '\0')
    {
        name += " of ";
        name += clusterFile;
    }
    std::lock_guard lock(g_programNamesLock);
    g_programNames[&binding] = std::move(name);
}

void PCgBindingGL::destroyProgram()
{
    if (m_program != nullptr)
    {
        PRenderContextLock lock;
        cgDestroyProgram(m_program);
        m_program = nullptr;
    }
}

PResult PCgBindingGL::AddProfileOption(CGprofile profile, const char* option)
{
    PCgProfileOptions* options = FindProfileOptions(profile);
    if (options == nullptr)
    {
        return PE_NOT_FOUND;
    }
    if (option == nullptr)
    {
        return PE_NULL_POINTER;
    }
    PCgCompileOption** link = &options->m_first;
    for (; *link != nullptr; link = &(*link)->m_next)
    {
        if (std::strcmp((*link)->m_text, option) == 0)
        {
            return PE_NO_ERROR;
        }
    }
    const size_t length = std::strlen(option) + 1;
    void* block = Allocate(sizeof(PCgCompileOption) + length);
    if (block == nullptr)
    {
        return PE_OUT_OF_MEMORY;
    }
    char* text = static_cast<char*>(block) + sizeof(PCgCompileOption);
    std::memcpy(text, option, length);
    *link = new (block) PCgCompileOption{nullptr, text, 1, 1};
    return PE_NO_ERROR;
}

void PCgBindingGL::ClearCompileOptions()
{
    for (PCgProfileOptions& options : g_compileOptions)
    {
        while (options.m_first != nullptr)
        {
            PCgCompileOption* next = options.m_first->m_next;
            Free(options.m_first);
            options.m_first = next;
        }
    }
}

namespace
{

// The compiler arguments of a program for a profile, null-terminated:
// "-profileopts" and the profile options, the plain options last added
// first, the depth-texture defines, the program's own options. Most lists fit
// on the stack; an effect with many options of its own gets a heap list.
class PCgArgumentList
{
public:
    PCgArgumentList(const PShaderSource& source, CGprofile profile)
    {
        const PCgProfileOptions* options = FindProfileOptions(profile);
        const PCgCompileOption* first = options != nullptr ? options->m_first : nullptr;
        uint32_t profileOptionCount = 0;
        uint32_t plainOptionCount = 0;
        for (const PCgCompileOption* option = first; option != nullptr; option = option->m_next)
        {
            if (option->m_enabled != 0)
            {
                (option->m_isProfileOption != 0 ? profileOptionCount : plainOptionCount) += 1;
            }
        }
        const uint64_t argumentCount = (profileOptionCount != 0 ? 1 + profileOptionCount : 0) +
                                       plainOptionCount + std::size(kDepthTextureDefines) +
                                       source.m_compileOptions.getCount() + 1;
        if (argumentCount > kStackArguments)
        {
            m_arguments = static_cast<const char**>(Allocate(argumentCount * sizeof(const char*)));
            if (m_arguments == nullptr)
            {
                return;
            }
        }
        uint32_t next = 0;
        if (profileOptionCount != 0)
        {
            m_arguments[next++] = "-profileopts";
            for (const PCgCompileOption* option = first; option != nullptr; option = option->m_next)
            {
                if (option->m_enabled != 0 && option->m_isProfileOption != 0)
                {
                    m_arguments[next++] = option->m_text;
                }
            }
        }
        next += plainOptionCount;
        uint32_t plainSlot = next;
        for (const PCgCompileOption* option = first; option != nullptr; option = option->m_next)
        {
            if (option->m_enabled != 0 && option->m_isProfileOption == 0)
            {
                m_arguments[--plainSlot] = option->m_text;
            }
        }
        for (const char* define : kDepthTextureDefines)
        {
            m_arguments[next++] = define;
        }
        for (const PString& option : source.m_compileOptions)
        {
            // An option without text would end the list early.
            if (option.c_str() != nullptr)
            {
                m_arguments[next++] = option.c_str();
            }
        }
        m_arguments[next] = nullptr;
    }
    ~PCgArgumentList()
    {
        if (m_arguments != nullptr && m_arguments != m_stackArguments)
        {
            Free(m_arguments);
        }
    }
    PCgArgumentList(const PCgArgumentList&) = delete;
    PCgArgumentList& operator=(const PCgArgumentList&) = delete;

    // Null when the heap list could not be had.
    const char** get() const { return m_arguments; }

private:
    static constexpr uint32_t kStackArguments = 32;
    const char* m_stackArguments[kStackArguments];
    const char** m_arguments = m_stackArguments;
};

// The profile a kind of program compiles for when its source names none.
CGprofile DefaultProfile(uint32_t kind)
{
    return kind == CGPROGRAM_VERTEX     ? CG_PROFILE_ARBVP1
           : kind == CGPROGRAM_FRAGMENT ? CG_PROFILE_ARBFP1
                                        : CG_PROFILE_UNKNOWN;
}

// The profile the source compiles for: its own, or its kind's default.
CGprofile ProfileOf(const PShaderSource& source, uint32_t kind)
{
    return source.m_profile != CG_PROFILE_UNKNOWN ? static_cast<CGprofile>(source.m_profile)
                                                  : DefaultProfile(kind);
}

using PCompileClock = std::chrono::steady_clock;

// The render thread's waiting on compiles: what each frame and the run may
// spend, and what is left of it. Render thread.
struct PCompileWaits
{
    std::chrono::nanoseconds m_frame{
        std::chrono::milliseconds(PCgBindingGL::kFrameCompileWaitMilliseconds)};
    PCompileWaitState m_state{
        m_frame, std::chrono::milliseconds(PCgBindingGL::kRunCompileWaitMilliseconds), false};
};
PCompileWaits g_compileWaits;

// Whatever setting a binding up takes while this lives, waiting, or creating
// and loading, the frame and the run waited. A look at a program still
// compiling, every frame while it does, is no wait.
class PFrameWaitCharge
{
public:
    PFrameWaitCharge() = default;
    ~PFrameWaitCharge()
    {
        const PCompileClock::duration took = PCompileClock::now() - m_started;
        g_compileWaits.m_state.m_frameLeft -= took;
        g_compileWaits.m_state.m_runLeft -= took;
    }
    PFrameWaitCharge(const PFrameWaitCharge&) = delete;
    PFrameWaitCharge& operator=(const PFrameWaitCharge&) = delete;

private:
    const PCompileClock::time_point m_started = PCompileClock::now();
};

// Whether the binding's set-up creates its program this frame, as the wait
// policy (PlinthCompileWaitPolicy.h) decides from the clock measured here.
// A look at the program queues it first in line, on a lane of its own, even
// with nothing left to wait; the runtime does not wait again for a program
// it has waited for in vain, so that frames go on while it compiles. Its
// expected load is what its compile process's driver took (the game's driver
// compiles it again unless its shader cache holds it), or nothing where a
// program of its text is loaded already.
bool CreateThisFrame(const PShaderSource& source, uint32_t kind)
{
    const CGprofile profile = ProfileOf(source, kind);
    if (!HasText(source.m_code) || profile == CG_PROFILE_UNKNOWN)
    {
        return true;
    }
    const PCgArgumentList arguments(source, profile);
    if (arguments.get() == nullptr)
    {
        return true;
    }
    using Seconds = std::chrono::duration<double>;
    std::chrono::nanoseconds load{};
    const auto waitFor = [&](std::chrono::nanoseconds wait)
    {
        double loadSeconds = 0.0;
        const bool ready = cgkitWaitForProgramAhead(
                               profile, source.m_code->c_str(), source.m_entry.c_str(),
                               arguments.get(), Seconds(wait).count(), &loadSeconds) != CG_FALSE;
        load = std::chrono::duration_cast<std::chrono::nanoseconds>(Seconds(loadSeconds));
        return ready;
    };
    PCompileWaitState& state = g_compileWaits.m_state;
    const auto decide = [&](PCompileLook look)
    {
        const PCompileDecision decision = DecideCompileWait(look, load, state);
        state.m_extraLoadTaken = state.m_extraLoadTaken || decision.m_takesExtraLoad;
        return decision;
    };
    PCompileDecision decision =
        decide(waitFor(std::chrono::nanoseconds::zero()) ? PCompileLook::READY_AT_LOOK
                                                         : PCompileLook::NOT_READY_AT_LOOK);
    if (decision.m_action == PCompileAction::WAIT)
    {
        bool ready = false;
        {
            const PFrameWaitCharge charge;
            ready = waitFor(decision.m_wait);
        }
        decision =
            decide(ready ? PCompileLook::READY_AFTER_WAIT : PCompileLook::NOT_READY_AFTER_WAIT);
    }
    return decision.m_action == PCompileAction::CREATE;
}

// A program's failure is reported once in a run, by the first binding that
// meets it: the runtime compiles each program once and hands every later
// binding of it the same failure. Render thread.
std::unordered_set<std::string> g_reportedFailures;

bool FirstReportOf(const PShaderSource& source, CGprofile profile)
{
    std::string identity = std::to_string(profile) + '\0' +
                           (HasText(&source.m_entry) ? source.m_entry.c_str() : "main") + '\0';
    const PCgArgumentList arguments(source, profile);
    for (const char* const* argument = arguments.get(); argument != nullptr && *argument != nullptr;
         ++argument)
    {
        identity += *argument;
        identity += '\0';
    }
    identity += '\0';
    identity += source.m_code->c_str();
    return g_reportedFailures.insert(std::move(identity)).second;
}

}  // namespace

PResult PCgBindingGL::CreateCGprogram(const PShaderSource& source, CGcontext context,
                                      CGprogram& program, uint32_t kind, void* effect)
{
    static constexpr const char* kFunction = "Plinth::PRendering::PCgBindingGL::CreateCGprogram";
    program = nullptr;
    if (!HasText(source.m_code))
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "The Cg program has no code");
        return PE_NULL_POINTER;
    }
    CGprofile profile = static_cast<CGprofile>(source.m_profile);
    if (profile == CG_PROFILE_UNKNOWN)
    {
        profile = DefaultProfile(kind);
        if (profile == CG_PROFILE_UNKNOWN)
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction, "Unable to find valid profile for program");
            return PE_INSUFFICIENT_INFORMATION;
        }
    }

    const PCgArgumentList arguments(source, profile);
    if (arguments.get() == nullptr)
    {
        return PE_OUT_OF_MEMORY;
    }
    if (effect != nullptr)
    {
        program =
            cgCreateProgramFromEffect(effect, profile, source.m_entry.c_str(), arguments.get());
    }
    else
    {
        program = cgCreateProgram(context, CG_SOURCE, source.m_code->c_str(), profile,
                                  source.m_entry.c_str(), arguments.get());
    }
    return PE_NO_ERROR;
}

void PCgBindingGL::CompileAhead(const PShaderSource& source, uint32_t kind)
{
    // createProgram keeps a profile of the source only where the driver has
    // it, and the drivers here have only the default ARB profiles; GL is not
    // asked here, since the loading thread need not hold the context. Should
    // the set-up compile differently after all, it finds nothing queued for
    // its program and compiles it itself.
    const CGprofile profile = DefaultProfile(kind);
    if (!HasText(source.m_code) || profile == CG_PROFILE_UNKNOWN)
    {
        return;
    }
    const PCgArgumentList arguments(source, profile);
    if (arguments.get() != nullptr)
    {
        cgkitCompileProgramAhead(profile, source.m_code->c_str(), source.m_entry.c_str(),
                                 arguments.get());
    }
}

void PCgBindingGL::WarmUpCompiler()
{
    cgkitWarmUpCompiler();
}

PResult PCgBindingGL::CheckCompiler()
{
    if (const char* cause = cgkitCheckCompiler())
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PCgBindingGL::CheckCompiler",
                            "The Cg compiler cannot be used: %s", cause);
        return PE_RESOURCE_UNAVAILABLE;
    }
    return PE_NO_ERROR;
}

PResult PCgBindingGL::createProgram(CGcontext context, PShaderSource& source, uint32_t kind)
{
    static constexpr const char* kFunction = "Plinth::PRendering::PCgBindingGL::createProgram";
    if (!checkCgError())
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cg error before creating program: %s",
                            cgGetErrorString(g_lastCgError));
        return PE_UNKNOWN_ERROR;
    }
    // A profile the driver lacks is dropped from the source for good: this
    // and every later compilation uses its kind's default.
    if (source.m_profile != CG_PROFILE_UNKNOWN &&
        !cgGLIsProfileSupported(static_cast<CGprofile>(source.m_profile)))
    {
        source.m_profile = CG_PROFILE_UNKNOWN;
    }
    // A program not created this frame is pending: its pass draws nothing,
    // and a later frame sets it up. None is refused for its compile's or its
    // load's time on the clock.
    m_programPending = !CreateThisFrame(source, kind);
    if (m_programPending)
    {
        return PE_RESOURCE_UNAVAILABLE;
    }
    const PFrameWaitCharge charge;
    const PResult result = CreateCGprogram(source, context, m_program, kind, nullptr);
    if (result != PE_NO_ERROR)
    {
        // A program without code or a profile stays so: it is reported once,
        // not at every bind.
        m_programFailed = result == PE_NULL_POINTER || result == PE_INSUFFICIENT_INFORMATION;
        return result;
    }
    // A program the runtime refuses is refused again at every bind: the
    // failure is kept, and reported once in the run, naming the program.
    if (!checkCgError())
    {
        if (FirstReportOf(source, ProfileOf(source, kind)))
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction, "Cg error creating program: %s: %s\n%s",
                                DescribeProgram(*this, kind, source).c_str(),
                                cgGetErrorString(g_lastCgError), cgGetLastListing(context));
        }
        // Whatever the runtime handed back is not a usable program.
        destroyProgram();
        m_programFailed = true;
        return PE_UNKNOWN_ERROR;
    }
    if (m_program == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction,
                            "Unable to create program but no Cg error occurred: %s",
                            DescribeProgram(*this, kind, source).c_str());
        m_programFailed = true;
        return PE_UNKNOWN_ERROR;
    }
    cgGLLoadProgram(m_program);
    if (!checkCgError())
    {
        if (FirstReportOf(source, ProfileOf(source, kind)))
        {
            PLINTH_REPORT_ERROR(kUnit, kFunction, "Cg error loading program: %s: %s",
                                DescribeProgram(*this, kind, source).c_str(),
                                cgGetErrorString(g_lastCgError));
        }
        // An unloaded program cannot be bound.
        destroyProgram();
        m_programFailed = true;
        return PE_UNKNOWN_ERROR;
    }
    return PE_NO_ERROR;
}

PResult PCgBindingGL::initializeBinding(PRenderInterfaceGL& renderInterface,
                                        const PShaderProgramParamsAndStreamsGL& paramsAndStreams,
                                        PShaderSource& source, uint32_t kind)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (m_programFailed)
    {
        return PE_UNKNOWN_ERROR;
    }
    CGcontext context = renderInterface.getCgContext();
    if (context == nullptr)
    {
        PLINTH_REPORT_ERROR(kUnit, "Plinth::PRendering::PCgBindingGL::initializeBinding",
                            "No Cg context to initialize binding with");
        return PE_UNSUPPORTED;
    }
    PResult result = createProgram(context, source, kind);
    if (result != PE_NO_ERROR)
    {
        return result;
    }
    result = resolveParameters(paramsAndStreams);
    m_profile = static_cast<CGprofile>(source.m_profile);
    if (m_profile == CG_PROFILE_UNKNOWN)
    {
        m_profile = cgGLGetLatestProfile(kind == CGPROGRAM_VERTEX ? CG_GL_VERTEX : CG_GL_FRAGMENT);
    }
    return result;
}

PResult PCgBindingGL::resolveParameters(const PShaderProgramParamsAndStreamsGL& paramsAndStreams)
{
    const PArray<PString>& streams = paramsAndStreams.m_streamDefinitions;
    const PArray<PShaderParameterDefinitionGL>& definitions =
        paramsAndStreams.m_parameterDefinitions;
    uint32_t uniformCount = 0;
    for (const PShaderParameterDefinitionGL& definition : definitions)
    {
        uniformCount += IsTextureSemantic(definition.m_parameterType) ? 0 : 1;
    }
    // Without room for the records the binding keeps none, and every upload
    // finds its run outside them.
    m_firstUniform = nullptr;
    m_firstTexture = nullptr;
    PResult result = m_streamsAndParameters.resize(streams.getCount() + definitions.getCount());
    if (result == PE_NO_ERROR)
    {
        result = m_parameterWords.resize(definitions.getCount());
    }
    if (result != PE_NO_ERROR)
    {
        m_streamsAndParameters.clear();
        m_parameterWords.clear();
        return result;
    }
    PCgParameterGL* records = m_streamsAndParameters.getElements();
    m_firstUniform = records + streams.getCount();
    m_firstTexture = m_firstUniform + uniformCount;

    PCgParameterGL* nextUniform = m_firstUniform;
    PCgParameterGL* nextTexture = m_firstTexture;
    for (uint32_t i = 0; i < definitions.getCount(); ++i)
    {
        const PShaderParameterDefinitionGL& definition = definitions[i];
        const bool texture = IsTextureSemantic(definition.m_parameterType);
        PCgParameterGL& record = texture ? *nextTexture++ : *nextUniform++;
        record.m_parameter = FindNamedParameter(m_program, definition.m_name);
        record.m_elementCount = definition.m_arrayElementCount;
        record.m_shaderParameterType = definition.m_parameterType;
        record.m_register = 0;
        // Only a parameter the program has can be asked for its unit; one
        // that is not a sampler raises an error that would fail the first
        // bind, so it is dropped and skipped like a missing one.
        if (texture && record.m_parameter != nullptr)
        {
            record.m_register = cgGLGetTextureEnum(record.m_parameter);
            if (!checkCgError())
            {
                record.m_parameter = nullptr;
                record.m_register = 0;
            }
        }
        m_parameterWords[i] = 0xFFFFFFFFu;
    }
    for (uint32_t i = 0; i < streams.getCount(); ++i)
    {
        PCgParameterGL& record = records[i];
        record.m_parameter = FindNamedParameter(m_program, streams[i]);
        record.m_register = record.m_parameter != nullptr
                                ? uint32_t(cgGetParameterResourceIndex(record.m_parameter))
                                : 0xFFFFFFFFu;
        record.m_elementCount = 0;
        record.m_shaderParameterType = SEMANTIC_UNKNOWN;
    }
    return PE_NO_ERROR;
}

PResult PCgBindingGL::bind()
{
    PLINTH_ASSERT_RENDER_THREAD();
    static constexpr const char* kFunction = "Plinth::PRendering::PCgBindingGL::bind";
    cgGLEnableProfile(m_profile);
    if (!checkCgError())
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cg error enabling profile: %s",
                            cgGetErrorString(g_lastCgError));
        return PE_UNKNOWN_ERROR;
    }
    cgGLBindProgram(m_program);
    if (!checkCgError())
    {
        PLINTH_REPORT_ERROR(kUnit, kFunction, "Cg error binding program: %s",
                            cgGetErrorString(g_lastCgError));
        return PE_UNKNOWN_ERROR;
    }
    return PE_NO_ERROR;
}

bool PCgBindingGL::setParameters(const PRenderStateRecord* record, uint32_t locationType,
                                 const PShaderParameterCaptureBufferLocationType* locations,
                                 uint32_t start, uint32_t count)
{
    PLINTH_ASSERT_RENDER_THREAD();
    const uint8_t* data = ParameterData(record, locationType);
    if (data == nullptr || locations == nullptr || m_program == nullptr)
    {
        return true;
    }
    return SendRun(
        m_program, RecordRun(m_firstUniform, m_firstTexture, start, count), count,
        [&](const PCgParameterGL& parameter, uint32_t i)
        {
            const PShaderParameterCaptureBufferLocationType& location = locations[i];
            if (!IsUniformType(location.m_type))
            {
                Print(PRINT_INFORMATION,
                      "Unhandled PTypeID (%d) for setting Cg program parameter\n", location.m_type);
                return false;
            }
            const uint32_t elements = parameter.m_elementCount != 0 ? parameter.m_elementCount : 1;
            const uint8_t* value = ValueInBuffer(
                data, location.m_offset, uint64_t(GetSizeOfPTypeID(location.m_type)) * elements);
            if (value == nullptr)
            {
                return false;
            }
            UploadUniform(parameter.m_parameter, location.m_type, parameter.m_elementCount,
                          reinterpret_cast<const float*>(value));
            return true;
        });
}

bool PCgBindingGL::setTextureParameters(PPlaybackContextGL&, const PRenderStateRecord* record,
                                        uint32_t locationType,
                                        const PShaderParameterCaptureBufferLocationType* locations,
                                        uint32_t start, uint32_t count)
{
    PLINTH_ASSERT_RENDER_THREAD();
    const uint8_t* data = ParameterData(record, locationType);
    if (data == nullptr || locations == nullptr || m_program == nullptr)
    {
        return true;
    }
    return SendRun(
        m_program, RecordRun(m_firstTexture, m_streamsAndParameters.end(), start, count), count,
        [&](const PCgParameterGL& parameter, uint32_t i)
        {
            const uint8_t* value =
                ValueInBuffer(data, locations[i].m_offset, sizeof(PShaderParameterTextureSlot));
            if (value == nullptr)
            {
                return false;
            }
            PShaderParameterTextureSlot slot;
            std::memcpy(&slot, value, sizeof(slot));
            GLuint name = 0;
            GLenum target = 0;
            if (!GetSlotTexture(parameter.m_shaderParameterType, slot, name, target))
            {
                return false;
            }
            cgGLSetTextureParameter(parameter.m_parameter, name);
            cgGLEnableTextureParameter(parameter.m_parameter);
            PSamplerStateGL::BindToTextureUnit(parameter.m_register, slot.m_samplerState, target);
            return true;
        });
}

bool PCgBindingGL::disableTextureParameters(const PRenderStateRecord* record, uint32_t start,
                                            uint32_t count)
{
    PLINTH_ASSERT_RENDER_THREAD();
    if (record == nullptr || record->m_shaderPass == nullptr || m_program == nullptr)
    {
        return true;
    }
    return SendRun(m_program, RecordRun(m_firstTexture, m_streamsAndParameters.end(), start, count),
                   count,
                   [](const PCgParameterGL& parameter, uint32_t)
                   {
                       cgGLDisableTextureParameter(parameter.m_parameter);
                       return true;
                   });
}

void PCgBindingGL::StartFrameCompileWait()
{
    PLINTH_ASSERT_RENDER_THREAD();
    g_compileWaits.m_state.m_frameLeft = g_compileWaits.m_frame;
    g_compileWaits.m_state.m_extraLoadTaken = false;
}

void PCgBindingGL::StartRunForTests(uint32_t frameWaitMilliseconds, uint32_t runWaitMilliseconds)
{
    g_compileWaits = PCompileWaits{};
    g_compileWaits.m_frame = g_compileWaits.m_state.m_frameLeft =
        std::chrono::milliseconds(frameWaitMilliseconds);
    g_compileWaits.m_state.m_runLeft = std::chrono::milliseconds(runWaitMilliseconds);
    g_reportedFailures.clear();
}

bool PCgBindingGL::checkCgError()
{
    bool none = true;
    for (CGerror error = cgGetError(); error != CG_NO_ERROR; error = cgGetError())
    {
        g_lastCgError = error;
        none = false;
    }
    return none;
}

CGerror PCgBindingGL::GetLastCgError()
{
    return g_lastCgError;
}

}  // namespace Plinth::PRendering
