// The GL 4.1 calls are linked directly; a program is loaded only in a
// context that meets what the game's drawing needs, GL 4.1 among it.
#define GL_GLEXT_PROTOTYPES

#include "platform/cgkit/CgkitRuntime.h"
#include "rendering/platform/GL/PlinthContextNeedGL.h"

#include <Cg/cgGL.h>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace Cgkit
{

// One separable GL program and the Cg programs that share it: programs of the
// same stage and GLSL are one load of the driver however many there are (the
// passes of an effect often name one program). GL keeps uniform values in
// the program, so it holds one Cg program's values at a time; the others
// keep theirs and send them all when they take it over.
struct LoadedProgram
{
    GLuint name = 0;
    std::size_t users = 0;
    CgkitProgram* holder = nullptr;  // whose values GL holds; null: nobody's
};

namespace
{

// GL state is per GL context and the engine has one, so the stage bindings
// are the runtime's, not a Cg context's. Only the thread with the GL context
// current calls in here.
struct StageBinding
{
    CgkitProgram* program = nullptr;
    bool enabled = false;
};

StageBinding g_stages[2];
GLuint g_pipeline = 0;
int g_contextCount = 0;
// The loaded programs by stage and GLSL text, under the same rule as the
// stage bindings.
std::unordered_map<std::string, LoadedProgram> g_loaded[2];

constexpr GLbitfield kStageBits[] = {GL_VERTEX_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
constexpr GLenum kShaderTypes[] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};

int IndexOf(Stage stage)
{
    return stage == Stage::Vertex ? 0 : 1;
}

// Separable programs and the GLSL version written need GL 4.1; the programs
// are loaded only where the game draws, by the measure the game's start and
// its compile program take of their contexts, which also asks the
// compatibility profile for the engine's and the movies' drawing.
bool CurrentGLMeetsTheGamesNeed()
{
    return Plinth::PPlatform::JudgeCurrentContextGL().meetsNeed;
}

bool StageIsActive(const StageBinding& binding)
{
    return binding.enabled && binding.program != nullptr && binding.program->glProgram != 0;
}

void ApplyStage(int index)
{
    const StageBinding& binding = g_stages[index];
    const GLuint program = StageIsActive(binding) ? binding.program->glProgram : 0;
    if (g_pipeline == 0)
    {
        if (program == 0)
            return;
        glGenProgramPipelines(1, &g_pipeline);
    }
    glUseProgramStages(g_pipeline, kStageBits[index], program);
    glUseProgram(0);
    const bool anyActive = StageIsActive(g_stages[0]) || StageIsActive(g_stages[1]);
    glBindProgramPipeline(anyActive ? g_pipeline : 0);
}

bool ProfileStage(CGprofile profile, int& index)
{
    Stage stage = Stage::Vertex;
    if (!StageOfProfile(profile, stage))
    {
        RaiseError(CG_INVALID_PROFILE_ERROR);
        return false;
    }
    index = IndexOf(stage);
    return true;
}

GLenum TextureTarget(SamplerDimension dimension)
{
    switch (dimension)
    {
        case SamplerDimension::Texture1D:
            return GL_TEXTURE_1D;
        case SamplerDimension::Texture2D:
            return GL_TEXTURE_2D;
        case SamplerDimension::Texture3D:
            return GL_TEXTURE_3D;
        case SamplerDimension::Cube:
            return GL_TEXTURE_CUBE_MAP;
    }
    return GL_TEXTURE_2D;
}

using MatrixUpload = void (*)(GLuint, GLint, GLsizei, GLboolean, const GLfloat*);
// Indexed by [rows - 2][columns - 2]: a source matrix of r rows is a GLSL
// matrix of r columns.
// clang-format off
constexpr MatrixUpload kMatrixUploads[3][3] = {
    {glProgramUniformMatrix2fv,   glProgramUniformMatrix2x3fv, glProgramUniformMatrix2x4fv}, // 2 rows
    {glProgramUniformMatrix3x2fv, glProgramUniformMatrix3fv,   glProgramUniformMatrix3x4fv}, // 3 rows
    {glProgramUniformMatrix4x2fv, glProgramUniformMatrix4x3fv, glProgramUniformMatrix4fv  }, // 4 rows
};
// clang-format on

template <typename Integer>
std::vector<Integer> ToIntegers(const std::vector<float>& values)
{
    std::vector<Integer> integers(values.size());
    std::transform(values.begin(), values.end(), integers.begin(),
                   [](float value) { return static_cast<Integer>(value); });
    return integers;
}

void Upload(const CgkitParameter& parameter)
{
    const ParameterInfo& info = parameter.info;
    const GLuint program = parameter.program->glProgram;
    const GLint location = parameter.location;
    const auto count = static_cast<GLsizei>(std::max<std::uint32_t>(info.arraySize, 1));
    const float* values = parameter.values.data();
    if (info.isMatrix())
    {
        if (info.rows <= 4 && info.columns >= 2 && info.columns <= 4)
            kMatrixUploads[info.rows - 2][info.columns - 2](program, location, count, GL_FALSE,
                                                            values);
        return;
    }
    switch (info.valueType)
    {
        case ValueType::Float:
        {
            switch (info.columns)
            {
                case 1:
                    glProgramUniform1fv(program, location, count, values);
                    break;
                case 2:
                    glProgramUniform2fv(program, location, count, values);
                    break;
                case 3:
                    glProgramUniform3fv(program, location, count, values);
                    break;
                case 4:
                    glProgramUniform4fv(program, location, count, values);
                    break;
            }
            break;
        }
        case ValueType::Int:
        {
            const std::vector<GLint> integers = ToIntegers<GLint>(parameter.values);
            switch (info.columns)
            {
                case 1:
                    glProgramUniform1iv(program, location, count, integers.data());
                    break;
                case 2:
                    glProgramUniform2iv(program, location, count, integers.data());
                    break;
                case 3:
                    glProgramUniform3iv(program, location, count, integers.data());
                    break;
                case 4:
                    glProgramUniform4iv(program, location, count, integers.data());
                    break;
            }
            break;
        }
        case ValueType::UInt:
        {
            const std::vector<GLuint> integers = ToIntegers<GLuint>(parameter.values);
            switch (info.columns)
            {
                case 1:
                    glProgramUniform1uiv(program, location, count, integers.data());
                    break;
                case 2:
                    glProgramUniform2uiv(program, location, count, integers.data());
                    break;
                case 3:
                    glProgramUniform3uiv(program, location, count, integers.data());
                    break;
                case 4:
                    glProgramUniform4uiv(program, location, count, integers.data());
                    break;
            }
            break;
        }
    }
}

void UploadValue(CgkitParameter& parameter)
{
    // A uniform that no stage reads holds no values, and the game's driver,
    // which linked the same text, gives it no location either.
    if (parameter.location >= 0 && !parameter.values.empty())
        Upload(parameter);
    parameter.dirty = false;
}

// Whether the program's values may go to its GL program now. While another
// program that shares it is bound with its values in it, that one draws
// with them, so this one's values wait until it is bound itself; otherwise
// it takes the GL program over, sending all its values first.
bool HoldValues(CgkitProgram& program)
{
    LoadedProgram& loaded = *program.loaded;
    if (loaded.holder == &program)
        return true;
    if (loaded.holder != nullptr &&
        g_stages[IndexOf(program.compiled.stage)].program == loaded.holder)
        return false;
    loaded.holder = &program;
    for (CgkitParameter& parameter : program.parameters)
    {
        if (parameter.info.kind == ParameterKind::Uniform)
            UploadValue(parameter);
    }
    return true;
}

void MarkChanged(CgkitParameter& parameter)
{
    parameter.dirty = true;
    if (parameter.program->context->settingMode == CG_IMMEDIATE_PARAMETER_SETTING)
        SendParameter(parameter);
}

// A parameter of the kind a call applies to.
bool CheckKind(CGparameter parameter, ParameterKind kind)
{
    if (parameter == nullptr)
    {
        RaiseError(CG_INVALID_PARAM_HANDLE_ERROR);
        return false;
    }
    if (parameter->info.kind != kind)
    {
        RaiseError(CG_INVALID_PARAMETER_TYPE_ERROR);
        return false;
    }
    return true;
}

// A uniform that a setter may write: checks the handle, the kind and the
// shape the setter writes.
bool CheckUniform(CGparameter parameter, bool matrix, bool array, const float* values)
{
    if (!CheckKind(parameter, ParameterKind::Uniform))
        return false;
    const ParameterInfo& info = parameter->info;
    if (info.isMatrix() != matrix)
    {
        RaiseError(matrix ? CG_NOT_MATRIX_PARAM_ERROR : CG_INVALID_VALUE_TYPE_ERROR);
        return false;
    }
    if ((info.arraySize != 0) != array)
    {
        RaiseError(array ? CG_NOT_ARRAY_PARAM_ERROR : CG_ARRAY_PARAM_ERROR);
        return false;
    }
    if (values == nullptr)
    {
        RaiseError(CG_INVALID_PARAMETER_ERROR);
        return false;
    }
    return true;
}

// The elements an array setter writes; an element count of 0 means up to the
// end of the array.
bool ElementRange(const CgkitParameter& parameter, long offset, long elementCount,
                  std::uint32_t& first, std::uint32_t& count)
{
    const long size = parameter.info.arraySize;
    if (offset < 0 || elementCount < 0 || offset > size || elementCount > size - offset ||
        (elementCount == 0 && offset == size))
    {
        RaiseError(CG_OUT_OF_ARRAY_BOUNDS_ERROR);
        return false;
    }
    first = static_cast<std::uint32_t>(offset);
    count = static_cast<std::uint32_t>(elementCount == 0 ? size - offset : elementCount);
    return true;
}

// Writes `count` elements from `first` on, each given as `width` floats of
// which the parameter keeps as many as it has components.
void StoreVectors(CgkitParameter& parameter, std::uint32_t first, std::uint32_t count,
                  std::uint32_t width, const float* values)
{
    if (parameter.values.empty())  // no stage reads it
        return;
    const std::uint32_t columns = parameter.info.columns;
    const std::uint32_t kept = std::min(width, columns);
    for (std::uint32_t element = 0; element < count; ++element)
        std::copy_n(values + element * width, kept, &parameter.values[(first + element) * columns]);
    MarkChanged(parameter);
}

// Matrices arrive column by column and are kept row by row.
void StoreMatrices(CgkitParameter& parameter, std::uint32_t first, std::uint32_t count,
                   const float* matrices)
{
    if (parameter.values.empty())  // no stage reads it
        return;
    const std::uint32_t rows = parameter.info.rows;
    const std::uint32_t columns = parameter.info.columns;
    for (std::uint32_t element = 0; element < count; ++element)
    {
        const float* source = matrices + element * rows * columns;
        float* target = &parameter.values[(first + element) * rows * columns];
        for (std::uint32_t row = 0; row < rows; ++row)
        {
            for (std::uint32_t column = 0; column < columns; ++column)
                target[row * columns + column] = source[column * rows + row];
        }
    }
    MarkChanged(parameter);
}

void SetVector(CGparameter parameter, std::uint32_t width, const float* values)
{
    if (parameter != nullptr && parameter->info.kind == ParameterKind::VaryingInput)
    {
        if (values == nullptr)
            return RaiseError(CG_INVALID_PARAMETER_ERROR);
        GLfloat value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::copy_n(values, width, value);
        glVertexAttrib4fv(parameter->info.attribute, value);
        return;
    }
    if (CheckUniform(parameter, false, false, values))
        StoreVectors(*parameter, 0, 1, width, values);
}

void SetVectorArray(CGparameter parameter, std::uint32_t width, long offset, long elementCount,
                    const float* values)
{
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    if (CheckUniform(parameter, false, true, values) &&
        ElementRange(*parameter, offset, elementCount, first, count))
        StoreVectors(*parameter, first, count, width, values);
}

bool CheckSampler(CGparameter parameter)
{
    return CheckKind(parameter, ParameterKind::Sampler);
}

bool CheckVaryingInput(CGparameter parameter)
{
    return CheckKind(parameter, ParameterKind::VaryingInput);
}

void BindParameterTexture(const CgkitParameter& parameter, GLuint texture)
{
    glActiveTexture(GL_TEXTURE0 + parameter.info.unit);
    glBindTexture(TextureTarget(parameter.info.dimension), texture);
}

bool IsIntegerType(GLenum type)
{
    return type != GL_FLOAT && type != GL_HALF_FLOAT && type != GL_DOUBLE;
}

}  // namespace

void SendParameter(CgkitParameter& parameter)
{
    CgkitProgram& program = *parameter.program;
    if (parameter.info.kind != ParameterKind::Uniform || program.glProgram == 0 ||
        !HoldValues(program))
        return;
    if (parameter.dirty)
        UploadValue(parameter);
}

void SendDirtyParameters(CgkitProgram& program)
{
    // A program that takes its GL program over sends all its values here.
    if (program.glProgram == 0 || !HoldValues(program))
        return;
    for (CgkitParameter& parameter : program.parameters)
    {
        if (parameter.dirty)
            SendParameter(parameter);
    }
}

void ReleaseGLProgram(CgkitProgram& program)
{
    for (int index = 0; index < 2; ++index)
    {
        if (g_stages[index].program == &program)
        {
            g_stages[index].program = nullptr;
            ApplyStage(index);
        }
    }
    if (program.loaded == nullptr)
        return;
    LoadedProgram& loaded = *program.loaded;
    if (loaded.holder == &program)
        loaded.holder = nullptr;
    if (--loaded.users == 0)
    {
        glDeleteProgram(loaded.name);
        g_loaded[IndexOf(program.compiled.stage)].erase(program.compiled.glsl);
    }
    program.loaded = nullptr;
    program.glProgram = 0;
    for (CgkitParameter& parameter : program.parameters)
        parameter.location = -1;
}

bool IsLoaded(Stage stage, const std::string& glsl)
{
    return g_loaded[IndexOf(stage)].count(glsl) != 0;
}

void OnContextCreated()
{
    ++g_contextCount;
}

void OnContextDestroyed()
{
    if (--g_contextCount != 0)
        return;
    g_stages[0] = {};
    g_stages[1] = {};
    // Each context released its programs' loads, so the table is empty by
    // now; the next context starts from an empty one whatever happened.
    g_loaded[0].clear();
    g_loaded[1].clear();
    if (g_pipeline != 0)
    {
        glBindProgramPipeline(0);
        glDeleteProgramPipelines(1, &g_pipeline);
        g_pipeline = 0;
    }
}

}  // namespace Cgkit

