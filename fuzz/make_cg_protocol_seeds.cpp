// Writes the compile protocol target's seeds into the folder given: a
// result with a parameter of each kind, a failed compile's result, and a
// request, each behind the byte that picks its reader.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/cgkit/CgkitCompileProtocol.h"

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    const auto write = [&](const char* name, char pick, const std::string& body)
    { std::ofstream(folder + "/" + name, std::ios::binary) << pick << body; };

    Cgkit::CompileResult result;
    result.compiled = true;
    result.listing = "cgc: warning: ignoring option '-O3'\n";
    result.program.glsl = "#version 410\nuniform vec4 cg0_p0;\nvoid main() {}\n";
    Cgkit::ParameterInfo uniform;
    uniform.name = "bones";
    uniform.rows = 4;
    uniform.columns = 3;
    uniform.arraySize = 2;
    uniform.glslName = "cg0.p0";
    Cgkit::ParameterInfo sampler;
    sampler.name = "diffuse";
    sampler.kind = Cgkit::ParameterKind::Sampler;
    sampler.unit = 8;
    sampler.glslName = "s0";
    sampler.referenced = false;  // no stage reads it
    Cgkit::ParameterInfo input;
    input.name = "IN.colour";
    input.kind = Cgkit::ParameterKind::VaryingInput;
    input.columns = 4;
    input.semantic = "COLOR0";
    input.attribute = 3;
    input.normalized = true;
    result.program.parameters = {uniform, sampler, input};
    write("result", 0, Cgkit::EncodeResult(result));

    Cgkit::CompileResult failed;
    failed.listing = "ERROR: 0:3: 'undefinedValue' : undeclared identifier\n";
    write("failed", 0, Cgkit::EncodeResult(failed));

    Cgkit::CompileRequest request;
    request.stage = Cgkit::Stage::Fragment;
    request.source = "float4 main(float4 c : COLOR0) : COLOR { return c; }\n";
    request.entry = "main";
    request.arguments = {"-profileopts", "MaxLocalParams=256", "-DBRIGHTNESS=1.0"};
    write("request", 1, Cgkit::EncodeRequest(request));
    return 0;
}
