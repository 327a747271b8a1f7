// The preprocessor in front of the compiler: what it writes is what glslang's
// own preprocessor writes for the programs it takes, what glslang refuses it
// refuses, and programs whose macros would run past its bounds are refused
// with the bound they passed.

#include "CgkitTestPrograms.h"
#include "platform/cgkit/CgkitPreprocessor.h"
#include "support/TimeLimit.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The definitions every program is compiled with, as the compiler gives them.
constexpr const char* kPreamble =
    "#define fixed half\n"
    "#define fixed2 half2\n"
    "#define fixed3 half3\n"
    "#define fixed4 half4\n"
    "#define BRIGHTNESS 1.0\n";

// glslang's own preprocessor, as the compiler ran it: HLSL with DX9 rules.
bool GlslangPreprocess(const std::string& source, std::string& output)
{
    // glslang::InitializeProcess must run before any TShader is built; call_once makes sure it
    // runs only once in the test process, however many times this function is called.
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    // The flags select HLSL input with DX9 compatibility under SPIR-V and Vulkan rules, matching
    // the environment set on the shader below.
    const auto messages = static_cast<EShMessages>(EShMsgReadHlsl | EShMsgHlslDX9Compatible |
                                                   EShMsgSpvRules | EShMsgVulkanRules);
    glslang::TShader shader(EShLangFragment);
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    // The preamble is preprocessed ahead of the source, so fixed, fixed2 to fixed4 and BRIGHTNESS
    // are defined here just as Cgkit::Preprocess defines them from the same kPreamble.
    shader.setPreamble(kPreamble);
    shader.setEntryPoint("main");
    // The input is HLSL for a Vulkan client at version 100, and the target is SPIR-V 1.0;
    // preprocess needs the environment set even though nothing is compiled.
    shader.setEnvInput(glslang::EShSourceHlsl, EShLangFragment, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // ForbidIncluder refuses every #include, so no test program can read another file into its
    // text.
    glslang::TShader::ForbidIncluder includer;
    // Returns false when glslang's preprocessor reports an error; on success, output holds the
    // preprocessed text that the tests compare against.
    return shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages,
                             &output, includer);
}

// The tokens alone: the two preprocessors space them differently.
std::string WithoutSpace(const std::string& text)
{
    // Every space, tab, carriage return and line feed is dropped, so "x = (a) * (b)\n" and
    // "x=(a)*(b)" both become "x=(a)*(b)".
    std::string kept;
    for (const char c : text)
    {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            kept += c;
    }
    return kept;
}

// Joins count copies of text; a count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