using Cgkit::RaiseError;

void cgGLSetDebugMode(CGbool)
{
    // This runtime has no extra GL checks to switch; the call is taken for
    // callers that turn them off.
}

CGbool cgGLIsProfileSupported(CGprofile profile)
{
    const bool arbProfile = profile == CG_PROFILE_ARBVP1 || profile == CG_PROFILE_ARBFP1;
    return arbProfile && Cgkit::CurrentGLMeetsTheGamesNeed() ? CG_TRUE : CG_FALSE;
}

CGprofile cgGLGetLatestProfile(CGGLenum profileType)
{
    if (profileType != CG_GL_VERTEX && profileType != CG_GL_FRAGMENT)
    {
        RaiseError(CG_INVALID_ENUMERANT_ERROR);
        return CG_PROFILE_UNKNOWN;
    }
    if (!Cgkit::CurrentGLMeetsTheGamesNeed())
        return CG_PROFILE_UNKNOWN;
    return profileType == CG_GL_VERTEX ? CG_PROFILE_ARBVP1 : CG_PROFILE_ARBFP1;
}

void cgGLEnableProfile(CGprofile profile)
{
    int index = 0;
    if (!Cgkit::ProfileStage(profile, index))
        return;
    Cgkit::g_stages[index].enabled = true;
    Cgkit::ApplyStage(index);
}

