// Build-time compiler of one template family: reads its grid file and writes
// the C++ source that defines the family's table. The build fails on any
// malformed grid, with the file and line in the message.
//
// Usage: template_compiler <family> <input.grid> <output.cpp>
//   family: pre_alpha, pre_beta, pre_delta or pre_omega
#include "src/world/features/tools/template_grid_reader.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
int Fail(const std::string& message)
{
    std::cerr << "template_compiler: error: " << message << "\n";
    return 1;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        return Fail("usage: template_compiler <family> <input.grid> <output.cpp>");
    }
    const std::string familyName = argv[1];
    const std::string inputPath = argv[2];
    const std::string outputPath = argv[3];

    const world::grid::GridFamily* family = world::grid::FindFamily(familyName);
    if (family == nullptr)
    {
        return Fail("unknown family '" + familyName +
                    "' (pre_alpha, pre_beta, pre_delta or pre_omega)");
    }
    std::ifstream input(inputPath, std::ios::binary);
    if (!input)
    {
        return Fail("cannot open " + inputPath);
    }
    std::stringstream text;
    text << input.rdbuf();
    if (input.bad())
    {
        return Fail("cannot read " + inputPath);
    }

    std::vector<world::grid::GridMember> members;
    std::string error;
    if (!world::grid::ReadGridText(text.str(), inputPath, members, error) ||
        !world::grid::CheckFamilyMembers(*family, members, inputPath, error))
    {
        return Fail(error);
    }

    // Written beside the output and renamed over it, so that a failed run never
    // leaves a half-written table for the next build to compile.
    const std::string source =
        world::grid::WriteFamilySource(*family, members, BaseName(inputPath));
    const std::string partPath = outputPath + ".part";
    {
        std::ofstream output(partPath, std::ios::binary | std::ios::trunc);
        output << source;
        output.close();
        if (!output)
        {
            std::remove(partPath.c_str());
            return Fail("cannot write " + partPath);
        }
    }
    if (std::rename(partPath.c_str(), outputPath.c_str()) != 0)
    {
        std::remove(partPath.c_str());
        return Fail("cannot replace " + outputPath);
    }
    return 0;
}
