// Programs that crashed the game, or took gigabytes and minutes, inside
// glslang or inside the GL driver's compile of the GLSL it wrote, each a few
// lines or a few hundred kilobytes; and limits under which a compile that
// runs into them does so in a few seconds.
#pragma once

#include "platform/cgkit/CgkitCompileProcess.h"
#include "tests/platform/cgkit/CgkitCostlyDepth.h"
#include "tests/platform/cgkit/CgkitDoublingFunctions.h"

#include <unistd.h>

#include <limits>
#include <string>
#include <vector>

namespace CgkitTest
{

inline constexpr Cgkit::CompileLimits kHostileTestLimits = {512, 2, 60};

inline std::string Repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

inline std::string FragmentProgram(const std::string& prologue, const std::string& body)
{
    return prologue + "float4 main(float4 c : COLOR0) : COLOR { " + body + " }";
}

// Functions f0 ... f(count - 1), each calling the one before twice.
inline std::string DoublingFunctions(int count)
{
    return FragmentProgram(DoublingFunctionList(count),
                           "return c * f" + std::to_string(count - 1) + "(c.x);");
}

// A program whose compile time (glslang's and the driver's) grows 1.7 to six
// times with each level of depth: about 0.1 s at 11, 1.4 s at 13 and 8 s at
// 14 on one machine here, in a release build (CostlyDepth). Each variant is
// another program text, which no shader cache holds for another.
inline std::string CostlyProgram(int depth, int variant)
{
    return FragmentProgram(DoublingFunctionList(depth, std::to_string(0.5 + variant * 0.001)),
                           "return c * f" + std::to_string(depth - 1) + "(c.x);");
}

// Compiles CostlyProgram at a depth in a process started anew, under the
// compile limits then set, as a variant no shader cache holds.
inline bool CompileCostlyAnew(int depth, Cgkit::CompiledProgram& program, std::string& listing)
{
    static int s_compiles = 0;
    const std::string text =
        CostlyProgram(depth, 1000 + int(getpid() % 100000) * 100 + s_compiles++ % 100);
    Cgkit::LetCompileProcessesGoForTests();
    return Cgkit::Compile(Cgkit::Stage::Fragment, text.c_str(), "main", nullptr, program, listing);
}

// One compile of CostlyProgram in a compile process, under the compile
// limits then set, as a variant no shader cache holds: the GL driver's
// processor time in seconds (nearly all of the compile's), or infinity when
// the compile was refused. Processor time, not the clock: a loaded machine
// stretches the clock many times over, the processor time up to about twice.
// In a process started anew, as the tests' compiles are (the limits a test
// sets let the earlier processes go): a process's first costly compile pays
// for the memory it maps, up to two and a half times a later one's under the
// thread sanitizer (1.45 s against 0.6 s at depth 12 here).
inline double CostlyCompileSeconds(int depth)
{
    Cgkit::CompiledProgram program;
    std::string listing;
    if (!CompileCostlyAnew(depth, program, listing))
        return std::numeric_limits<double>::infinity();
    return program.driverMicroseconds * 1e-6;
}

// One compile of CostlyProgram at a depth, as CostlyCompileSeconds's, under
// the limit a depth is chosen to pass (the compile limits then set): how it
// ended there.
inline CostlyDepths::AtTheLimit CostlyCompileAtTheLimit(int depth)
{
    Cgkit::CompiledProgram program;
    std::string listing;
    if (CompileCostlyAnew(depth, program, listing))
        return CostlyDepths::AtTheLimit::Passed;
    // The last try's cause, on the listing's last line.
    const std::string lastLine = listing.substr(listing.rfind('\n', listing.size() - 2) + 1);
    const bool processorTime = lastLine.starts_with("cgc: error: the compile took more than ") &&
                               lastLine.ends_with(" s of processor time\n");
    return processorTime ? CostlyDepths::AtTheLimit::Refused : CostlyDepths::AtTheLimit::Otherwise;
}

// The depths of CostlyProgram measured on this machine and build, once in a
// test program.
inline CostlyDepths& MeasuredCostlyDepths()
{
    static CostlyDepths s_depths(CostlyCompileSeconds);
    return s_depths;
}

// A depth of CostlyProgram whose compile costs within `cost` here. The
// first call measures some compiles, which a loaded machine under a
// sanitizer stretches to a minute or more: tests call it before the time
// limit they set for their own work.
inline int CostlyDepth(const CompileCost& cost)
{
    return MeasuredCostlyDepths().costing(cost);
}

struct HostileProgram
{
    const char* what;
    std::string source;
};

inline std::vector<HostileProgram> HostilePrograms()
{
    std::string forLoops;
    for (int i = 0; i < 2700; ++i)
        forLoops += "for (int i" + std::to_string(i) + " = 0; i" + std::to_string(i) + " < 4; i" +
                    std::to_string(i) + "++) r += c.x * i" + std::to_string(i) + ";\n";
    std::string cases;
    for (int i = 0; i < 6000; ++i)
        cases += "case " + std::to_string(i) + ": r = " + std::to_string(i) + ".0; break;\n";
    // clang-format off
    return {
        // SIGSEGV in glslang, 151 bytes.
        {"decrement of a constant",     FragmentProgram("", "return float4(1.0--c.x, 1.0, 1.0, 1.0);")},
        // SIGSEGV in the driver's compile.
        {"12,000 negations",            FragmentProgram("", "bool b = c.x > 0.5; bool n = " + Repeat("!", 12000) + "b; return n ? c : -c;")},
        // 5-7 GB in the driver, then SIGSEGV or no end.
        {"twenty doubling functions",   DoublingFunctions(20)},
        // 3.3 GB and minutes in the driver.
        {"2,700 loops",                 FragmentProgram("", "float r = 0.0;\n" + forLoops + "return c * r;")},
        // 3 GB in the driver, no end in 10 minutes.
        {"6,000 cases",                 FragmentProgram("", "float r = 0.0; switch (int(c.x * 6000.0)) {\n" + cases + "default: break; } return c * r;")},
        // 113 s in the driver.
        {"fourteen doubling functions", DoublingFunctions(14)},
    };
    // clang-format on
}

}  // namespace CgkitTest