void cgGLDisableProfile(CGprofile profile)
{
    int index = 0;
    if (!Cgkit::ProfileStage(profile, index))
        return;
    Cgkit::g_stages[index].enabled = false;
    Cgkit::ApplyStage(index);
}

void cgGLLoadProgram(CGprogram program)
{
    if (program == nullptr)
        return RaiseError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    std::string& listing = program->context->listing;
    listing.clear();
    if (const auto context = Plinth::PPlatform::JudgeCurrentContextGL(); !context.meetsNeed)
    {
        listing = std::string("cgc: error: the game needs ") + Plinth::PPlatform::kContextNeedGL +
                  "; the current GL context: " + context.context + "\n";
        return RaiseError(CG_PROGRAM_LOAD_ERROR);
    }
    Cgkit::ReleaseGLProgram(*program);
    const int index = Cgkit::IndexOf(program->compiled.stage);
    auto& loadedPrograms = Cgkit::g_loaded[index];
    auto loaded = loadedPrograms.find(program->compiled.glsl);
    if (loaded == loadedPrograms.end())
    {
        const char* text = program->compiled.glsl.c_str();
        GLint linked = GL_FALSE;
        // The driver compiles the text again, as the compile process did,
        // unless its shader cache holds it.
        const GLuint glProgram = glCreateShaderProgramv(Cgkit::kShaderTypes[index], 1, &text);
        if (glProgram != 0)
            glGetProgramiv(glProgram, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE)
        {
            if (glProgram != 0)
            {
                GLint length = 0;
                glGetProgramiv(glProgram, GL_INFO_LOG_LENGTH, &length);
                std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
                glGetProgramInfoLog(glProgram, length, nullptr, log.data());
                listing = log.c_str();
                glDeleteProgram(glProgram);
            }
            return RaiseError(CG_PROGRAM_LOAD_ERROR);
        }
        loaded =
            loadedPrograms.emplace(program->compiled.glsl, Cgkit::LoadedProgram{glProgram}).first;
    }
    ++loaded->second.users;
    program->loaded = &loaded->second;
    program->glProgram = loaded->second.name;
    // The same text has the same locations, whichever program loaded it.
    for (CgkitParameter& parameter : program->parameters)
    {
        if (parameter.info.kind != Cgkit::ParameterKind::Uniform)
            continue;
        parameter.location =
            glGetUniformLocation(program->glProgram, parameter.info.glslName.c_str());
        parameter.dirty = true;
    }
    Cgkit::SendDirtyParameters(*program);
}

