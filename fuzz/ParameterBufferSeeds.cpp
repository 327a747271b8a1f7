/*
 * Sets up a shader variant with three tweakable parameter definitions and lays them out to size
 * its parameter buffer. It then creates a buffer in a local cluster, fills two of its parameters,
 * and writes it through ParameterBufferFiles::MakeBufferFile at two pointer widths and in two byte
 * orders. A failure before the buffer exists returns without writing any file.
 */
#include "ParameterBufferSeeds.h"

#include <fstream>
#include <vector>

#include "ObjectModel/PlinthCluster.h"
#include "ParameterBufferFiles.h"
#include "rendering/PlinthEffectVariant.h"
#include "rendering/PlinthParameterBuffer.h"

namespace PlinthFuzz
{

using namespace Plinth;
using namespace Plinth::PRendering;
using namespace PlinthTest::AssetFile;

void WriteParameterBufferSeeds(const std::string& folder)
{
    PEffectVariant variant;
    struct Parameter
    {
        uint8_t type;
        uint8_t dataType;
        const char* name;
    };
    const Parameter parameters[] = {
        {64, 3, "Tint"},
        {PARAMETER_TYPE_TEXTURE, 52, "TextureSampler"},
        {PARAMETER_TYPE_CONSTANT_BUFFER, 52, "Constants"},
    };
    PArray<PShaderParameterDefinition>& definitions = variant.m_tweakableShaderParameterDefinitions;
    if (definitions.resize(3) != PE_NO_ERROR)
    {
        return;
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        definitions[i].m_parameterType = parameters[i].type;
        definitions[i].m_dataType = parameters[i].dataType;
        definitions[i].m_name.set(parameters[i].name);
    }
    uint32_t total = 0;
    // The layout starts after kParameterBufferFixedSize and reports where it ends in total.
    if (LayoutShaderParameters(kParameterBufferFixedSize, definitions.getElements(), 3, &total,
                               nullptr) != PE_NO_ERROR)
    {
        return;
    }
    // Rounds up to a multiple of 16: a total of 40 gives (40 + 15) / 16 × 16 = 48.
    variant.m_tweakableParameterBufferSize = uint16_t((total + 15) / 16 * 16);
    PCluster cluster;
    PParameterBuffer* buffer = PParameterBuffer::Create(cluster, variant);
    if (buffer == nullptr)
    {
        return;
    }
    const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Tint gets four floats and TextureSampler a texture record; Constants keeps whatever Create
    // gave it.
    buffer->setParameterDataByName("Tint", tint);
    const PShaderParameterCaptureBufferTexture2D texture(PARAMETER_TYPE_TEXTURE, 1, nullptr,
                                                         nullptr);
    buffer->setParameterByName("TextureSampler", &texture);
    // On a host with 8-byte pointers this gives widths 4 and 8. Where pointers are 4 bytes, both
    // passes use 4, and the second pass writes over the first pass's files.
    for (const uint32_t width : {4u, uint32_t(sizeof(void*))})
    {
        for (const ByteOrder order : {ByteOrder::LITTLE, ByteOrder::BIG})
        {
            const std::vector<uint8_t> bytes = BuildClusterFile(
                ParameterBufferFiles::MakeBufferFile(variant, *buffer, order, width));
            // Names take the form "parameters-4le" or "parameters-8be".
            std::ofstream out(folder + "/parameters-" + std::to_string(width) +
                                  (order == ByteOrder::BIG ? "be" : "le"),
                              std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    // The buffer belongs to the local cluster and is deleted through it once every file is
    // written.
    cluster.deleteObject(buffer);
}

}  // namespace PlinthFuzz
