/*
 * Compiles one Cg program to GLSL in two passes that share one listing of messages. CompileToGlsl
 * turns the arguments into a macro preamble. CompileToSpirv runs glslang's HLSL front end under
 * DX9 rules, then links, maps I/O and checks structure sizes before emitting SPIR-V. GlslWriter
 * parses that SPIR-V with SPIRV-Cross, records uniforms, samplers and vertex inputs as parameters,
 * and renames and decorates them. It fixes locations from the semantic tables and writes GLSL
 * 4.10. A failing step appends its message and returns false, and the steps after it do not run.
 */
#include "platform/cgkit/CgkitCompiler.h"

#include <glslang/Include/intermediate.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross_c.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace Cgkit
{
namespace
{

// A prefix letter and a number ("s3"), built by appending: g++ 12 at -O3
// reports a false overlap for a literal added before a temporary string.
std::string NumberedName(char prefix, std::size_t number)
{
    std::string name(1, prefix);
    name += std::to_string(number);
    return name;
}

// A semantic family and the locations it occupies: "TEXCOORD" with index n
// goes to firstLocation + n while n < count.
struct SemanticLocation
{
    const char* base;
    std::uint32_t firstLocation;
    // How many indices the family takes: TEXCOORD in the attribute table has 8, so TEXCOORD7 lands
    // on 15 and TEXCOORD8 matches no row.
    std::uint32_t count;
    bool normalized;  // integer vertex data of this family reads as 0..1
};

// Vertex attributes follow the conventional aliasing of the fixed-function
// arrays onto the 16 generic attributes, so that a semantic always lands on
// the same attribute number.
// clang-format off
constexpr SemanticLocation kAttributeSemantics[] = {
    {"POSITION",     0,  1,  false},
    {"BLENDWEIGHT",  1,  1,  true },
    {"NORMAL",       2,  1,  true },
    {"COLOR",        3,  2,  true },
    {"DIFFUSE",      3,  1,  true },
    {"SPECULAR",     4,  1,  true },
    {"FOGCOORD",     5,  1,  false},
    {"FOG",          5,  1,  false},
    {"TESSFACTOR",   5,  1,  false},
    {"PSIZE",        6,  1,  false},
    {"BLENDINDICES", 7,  1,  false},
    {"TEXCOORD",     8,  8,  false},
    {"TANGENT",      14, 1,  true },
    {"BINORMAL",     15, 1,  true },
    {"ATTR",         0,  16, false},
};

// Values passed from the vertex to the fragment stage meet by location.
constexpr SemanticLocation kVaryingSemantics[] = {
    {"TEXCOORD", 0,  16, false},
    {"COLOR",    16, 2,  false},
    {"FOG",      18, 1,  false},
    {"FOGCOORD", 18, 1,  false},
};

// Fragment outputs COLOR0 to COLOR3 take render-target locations 0 to 3.
constexpr SemanticLocation kFragmentOutputSemantics[] = {
    {"COLOR", 0, 4, false},
};
// clang-format on

constexpr std::uint32_t kAttributeCount = 16;

// Upper-cases the semantic and splits off its trailing digits as the index; no digits means index
// 0. It stores firstLocation + index in location and returns the row, or returns null and leaves
// location unchanged. Example: "texcoord3" gives base TEXCOORD and index 3, so location 3 in the
// varying table and 11 in the attribute table. An empty semantic has an empty base and matches no
// row.
template <std::size_t N>
const SemanticLocation* FindLocation(const SemanticLocation (&table)[N],
                                     const std::string& semantic, std::uint32_t& location)
{
    std::string upper;
    for (char c : semantic)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t digits = upper.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(upper[digits - 1])))
        --digits;
    const std::string base = upper.substr(0, digits);
    // Three digits at most are read; any larger index matches no row.
    const std::uint32_t index =
        digits == upper.size() ? 0
                               : static_cast<std::uint32_t>(std::stoul(upper.substr(digits, 3)));
    for (const SemanticLocation& row : table)
    {
        // Rows are tried in table order, so the first row with this base whose count covers the
        // index wins. ATTR comes last and reaches all 16 attributes, aliasing the named families:
        // ATTR3, COLOR0 and DIFFUSE all give attribute 3.
        if (base == row.base && index < row.count)
        {
            location = row.firstLocation + index;
            return &row;
        }
    }
    return nullptr;
}