void cgGLBindProgram(CGprogram program)
{
    if (program == nullptr)
        return RaiseError(CG_INVALID_PROGRAM_HANDLE_ERROR);
    if (program->glProgram == 0)
        return RaiseError(CG_PROGRAM_NOT_LOADED_ERROR);
    const int index = Cgkit::IndexOf(program->compiled.stage);
    Cgkit::g_stages[index].program = program;
    Cgkit::SendDirtyParameters(*program);
    Cgkit::ApplyStage(index);
}

void cgGLUnbindProgram(CGprofile profile)
{
    int index = 0;
    if (!Cgkit::ProfileStage(profile, index))
        return;
    Cgkit::g_stages[index].program = nullptr;
    Cgkit::ApplyStage(index);
}

void cgGLSetParameter1f(CGparameter parameter, float x)
{
    Cgkit::SetVector(parameter, 1, &x);
}

void cgGLSetParameter2fv(CGparameter parameter, const float* values)
{
    Cgkit::SetVector(parameter, 2, values);
}

void cgGLSetParameter3fv(CGparameter parameter, const float* values)
{
    Cgkit::SetVector(parameter, 3, values);
}

void cgGLSetParameter4fv(CGparameter parameter, const float* values)
{
    Cgkit::SetVector(parameter, 4, values);
}

