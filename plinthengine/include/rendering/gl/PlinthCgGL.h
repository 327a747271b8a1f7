// Cg programs on the GL back end: a PCgBindingGL is one compiled and loaded
// Cg program with a record per vertex stream, uniform and texture parameter.
// Bindings are set up lazily on the render thread the first time their pass
// is bound, and hand uniform values and textures from playback's parameter
// buffers to the Cg runtime.
#pragma once

#include <Cg/cg.h>
#include <Cg/cgGL.h>

#include <cstdint>

#include "ObjectModel/PlinthBase.h"
#include "PlinthArray.h"
#include "PlinthResult.h"
#include "PlinthString.h"
#include "rendering/PlinthShaderParameterDefinition.h"
#include "rendering/PlinthShaderPass.h"
#include "rendering/gl/PlinthVertexStreamGL.h"

namespace Plinth
{
class PClassDescriptor;
}

namespace Plinth::PRendering
{

class PRenderInterfaceGL;
struct PRenderStateRecord;
struct PPlaybackContextGL;
struct PShaderSource;
class PSamplerState;

// Semantic ids of the shader-parameter vocabulary that the Cg layer tells
// apart.
enum PShaderParameterSemanticGL : uint32_t
{
    SEMANTIC_DITHER_NOISE_TEXTURE = 17,
    SEMANTIC_TEXTURE = 66,
    SEMANTIC_TEXTURE_3D = 67,
    SEMANTIC_TEXTURE_CUBE = 68,
    SEMANTIC_UNKNOWN = 70,
    SEMANTIC_SHADOW_MAP_SPLIT0 = 217,
    SEMANTIC_SHADOW_MAP_SPLIT3 = 220,
};

// A value of byteSize bytes at offset in a parameter buffer, whose first word
// holds its byte size. Null when the value does not lie inside the buffer past
// the size word, or is not on a 4-byte boundary: locations come from asset
// files and are checked before anything is read.
const uint8_t* ValueInBuffer(const uint8_t* buffer, uint32_t offset, uint64_t byteSize);

// 17, 66 and 217 to 220.
bool Is2DTextureSemantic(uint32_t semantic);
// The 2-D ones, 67 and 68.
bool IsTextureSemantic(uint32_t semantic);

// Program kinds of CreateCGprogram and initializeBinding.
enum PCgProgramKind : uint32_t
{
    CGPROGRAM_VERTEX = 1,
    CGPROGRAM_FRAGMENT = 2,
};

// A program's parameter locations for one parameter buffer are
// PShaderParameterCaptureBufferLocationType entries: the value's byte offset
// from the buffer's start (whose first word is the buffer's size) and its
// PTypeID.

// A texture parameter's value in a parameter buffer: four 32-bit words,
// {kind, texture buffer index, sampler state, texture}. The two pointers are
// native here, so the record is 24 bytes. The texture is a PTexture2D,
// PTexture3D or PTextureCubeMap, as the parameter's semantic says.
struct PShaderParameterTextureSlot
{
    uint32_t m_parameterType;
    uint32_t m_textureBufferIndex;
    const PSamplerState* m_samplerState;
    const void* m_texture;
};
static_assert(sizeof(PShaderParameterTextureSlot) == 8 + 2 * sizeof(void*));

// One resolved Cg parameter or vertex stream.
struct PCgParameterGL
{
    CGparameter m_parameter = nullptr;  // null: empty name, or not in the program
    // Textures: GL_TEXTURE0 + unit; streams: the resource index (-1 without a
    // parameter); uniforms: 0.
    uint32_t m_register = 0;
    uint16_t m_elementCount = 0;  // uniform arrays; 0 = a single value
    uint8_t m_shaderParameterType = 0;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// One uniform or texture of a program: its name and type.
struct PShaderParameterDefinitionGL : PBase
{
    uint16_t m_arrayElementCount = 0;
    uint8_t m_parameterType = 0;
    PString m_name;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// What a program reads: its vertex-stream names and its uniform and texture
// definitions.
struct PShaderProgramParamsAndStreamsGL : PBase
{
    PArray<PString> m_streamDefinitions;
    PArray<PShaderParameterDefinitionGL> m_parameterDefinitions;

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

// A record of the compile-option table.
struct PCgCompileOption
{
    PCgCompileOption* m_next;
    const char* m_text;
    uint8_t m_isProfileOption;
    uint8_t m_enabled;
};

class PCgBindingGL
{
public:
    PCgBindingGL() = default;
    // The copy starts empty (no records, program, name or failure) and sets
    // itself up the first time its pass is bound: sharing the source's
    // program and record pointers would destroy the program twice.
    PCgBindingGL(const PCgBindingGL& source);
    PCgBindingGL& operator=(const PCgBindingGL&) = delete;
    // Destroys the program under the render-context lock.
    ~PCgBindingGL();

    // Appends an option of the "-profileopts" list of a profile; an option
    // already there is not added twice. PE_NOT_FOUND for a profile outside the table.
    static PResult AddProfileOption(CGprofile profile, const char* option);
    // Empties the option lists.
    static void ClearCompileOptions();

    // Builds the compiler arguments and creates the program into program
    // (null on any failure). With an effect the program comes from it.
    static PResult CreateCGprogram(const PShaderSource& source, CGcontext context,
                                   CGprogram& program, uint32_t kind, void* effect);
    // Queues the program for the Cg runtime's compile lanes, with the
    // arguments CreateCGprogram would give it, so that the binding's set-up
    // on the render thread takes the result. Any thread; no GL.
    static void CompileAhead(const PShaderSource& source, uint32_t kind);
    // Has the Cg runtime start its compile process, which the first compile
    // would otherwise wait for. Any thread; no GL.
    static void WarmUpCompiler();
    // Waits for that process to be ready (at once when it is): without it no
    // program compiles. PE_RESOURCE_UNAVAILABLE, reported with the compile
    // program's path and the cause, when it cannot be used. Any thread; no GL.
    static PResult CheckCompiler();
    // Names the binding's program in its reports by where it was loaded
    // from: the cluster's file (null or empty: none) and its place among the
    // cluster's programs of its kind. The name goes with the binding. Any
    // thread.
    static void NameProgram(const PCgBindingGL& binding, const char* clusterFile, uint32_t kind,
                            uint32_t index);