std::string ReadFile(const std::string& path)
{
    // The file is read in binary mode, so its line ends reach both preprocessors byte for byte; a
    // file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A test program: what names it in a failure through SCOPED_TRACE, and source is the text given to
// both preprocessors.
struct Program
{
    const char* what;
    std::string source;
};

// Each program is run through glslang's preprocessor and through Cgkit::Preprocess, and the two
// outputs must have the same tokens in the same order.
TEST(CgkitPreprocessor, WritesWhatGlslangsPreprocessorWrites)
{
    // clang-format off
    const Program programs[] = {
        {"plain program",      "float4 main(float4 c : COLOR0) : COLOR { return c * 0.5; }\n"},
        {"object macros",      "#define SCALE 2.0\n#define TWICE (SCALE * SCALE)\nfloat f = TWICE;\n"},
        {"function macros",    "#define MAD(a, b, c) ((a) * (b) + (c))\nfloat f = MAD(1, MAD(2, 3, 4), (5, 6));\n"},
        {"call inside a body", "#define SQ(x) ((x) * (x))\n#define CUBE(x) (SQ(x) * (x))\nfloat f = CUBE(CUBE(2));\n"},
        {"name without call",  "#define F(x) x\nfloat F = 1; float g = F(F);\n"},
        {"call on next line",  "#define F(x) (x)\nfloat f = F\n(2);\n"},
        {"no parameters",      "#define G() g\nfloat f = G() + G ( );\n"},
        {"empty macro",        "#define E\n[E] E E float E f;\n"},
        {"pasting",            "#define CAT(a, b) a##b\n#define NAME(n) value##n\nfloat CAT(x, 1) = NAME(2);\n#define JOINED x##y\nJOINED\n"},
        {"recursion stops",    "#define R R + 1\n#define S(x) S(x) + x\nfloat f = R; float g = S(S(1));\n"},
        {"mutual recursion",   "#define A B\n#define B A\nA B\n"},
        {"redefined the same", "#define X  1 + 2\n#define X 1 +  2\nX\n"},
        {"undef",              "#define X 1\n#undef X\nX\n#undef NEVER\n"},
        {"conditionals",       "#if 1 + 2 * 3 == 7 && !(4 < 3) && (8 >> 1 << 2) == 16 && -1 < 0 && ~0 == -1\na\n#elif 1\nb\n#else\nc\n#endif\n"},
        {"elif chain",         "#define V 3\n#if V == 1\na\n#elif V == 2\nb\n#elif V == 3\nc\n#else\nd\n#endif\n"},
        {"nested sections",    "#if 0\n#if 1\na\n#else\nb\n#endif\n#elif 1\n#ifdef fixed\nc\n#endif\n#ifndef fixed\nd\n#endif\n#endif\n"},
        {"defined",            "#define D\n#if defined D && defined(D) && !defined(NOT) && defined fixed4\nyes\n#endif\n"},
        {"unknown names are 0", "#if UNKNOWN || UNKNOWN + 1 == 0\nno\n#else\nyes\n#endif\n"},
        {"numbers in #if",     "#if 0x1F == 31 && 010 == 8 && 7 / 2 == 3 && -7 % 3 == -1\nyes\n#endif\n"},
        {"macros in #if",      "#define LEVEL 2\n#define AT_LEAST(n) (LEVEL >= (n))\n#if AT_LEAST(2) && !AT_LEAST(3)\nyes\n#endif\n"},
        {"skipped text",       "#if 0\n#error not taken\n#define X 1\nnot (read\n#endif\nX\n"},
        {"continued lines",    "#define LONG(a) a + \\\n  a\nLONG(1)\n"},
        {"comments",           "a /* one */ b // two\n/* three\n four */ c\n#define C /* in a body */ 1\nC\n"},
        {"spelling kept",      "1.5e+3 0x1F 3.f 1.0h .5 a->b x<<=2 a+++b \"text\"\n"},
        {"pragma",             "#define PRAG row_major\n#pragma pack_matrix(PRAG)\nfloat f;\n"},
        {"argument macros",    "fixed4 c = fixed4(BRIGHTNESS, 0, 0, 1);\n"},
        {"arguments in parentheses", "#define FIRST(a, b) a\nFIRST((1, 2), 3) FIRST(f(1, 2), g(3))\n"},
        {"vertex program",     CgkitTest::kVertexSource},
        {"fragment program",   CgkitTest::kFragmentSource},
    };
    // clang-format on
    std::vector<Program> all(std::begin(programs), std::end(programs));
    // The four effect files from CGKIT_TEST_EFFECTS_DIR are added to the table, so real effects
    // are compared too, not just the short cases.
    for (const char* file :
         {"sprite_vertex.cg", "sprite_fragment.cg", "viewport_vertex.cg", "viewport_fragment.cg"})
    {
        all.push_back({file, ReadFile(std::string(CGKIT_TEST_EFFECTS_DIR) + "/" + file)});
        // An empty read would compare two empty outputs and pass; the assertion stops the test
        // there instead.
        ASSERT_FALSE(all.back().source.empty()) << file;
    }
    for (const Program& program : all)
    {
        SCOPED_TRACE(program.what);
        std::string expected;
        // glslang must accept every program in this table, or there would be no expected text to
        // compare with.
        ASSERT_TRUE(GlslangPreprocess(program.source, expected));
        std::string output;
        std::string listing;
        ASSERT_TRUE(Cgkit::Preprocess(kPreamble, program.source, output, listing)) << listing;
        EXPECT_EQ(WithoutSpace(output), WithoutSpace(expected)) << output;
        // A program both preprocessors accept must also leave no message in the listing.
        EXPECT_EQ(listing, "");
    }
}

// Every token stays on the line it came from, and a token of the text at its
// column, so that the compiler's messages name the source's lines and
// columns; a macro's expansion stands on the line and at the column of its
// name.
TEST(CgkitPreprocessor, KeepsEachTokenOnItsLineAndColumn)
{
    const std::string source =
        "a\n"                               // 1
        "#define F(x) x + \\\n"             // 2
        "  x\n"                             // 3
        "/* a comment\n"                    // 4
        "   of two lines */ b\n"            // 5
        "#if 0\n"                           // 6
        "c\n"                               // 7
        "#endif\n"                          // 8
        "  F(d)\n"                          // 9
        "e \\\n"                            // 10
        " f\n"                              // 11
        "#pragma pack_matrix(row_major)\n"  // 12
        "    g(1)+h;F(i)-j\n";              // 13
    std::string output;
    std::string listing;
    // An empty preamble adds no lines ahead of the source, so output line n can be checked against
    // source line n.
    ASSERT_TRUE(Cgkit::Preprocess("", source, output, listing)) << listing;
    // The output is split at each '\n'; the vector starts with one empty line so that the text
    // before the first newline lands in lines[0].
    std::vector<std::string> lines(1);
    for (const char c : output)
    {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    // Cutting to 13 lines drops the empty string after the final newline; if the output were
    // shorter, the padding would show exactly which lines are missing.
    lines.resize(13);
    const std::vector<std::string> expected = {"a",
                                               "",
                                               "",
                                               "",
                                               "                   b",
                                               "",
                                               "",
                                               "",
                                               "  d + d",
                                               "e",
                                               " f",
                                               "#pragma pack_matrix ( row_major )",
                                               "    g(1)+h;i + i - j"};
    EXPECT_EQ(lines, expected) << output;
}

// A program that must be refused; message is looked for anywhere in the listing, and a message
// tied to a line begins "0:" and the line, as "0:2:" for the second line.
struct BadProgram
{
    const char* what;
    std::string source;
    const char* message;
};

// Programs glslang refuses are refused here too, with the line and a reason.
TEST(CgkitPreprocessor, RefusesWhatGlslangRefuses)
{
    // clang-format off
    const BadProgram programs[] = {
        {"division by 0",       "x\n#if 1 / 0\n#endif\n",            "0:2: #if: division by 0"},
        {"modulo by 0",         "#if 1 % (2 - 2)\n#endif\n",         "0:1: #if: division by 0"},
        {"empty #if",           "#if\n#endif\n",                     "0:1: #if: no expression"},
        {"bad #if operand",     "#if 1 +\n#endif\n",                 "0:1: #if: the expression ends early"},
        {"float in #if",        "#if 1.0\n#endif\n",                 "0:1: #if: bad number '1.0'"},
        {"suffix in #if",       "#if 16u\n#endif\n",                 "0:1: #if: bad number '16u'"},
        {"conditional in #if",  "#if 1 ? 2 : 3\n#endif\n",           "0:1: #if: bad expression at '?'"},
        {"unbalanced bracket",  "#if (1\n#endif\n",                  "0:1: #if: missing ')'"},
        {"defined without name", "#if defined(1)\n#endif\n",         "0:1: #if: 'defined' needs a macro name"},
        {"#ifdef without name", "#ifdef\n#endif\n",                  "0:1: #ifdef must be followed by a macro name"},
        {"#else twice",         "#if 1\n#else\n#else\n#endif\n",     "0:3: #else after #else"},
        {"#elif after #else",   "#if 0\n#else\n#elif 1\n#endif\n",   "0:3: #elif after #else"},
        {"lone #endif",         "#endif\n",                          "0:1: #endif without #if"},
        {"lone #else",          "#else\n",                           "0:1: #else without #if"},
        {"missing #endif",      "#if 1\na\n",                        "missing #endif"},
        {"tokens after #endif", "#if 1\n#endif X\n",                 "0:2: #endif: unexpected tokens"},
        {"sections 66 deep",    Repeat("#if 1\n", 66) + Repeat("#endif\n", 66), "0:66: #if: conditional sections nested more than 65 deep"},
        {"#define without name", "#define\n",                        "0:1: #define must be followed by a macro name"},
        {"bad parameter",       "#define F(1) x\n",                  "0:1: #define F: bad parameter"},
        {"parameter twice",     "#define F(a, a) a\n",               "0:1: #define F: parameter named twice"},
        {"different redefinition", "#define X 1\n#define X 2\n",     "0:2: #define: macro X redefined"},
        {"different parameters", "#define F(a) a\n#define F(b) b\n", "0:2: #define: macro F redefined"},
        {"'##' first",          "#define F(a) ##a\nF(x)\n",         "0:2: '##' at an end of macro F"},
        {"'##' last",           "#define F(a) a##\nF(x) y\n",       "0:2: '##' at an end of macro F"},
        {"too few arguments",   "#define F(a, b) a b\nF(1)\n",       "0:2: too few arguments in a call of macro F"},
        {"too many arguments",  "#define F(a) a\nF(1, 2)\n",         "0:2: too many arguments in a call of macro F"},
        {"unterminated call",   "#define F(a) a\nF(1, (2)\n",        "0:2: end of input in a call of macro F"},
        {"bad paste",           "#define P(a, b) a##b\nP(+, -)\n",   "0:2: '##' in macro P: '+' and '-' do not paste"},
        {"stringizing",         "#define S(a) #a\nS(x)\n",           "0:2: '#' outside a directive"},
        {"unterminated comment", "a /* b\n",                         "end of input in a comment"},
        {"open string",         "a \"b\nc\n",                          "0:1: end of line in a string"},
        {"apostrophe",          "#if 0\nit's\n#endif\n",             "0:2: a character literal is one character"},
    };
    // clang-format on
    for (const BadProgram& program : programs)
    {
        SCOPED_TRACE(program.what);
        std::string ignored;
        // Every program in the table must be refused by glslang as well, so the table only holds
        // programs that both preprocessors refuse.
        EXPECT_FALSE(GlslangPreprocess(program.source, ignored));
        std::string output;
        std::string listing;
        EXPECT_FALSE(Cgkit::Preprocess(kPreamble, program.source, output, listing));
        // find, not equality, so the listing may carry more text around the expected message.
        EXPECT_NE(listing.find(program.message), std::string::npos) << listing;
    }
}

// Programs that took glslang's preprocessor gigabytes and minutes, or its
// stack, pass one of the bounds here and are refused at once; deep brackets
// in an #if are evaluated without recursion.
TEST(CgkitPreprocessor, HostileMacrosStopAtTheirBound)
{
    std::string doubling = "#define D0 c\n";
    for (int i = 1; i <= 25; ++i)
        doubling += "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" +
                    std::to_string(i - 1) + "\n";
    const auto nestedCalls = [](int depth) {
        return "#define I(x) x\nfloat f = " + Repeat("I(", depth) + "c" + Repeat(")", depth) +
               ";\n";
    };
    // clang-format off
    const BadProgram programs[] = {
        {"self-doubling macros",         doubling + "float4 f = D25;\n",         "0:27: the program expands to more than 262144 bytes"},
        {"doubling inside an argument",  doubling + "#define KEEP(x) x\nKEEP(D25)\n", "0:28: the program's macros expand to more than 1048576 tokens"},
        {"nested calls, 1000 levels",    nestedCalls(1000),                       "0:2: macro calls nested more than 256 deep"},
        {"nested calls, 9 KB",           nestedCalls(3000),                       "0:2: the program's macros expand to more than 1048576 tokens"},
        {"nested calls, 100000 levels",  nestedCalls(100000),                     "0:2: the program's macros expand to more than 1048576 tokens"},
        {"a text of over 1 MiB",         Repeat("float f;\n", 120000),            "are 1080000 bytes long; at most 1048576"},
    };
    // clang-format on
    for (const BadProgram& program : programs)
    {
        SCOPED_TRACE(program.what);
        // Each refusal must finish within 60 seconds. In the last row, 120000 copies of the 9-byte
        // "float f;\n" come to 1,080,000 bytes, which is over the 1,048,576-byte bound.
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                std::string output;
                std::string listing;
                // An empty preamble, so the expected line numbers count from the first line of the
                // program.
                EXPECT_FALSE(Cgkit::Preprocess("", program.source, output, listing));
                EXPECT_NE(listing.find(program.message), std::string::npos) << listing;
            },
            std::chrono::seconds(60));
    }

    // An #if with 100000 pairs of brackets around 1 must be accepted and evaluate as true.
    const std::string deepCondition =
        "#if " + Repeat("(", 100000) + "1" + Repeat(")", 100000) + "\nyes\n#endif\n";
    // Each P(i) is (P(i - 1)), so P5000 expands to 1 inside 5000 pairs of brackets, reached
    // through a chain of 5000 object macros.
    std::string chain = "#define P0 1\n";
    for (int i = 1; i <= 5000; ++i)
        chain += "#define P" + std::to_string(i) + " (P" + std::to_string(i - 1) + ")\n";
    const std::string deepMacroCondition = chain + "#if P5000 == 1\nyes\n#endif\n";
    for (const std::string& program : {deepCondition, deepMacroCondition})
    {
        PlinthTest::RunWithTimeLimit(
            [&]
            {
                std::string output;
                std::string listing;
                EXPECT_TRUE(Cgkit::Preprocess("", program, output, listing)) << listing;
                // WithoutSpace drops the empty lines left by the directives, so the only token
                // left is the one on the taken line, "yes".
                EXPECT_EQ(WithoutSpace(output), "yes");
            },
            std::chrono::seconds(60));
    }
}

}  // namespace