void cgGLSetParameterArray1f(CGparameter parameter, long offset, long elementCount,
                             const float* values)
{
    Cgkit::SetVectorArray(parameter, 1, offset, elementCount, values);
}

void cgGLSetParameterArray2f(CGparameter parameter, long offset, long elementCount,
                             const float* values)
{
    Cgkit::SetVectorArray(parameter, 2, offset, elementCount, values);
}

void cgGLSetParameterArray3f(CGparameter parameter, long offset, long elementCount,
                             const float* values)
{
    Cgkit::SetVectorArray(parameter, 3, offset, elementCount, values);
}

void cgGLSetParameterArray4f(CGparameter parameter, long offset, long elementCount,
                             const float* values)
{
    Cgkit::SetVectorArray(parameter, 4, offset, elementCount, values);
}

void cgGLSetMatrixParameterfc(CGparameter parameter, const float* matrix)
{
    if (Cgkit::CheckUniform(parameter, true, false, matrix))
        Cgkit::StoreMatrices(*parameter, 0, 1, matrix);
}

void cgGLSetMatrixParameterArrayfc(CGparameter parameter, long offset, long elementCount,
                                   const float* matrices)
{
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    if (Cgkit::CheckUniform(parameter, true, true, matrices) &&
        Cgkit::ElementRange(*parameter, offset, elementCount, first, count))
        Cgkit::StoreMatrices(*parameter, first, count, matrices);
}