    // The lazy set-up: compile, load, resolve the parameters and choose the
    // profile to bind with. A program that failed to compile or load is not
    // compiled again: its failure was reported (once in the run, by the
    // first binding of that program), and the set-up returns
    // PE_UNKNOWN_ERROR at once. A program not ready within the wait on
    // compiles is pending: PE_RESOURCE_UNAVAILABLE, no report, and the set-up
    // is tried again at a later bind. On the render thread.
    PResult initializeBinding(PRenderInterfaceGL& renderInterface,
                              const PShaderProgramParamsAndStreamsGL& paramsAndStreams,
                              PShaderSource& source, uint32_t kind);
    PResult createProgram(CGcontext context, PShaderSource& source, uint32_t kind);
    // Fills the records from the definitions; always 0.
    PResult resolveParameters(const PShaderProgramParamsAndStreamsGL& paramsAndStreams);
    // Enables the profile and binds the program.
    PResult bind();

    // Upload from playback's parameter buffer of location type t: count
    // parameters from record start, each with its location entry. False at
    // the first Cg error.
    bool setParameters(const PRenderStateRecord* record, uint32_t locationType,
                       const PShaderParameterCaptureBufferLocationType* locations, uint32_t start,
                       uint32_t count);
    bool setTextureParameters(PPlaybackContextGL& context, const PRenderStateRecord* record,
                              uint32_t locationType,
                              const PShaderParameterCaptureBufferLocationType* locations,
                              uint32_t start, uint32_t count);
    bool disableTextureParameters(const PRenderStateRecord* record, uint32_t start, uint32_t count);

    // Vertex streams: binds each stream of the record's pass from the stream
    // bindings in its segment parameter buffer, each read by describe (false
    // at a block that is not allocated or at a Cg error; the streams bound so
    // far stay bound), and releases them all again (false when a Cg error was
    // pending).
    bool setStreams(PPlaybackContextGL& context, const PRenderStateRecord* record,
                    PDescribeStreamGL describe);
    bool disableStreams(PPlaybackContextGL& context, const PRenderStateRecord* record);
    // The stream records that lead m_streamsAndParameters.
    uint32_t getStreamCount() const;

    // The render thread's wait on compiles (the rule is DecideCompileWait,
    // PlinthCompileWaitPolicy.h): setting bindings up waits for compiles and
    // loads for at most kFrameCompileWaitMilliseconds in a frame and
    // kRunCompileWaitMilliseconds over the run, and past what these leave a
    // frame makes one more load. A load is expected to take what its compile
    // process's driver took, and nothing where a program of the same text is
    // loaded already: that one is shared. A binding whose program is not ready
    // by then, or whose load waits for a later frame, is pending (its pass
    // draws nothing) while the Cg runtime's worker compiles it, and no frame
    // waits for that program's compile again. The waits refuse no program: one
    // not created in a frame is created in a later one. Each frame's present
    // starts a new frame's wait. Render thread; the test hook starts a new run
    // (the waits given, and no failure reported yet), from a thread that hands
    // its work to the render thread afterwards.
    static constexpr uint32_t kFrameCompileWaitMilliseconds = 5000;
    static constexpr uint32_t kRunCompileWaitMilliseconds = 25000;
    static void StartFrameCompileWait();
    static void StartRunForTests(uint32_t frameWaitMilliseconds = kFrameCompileWaitMilliseconds,
                                 uint32_t runWaitMilliseconds = kRunCompileWaitMilliseconds);

    // Drains the runtime's errors; true when none was pending. The last one
    // read is kept as the engine's last Cg error.
    static bool checkCgError();
    static CGerror GetLastCgError();

    CGprogram getProgram() const { return m_program; }
    // The program failed to compile or load.
    bool hasFailed() const { return m_programFailed; }
    // The program was still compiling when the binding was last set up.
    bool isPending() const { return m_programPending; }
    CGprofile getProfile() const { return m_profile; }
    const PArray<PCgParameterGL>& getRecords() const { return m_streamsAndParameters; }
    PCgParameterGL* getFirstUniform() const { return m_firstUniform; }
    PCgParameterGL* getFirstTexture() const { return m_firstTexture; }
    const PArray<uint32_t>& getParameterWords() const { return m_parameterWords; }

    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();

protected:
    // Stream records, then uniform records, then texture records.
    PArray<PCgParameterGL> m_streamsAndParameters;
    PCgParameterGL* m_firstUniform = nullptr;
    PCgParameterGL* m_firstTexture = nullptr;
    // One word per uniform and texture definition, -1 once resolved.
    PArray<uint32_t> m_parameterWords;
    CGprogram m_program = nullptr;
    CGprofile m_profile = CG_PROFILE_UNKNOWN;
    // Set when the Cg runtime refused the program (compile or load), which
    // it would again at every bind, at a compile's cost each time.
    bool m_programFailed = false;
    bool m_programPending = false;

private:
    void destroyProgram();
};

class PCgBindingVpGL : public PCgBindingGL
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

class PCgBindingFpGL : public PCgBindingGL
{
public:
    static PClassDescriptor* GetClassDescriptor();
    static void DeclareMembers();
};

}  // namespace Plinth::PRendering