// True only for a non-empty run of letters, digits and underscores that does not begin with a
// digit; "1X" and "A-B" fail.
bool IsIdentifier(const std::string& text)
{
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    for (char c : text)
    {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

// Cg's fixed-point types have no HLSL spelling; they compute as half here.
constexpr const char* kCgTypePreamble =
    "#define fixed half\n"
    "#define fixed2 half2\n"
    "#define fixed3 half3\n"
    "#define fixed4 half4\n";

// Turns the argument list into macro definitions for the preamble. Profile
// options tune limits of assembly targets that GLSL does not have, so they are
// taken and not used.
bool ReadArguments(const char* const* arguments, std::string& preamble, std::string& listing)
{
    // The fixed-type defines come first, and each -D appends its own #define line after them.
    preamble = kCgTypePreamble;
    if (arguments == nullptr)
        return true;
    // The argument list ends at a null pointer.
    for (const char* const* argument = arguments; *argument != nullptr; ++argument)
    {
        std::string text = *argument;
        if (text == "-profileopts")
        {
            // The value must be present; testing argument[1] before the increment keeps the loop
            // from stepping past the terminating null.
            if (argument[1] == nullptr)
            {
                listing += "cgc: error: -profileopts needs a list of options\n";
                return false;
            }
            ++argument;
            continue;
        }
        // rfind at position 0 tests whether the text starts with "-D".
        if (text.rfind("-D", 0) != 0)
        {
            listing += "cgc: warning: ignoring option '" + text + "'\n";
            continue;
        }
        std::string definition = text.substr(2);
        // "-DNAME=V" carries the definition in the same argument; a bare "-D" takes the next
        // argument as the definition.
        if (definition.empty())
        {
            if (argument[1] == nullptr)
            {
                listing += "cgc: error: -D needs a macro definition\n";
                return false;
            }
            definition = *++argument;
        }
        const std::size_t equals = definition.find('=');
        const std::string name = definition.substr(0, equals);
        // "-DQUALITY" gives "#define QUALITY 1", "-DQ=2" gives "#define Q 2", and "-DQ=" gives an
        // empty value.
        const std::string value = equals == std::string::npos ? "1" : definition.substr(equals + 1);
        // A line break in the value would end the #define line and turn the rest into source text.
        if (!IsIdentifier(name) || value.find_first_of("\r\n") != std::string::npos)
        {
            listing += "cgc: error: invalid macro definition '" + definition + "'\n";
            return false;
        }
        preamble += "#define " + name + " " + value + "\n";
    }
    return true;
}

void InitializeGlslangOnce()
{
    static std::once_flag once;
    // call_once runs glslang's process-wide setup a single time, even when several threads compile
    // at once.
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// The most members one SPIR-V structure takes: an instruction's word count
// is 16 bits, and OpTypeStruct spends two words beside its members.
constexpr std::size_t kLargestStructureMembers = 0xffff - 2;

// Finds the first structure, among the types of every node of the program's
// tree, with more members than SPIR-V takes. glslang writes each of them as
// one OpTypeStruct (the HLSL uniforms not in a cbuffer as the global uniform
// block) and truncates a word count past 16 bits without a word said, so the
// SPIR-V it writes for such a structure no longer tells how many members it
// had; its tree does. Members glslang leaves out of the SPIR-V (void ones)
// do not count.
class StructureSizeCheck : public glslang::TIntermTraverser
{
public:
    // The structure's type and member count; null while none is too large.
    const glslang::TType* tooLarge = nullptr;
    // Members counted for tooLarge; zero while none is found.
    std::size_t memberCount = 0;

    // Symbols and constants have no children to stop; the other visits return check's result, and
    // false keeps the traverser from descending into the node's children.
    void visitSymbol(glslang::TIntermSymbol* node) override { check(node->getType()); }
    void visitConstantUnion(glslang::TIntermConstantUnion* node) override
    {
        check(node->getType());
    }
    bool visitBinary(glslang::TVisit, glslang::TIntermBinary* node) override
    {
        return check(node->getType());
    }
    bool visitUnary(glslang::TVisit, glslang::TIntermUnary* node) override
    {
        return check(node->getType());
    }
    bool visitSelection(glslang::TVisit, glslang::TIntermSelection* node) override
    {
        return check(node->getType());
    }
    bool visitAggregate(glslang::TVisit, glslang::TIntermAggregate* node) override
    {
        return check(node->getType());
    }

private:
    // Whether to go on: false once a structure is too large.
    bool check(const glslang::TType& type)
    {
        // Once a structure is found, every later check returns false, so the traversal stops
        // descending.
        if (tooLarge != nullptr)
            return false;
        // m_seen holds each member list already counted, so a structure shared by many nodes, or
        // nested in several places, is walked only once.
        if (!type.isStruct() || type.getStruct() == nullptr ||
            !m_seen.insert(type.getStruct()).second)
            return true;
        std::size_t members = 0;
        for (const glslang::TTypeLoc& member : *type.getStruct())
        {
            // Hidden members are the ones glslang leaves out of the SPIR-V, so they take no word
            // of the OpTypeStruct.
            if (member.type->hiddenMember())
                continue;
            ++members;
            // Nested structures are checked first, so a too-large inner structure is reported
            // before its parent.
            if (!check(*member.type))
                return false;
        }
        // The limit is 65533: a structure with 65534 counted members is reported, one with 65533
        // is not.
        if (members > kLargestStructureMembers)
        {
            tooLarge = &type;
            memberCount = members;
            return false;
        }
        return true;
    }

    std::unordered_set<const glslang::TTypeList*> m_seen;
};

// The block glslang's HLSL front end gathers the uniforms outside any cbuffer
// in; no Cg identifier can take its name.
constexpr const char* kGlobalUniformBlock = "$Global";

bool StructuresFitSpirv(const glslang::TIntermediate& intermediate, std::string& listing)
{
    StructureSizeCheck check;
    // The check walks the whole linked tree from its root, reaching every node type the traverser
    // visits.
    intermediate.getTreeRoot()->traverse(&check);
    if (check.tooLarge == nullptr)
        return true;
    const std::string counts = " (" + std::to_string(check.memberCount) + " members; at most " +
                               std::to_string(kLargestStructureMembers) + ")";
    const glslang::TString& name = check.tooLarge->getTypeName();
    // The global uniform block gets a message about the program's uniforms, because its name means
    // nothing to a Cg author.
    if (check.tooLarge->getBasicType() == glslang::EbtBlock && name == kGlobalUniformBlock)
        listing += "cgc: error: the program's uniforms are too many for one SPIR-V structure" +
                   counts + "\n";
    else
        listing += "cgc: error: structure '" + std::string(name.c_str()) +
                   "' has too many members for one SPIR-V structure" + counts + "\n";
    return false;
}

bool CompileToSpirv(Stage stage, const char* source, const char* entry, const std::string& preamble,
                    std::vector<unsigned int>& spirv, std::string& listing)
{
    InitializeGlslangOnce();
    const EShLanguage language = stage == Stage::Vertex ? EShLangVertex : EShLangFragment;
    // DX9 compatibility governs how the HLSL is read; the SPIR-V and Vulkan rules govern the
    // output.
    const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible |
                                                   EShMsgSpvRules | EShMsgVulkanRules);
    glslang::TShader shader(language);
    // glslang keeps the source pointer, so source and preamble must stay alive through parse.
    shader.setStrings(&source, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(entry);
    // The entry name is both the SPIR-V entry point and the function looked up in the source.
    shader.setSourceEntryPoint(entry);
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // HLSL I/O mapping together with automatic bindings and locations gives every resource a
    // number; GlslWriter later overwrites the locations and sampler bindings it cares about.
    shader.setHlslIoMapping(true);
    shader.setEnvTargetHlslFunctionality1();  // keeps each input's semantic in the SPIR-V
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    // 100 is the default version, with forward compatibility off.
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages);
    // The info log is appended even after a successful parse, so warnings reach the listing.
    listing += shader.getInfoLog();
    if (!parsed)
        return false;

    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO runs only when link succeeds, because of the short-circuit.
    const bool linked = program.link(messages) && program.mapIO();
    listing += program.getInfoLog();
    // The size check must come before GlslangToSpv, whose output cannot show an oversized
    // structure.
    if (!linked || !StructuresFitSpirv(*program.getIntermediate(language), listing))
        return false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger);
    listing += logger.getAllMessages();
    // An empty word vector counts as a failure even if no message was logged.
    return !spirv.empty();
}

struct SpirvCrossContextDeleter
{
    // Destroying the context frees everything allocated through it, including the compiler, the
    // parsed IR and the resource lists.
    void operator()(spvc_context_s* context) const { spvc_context_destroy(context); }
};

// Reflects the SPIR-V into parameters, fixes the locations, units and names
// the GL side relies on, and writes the GLSL.
class GlslWriter
{
public:
    // Keeps references to program and listing, so both must outlive the writer.
    GlslWriter(Stage stage, CompiledProgram& program, std::string& listing)
        : m_stage(stage), m_program(program), m_listing(listing)
    {
    }

    bool write(const std::vector<unsigned int>& spirv)
    {
        spvc_context context = nullptr;
        if (spvc_context_create(&context) != SPVC_SUCCESS)
            return fail("cgc: error: out of memory");
        // The context is owned before any further call, so failWithCrossError can read its last
        // error and the context is freed on every return.
        m_context.reset(context);
        spvc_parsed_ir ir = nullptr;
        // With TAKE_OWNERSHIP the compiler takes the parsed IR over instead of copying it.
        if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
            spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir,
                                         SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                         &m_compiler) != SPVC_SUCCESS ||
            spvc_compiler_create_shader_resources(m_compiler, &m_resources) != SPVC_SUCCESS)
            return failWithCrossError();

        // Names and decorations must all be set before writeGlsl compiles. A failure stops the
        // chain, leaving whatever parameters were already pushed in m_program.
        if (!reflectUniforms() || !reflectSamplers() || !placeInputs() || !placeOutputs() ||
            !checkUnsupported())
            return false;
        return writeGlsl();
    }