void cgGLSetTextureParameter(CGparameter parameter, GLuint texture)
{
    if (Cgkit::CheckSampler(parameter))
        parameter->texture = texture;
}

void cgGLEnableTextureParameter(CGparameter parameter)
{
    if (Cgkit::CheckSampler(parameter))
        Cgkit::BindParameterTexture(*parameter, parameter->texture);
}

void cgGLDisableTextureParameter(CGparameter parameter)
{
    if (Cgkit::CheckSampler(parameter))
        Cgkit::BindParameterTexture(*parameter, 0);
}

GLenum cgGLGetTextureEnum(CGparameter parameter)
{
    if (!Cgkit::CheckSampler(parameter))
        return GL_INVALID_OPERATION;
    return GL_TEXTURE0 + parameter->info.unit;
}

void cgGLSetParameterPointer(CGparameter parameter, GLint componentCount, GLenum type,
                             GLsizei stride, const GLvoid* pointer)
{
    if (!Cgkit::CheckVaryingInput(parameter))
        return;
    if (componentCount < 1 || componentCount > 4 || stride < 0)
        return RaiseError(CG_INVALID_PARAMETER_ERROR);
    const bool normalized = parameter->info.normalized && Cgkit::IsIntegerType(type);
    glVertexAttribPointer(parameter->info.attribute, componentCount, type,
                          normalized ? GL_TRUE : GL_FALSE, stride, pointer);
}

void cgGLEnableClientState(CGparameter parameter)
{
    if (Cgkit::CheckVaryingInput(parameter))
        glEnableVertexAttribArray(parameter->info.attribute);
}

void cgGLDisableClientState(CGparameter parameter)
{
    if (Cgkit::CheckVaryingInput(parameter))
        glDisableVertexAttribArray(parameter->info.attribute);
}