private:
    bool fail(const std::string& message)
    {
        m_listing += message + "\n";
        return false;
    }

    bool failWithCrossError()
    {
        return fail(std::string("cgc: error: ") +
                    spvc_context_get_last_error_string(m_context.get()));
    }

    // count is zeroed first, so a failed lookup reads as an empty list.
    const spvc_reflected_resource* resources(spvc_resource_type type, std::size_t& count) const
    {
        const spvc_reflected_resource* list = nullptr;
        count = 0;
        spvc_resources_get_resource_list_for_type(m_resources, type, &list, &count);
        return list;
    }

    // Returns the UserSemantic decoration, which setEnvTargetHlslFunctionality1 keeps in the
    // SPIR-V. An absent one yields "", which FindLocation never matches.
    std::string semanticOf(spvc_variable_id id) const
    {
        const char* semantic =
            spvc_compiler_get_decoration_string(m_compiler, id, SpvDecorationUserSemantic);
        return semantic != nullptr ? semantic : "";
    }

    bool isBuiltIn(spvc_variable_id id) const
    {
        return spvc_compiler_has_decoration(m_compiler, id, SpvDecorationBuiltIn) == SPVC_TRUE;
    }

    // Uniforms live in blocks (HLSL's $Global among them); each member is one
    // parameter. Blocks and members are renamed so that GL finds each value
    // under a name no GLSL keyword can clash with.
    bool reflectUniforms()
    {
        std::size_t blockCount = 0;
        const spvc_reflected_resource* blocks =
            resources(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, blockCount);
        for (std::size_t block = 0; block < blockCount; ++block)
        {
            // Block i becomes instance "cg<i>" of type "Cg<i>", so the second block's third member
            // is reached as "cg1.p2".
            const std::string blockName = "cg" + std::to_string(block);
            spvc_compiler_set_name(m_compiler, blocks[block].id, blockName.c_str());
            spvc_compiler_set_name(m_compiler, blocks[block].base_type_id,
                                   ("Cg" + std::to_string(block)).c_str());
            const spvc_type blockType =
                spvc_compiler_get_type_handle(m_compiler, blocks[block].base_type_id);
            const unsigned memberCount = spvc_type_get_num_member_types(blockType);
            for (unsigned member = 0; member < memberCount; ++member)
            {
                ParameterInfo parameter;
                // The source name is read before the member is renamed, so parameter.name keeps
                // what the author wrote.
                parameter.name =
                    spvc_compiler_get_member_name(m_compiler, blocks[block].base_type_id, member);
                const std::string memberName = NumberedName('p', member);
                spvc_compiler_set_member_name(m_compiler, blocks[block].base_type_id, member,
                                              memberName.c_str());
                parameter.glslName = blockName + "." + memberName;
                const spvc_type type = spvc_compiler_get_type_handle(
                    m_compiler, spvc_type_get_member_type(blockType, member));
                // A member that is not a number is warned about and skipped, not treated as a
                // failure. Its index is still used up, so the p numbers of the kept members can
                // have gaps.
                if (!describeValue(type, parameter))
                {
                    m_listing += "cgc: warning: uniform '" + parameter.name +
                                 "' is not a number, vector or matrix and cannot be set\n";
                    continue;
                }
                m_program.parameters.push_back(parameter);
            }
        }
        return true;
    }

    // Accepts only 32-bit float, int and uint values. A scalar is 1 x 1 and float4 is 1 x 4; a
    // float4x3 arrives as 4 columns of 3 components, giving rows 4 and columns 3 as the header
    // describes.
    bool describeValue(spvc_type type, ParameterInfo& parameter)
    {
        switch (spvc_type_get_basetype(type))
        {
            case SPVC_BASETYPE_FP32:
                parameter.valueType = ValueType::Float;
                break;
            case SPVC_BASETYPE_INT32:
                parameter.valueType = ValueType::Int;
                break;
            case SPVC_BASETYPE_UINT32:
                parameter.valueType = ValueType::UInt;
                break;
            default:
                return false;
        }
        // HLSL rows are the columns of the SPIR-V matrix.
        parameter.rows = spvc_type_get_columns(type);
        parameter.columns = spvc_type_get_vector_size(type);
        const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
        // Arrays of arrays, and arrays whose length is not a literal, are refused.
        if (dimensions > 1 || (dimensions == 1 && !spvc_type_array_dimension_is_literal(type, 0)))
            return false;
        parameter.arraySize = dimensions == 1 ? spvc_type_get_array_dimension(type, 0) : 0;
        return true;
    }

    bool reflectSamplers()
    {
        std::size_t count = 0;
        const spvc_reflected_resource* samplers =
            resources(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, count);
        // More than kSamplerUnitsPerStage samplers fails before any sampler is placed.
        if (count > kSamplerUnitsPerStage)
            return fail("cgc: error: a program may use at most " +
                        std::to_string(kSamplerUnitsPerStage) + " samplers");
        // Vertex samplers take units 8 to 15 and fragment samplers 0 to 7, in the order
        // SPIRV-Cross lists them.
        const std::uint32_t unitBase = m_stage == Stage::Vertex ? kVertexSamplerUnitBase : 0;
        for (std::size_t i = 0; i < count; ++i)
        {
            ParameterInfo parameter;
            parameter.name = samplers[i].name;
            parameter.kind = ParameterKind::Sampler;
            parameter.unit = unitBase + static_cast<std::uint32_t>(i);
            const spvc_type type = spvc_compiler_get_type_handle(m_compiler, samplers[i].type_id);
            if (spvc_type_get_num_array_dimensions(type) != 0)
                return fail("cgc: error: sampler array '" + parameter.name + "' is not supported");
            switch (spvc_type_get_image_dimension(type))
            {
                case SpvDim1D:
                    parameter.dimension = SamplerDimension::Texture1D;
                    break;
                case SpvDim2D:
                    parameter.dimension = SamplerDimension::Texture2D;
                    break;
                case SpvDim3D:
                    parameter.dimension = SamplerDimension::Texture3D;
                    break;
                case SpvDimCube:
                    parameter.dimension = SamplerDimension::Cube;
                    break;
                default:
                    return fail("cgc: error: sampler '" + parameter.name +
                                "' has an unsupported type");
            }
            // The unit becomes the binding, so the GLSL declares each sampler's texture unit
            // itself.
            spvc_compiler_set_decoration(m_compiler, samplers[i].id, SpvDecorationBinding,
                                         parameter.unit);
            parameter.glslName = NumberedName('s', i);
            spvc_compiler_set_name(m_compiler, samplers[i].id, parameter.glslName.c_str());
            m_program.parameters.push_back(parameter);
        }
        return true;
    }

    bool placeInputs()
    {
        std::size_t count = 0;
        const spvc_reflected_resource* inputs = resources(SPVC_RESOURCE_TYPE_STAGE_INPUT, count);
        // Holds the name of the input on each attribute; an empty string means free. Every table
        // row ends at 15 at most, so location stays below kAttributeCount.
        std::string attributeOwners[kAttributeCount];
        for (std::size_t i = 0; i < count; ++i)
        {
            // Built-in inputs have no location to place.
            if (isBuiltIn(inputs[i].id))
                continue;
            const std::string semantic = semanticOf(inputs[i].id);
            std::uint32_t location = 0;
            // Fragment inputs only get their varying location; they are not parameters.
            if (m_stage == Stage::Fragment)
            {
                if (FindLocation(kVaryingSemantics, semantic, location) == nullptr)
                    return fail("cgc: error: fragment input '" + std::string(inputs[i].name) +
                                "' has unsupported semantic '" + semantic + "'");
                spvc_compiler_set_decoration(m_compiler, inputs[i].id, SpvDecorationLocation,
                                             location);
                continue;
            }
            const SemanticLocation* row = FindLocation(kAttributeSemantics, semantic, location);
            if (row == nullptr)
                return fail("cgc: error: vertex input '" + std::string(inputs[i].name) +
                            "' has unsupported semantic '" + semantic + "'");
            // Overlapping rows collide here: TEXCOORD6 and TANGENT both give 14, and COLOR0 and
            // DIFFUSE both give 3.
            if (!attributeOwners[location].empty())
                return fail("cgc: error: vertex inputs '" + attributeOwners[location] + "' and '" +
                            inputs[i].name + "' share attribute " + std::to_string(location));
            attributeOwners[location] = inputs[i].name;
            spvc_compiler_set_decoration(m_compiler, inputs[i].id, SpvDecorationLocation, location);

            ParameterInfo parameter;
            parameter.name = inputs[i].name;
            parameter.kind = ParameterKind::VaryingInput;
            parameter.semantic = semantic;
            parameter.attribute = location;
            parameter.normalized = row->normalized;
            const spvc_type type = spvc_compiler_get_type_handle(m_compiler, inputs[i].type_id);
            // Vertex inputs may be scalars or vectors only; matrices and arrays are refused.
            if (!describeValue(type, parameter) || parameter.isMatrix() || parameter.arraySize != 0)
                return fail("cgc: error: vertex input '" + parameter.name + "' must be a vector");
            m_program.parameters.push_back(parameter);
        }
        return true;
    }

    bool placeOutputs()
    {
        std::size_t count = 0;
        const spvc_reflected_resource* outputs = resources(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, count);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (isBuiltIn(outputs[i].id))
                continue;
            const std::string semantic = semanticOf(outputs[i].id);
            std::uint32_t location = 0;
            if (m_stage == Stage::Vertex)
            {
                // DX9 rules leave POSITION and PSIZE as plain outputs; in GLSL
                // they are the stage's built-ins.
                std::uint32_t attribute = 0;
                // The attribute table is used here only to recognise POSITION and PSIZE with index
                // 0; the location it gives is not kept.
                const SemanticLocation* row =
                    FindLocation(kAttributeSemantics, semantic, attribute);
                const bool isPosition = row != nullptr && std::strcmp(row->base, "POSITION") == 0;
                const bool isPointSize = row != nullptr && std::strcmp(row->base, "PSIZE") == 0;
                if (isPosition || isPointSize)
                {
                    // The location is removed before BuiltIn is set, so the GLSL writes
                    // gl_Position or gl_PointSize instead of a located output.
                    spvc_compiler_unset_decoration(m_compiler, outputs[i].id,
                                                   SpvDecorationLocation);
                    spvc_compiler_set_decoration(
                        m_compiler, outputs[i].id, SpvDecorationBuiltIn,
                        isPosition ? SpvBuiltInPosition : SpvBuiltInPointSize);
                    continue;
                }
            }
            // Vertex outputs use the varying table, the same one fragment inputs use, so the two
            // stages meet: COLOR1 is 17 on both sides. Fragment outputs use the COLOR0 to COLOR3
            // targets.
            const bool placed =
                m_stage == Stage::Vertex
                    ? FindLocation(kVaryingSemantics, semantic, location) != nullptr
                    : FindLocation(kFragmentOutputSemantics, semantic, location) != nullptr;
            if (!placed)
                return fail("cgc: error: output '" + std::string(outputs[i].name) +
                            "' has unsupported semantic '" + semantic + "'");
            spvc_compiler_set_decoration(m_compiler, outputs[i].id, SpvDecorationLocation,
                                         location);
        }
        return true;
    }

    bool checkUnsupported()
    {
        // Separate textures and sampler states show up as separate images and samplers; only
        // combined sampler types were placed by reflectSamplers.
        std::size_t images = 0;
        std::size_t samplerStates = 0;
        resources(SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, images);
        resources(SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, samplerStates);
        if (images != 0 || samplerStates != 0)
            return fail(
                "cgc: error: separate textures and sampler states are not supported; "
                "use sampler types");
        return true;
    }

    bool writeGlsl()
    {
        spvc_compiler_options options = nullptr;
        if (spvc_compiler_create_compiler_options(m_compiler, &options) != SPVC_SUCCESS)
            return failWithCrossError();
        // Desktop GLSL 4.10 without Vulkan semantics, so the output is GL's own dialect.
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 410);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS,
                                       SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS,
                                       SPVC_TRUE);
        // Uniform blocks are written as plain uniform structs, so GL sees names such as "cg0.p1".
        spvc_compiler_options_set_bool(
            options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
        spvc_compiler_install_compiler_options(m_compiler, options);
        const char* glsl = nullptr;
        if (spvc_compiler_compile(m_compiler, &glsl) != SPVC_SUCCESS)
            return failWithCrossError();
        // The text belongs to the context, so it is copied here, before the writer and its context
        // are destroyed.
        m_program.glsl = glsl;
        return true;
    }

    Stage m_stage;
    CompiledProgram& m_program;
    std::string& m_listing;
    // Owns the context; m_compiler and m_resources are allocated through it and are valid only
    // while it lives.
    std::unique_ptr<spvc_context_s, SpirvCrossContextDeleter> m_context;
    spvc_compiler m_compiler = nullptr;
    spvc_resources m_resources = nullptr;
};

}  // namespace

bool CompileToGlsl(Stage stage, const char* source, const char* entry, const char* const* arguments,
                   CompiledProgram& program, std::string& listing)
{
    // listing and program are reset first, so nothing from an earlier compile remains in them.
    listing.clear();
    program = CompiledProgram{};
    program.stage = stage;
    std::string preamble;
    std::vector<unsigned int> spirv;
    // An argument error stops before glslang runs. A null source compiles as empty text, and a
    // null entry means "main".
    if (!ReadArguments(arguments, preamble, listing) ||
        !CompileToSpirv(stage, source != nullptr ? source : "", entry != nullptr ? entry : "main",
                        preamble, spirv, listing))
        return false;
    // The writer lives only for this call; its context is freed after the GLSL has been copied
    // into program.
    GlslWriter writer(stage, program, listing);
    return writer.write(spirv);
}

}  // namespace Cgkit
