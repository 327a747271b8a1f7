// Skinning 100,000 vertices of 4 weights each: the vector kernel alone, and a
// whole network run (batches through the scratch block, then copied out), each
// beside a plain scalar loop over the same streams and palette.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "DynamicGeometry/PlinthModifier.h"
#include "DynamicGeometry/PlinthModifierKernels.h"
#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "bench/support/BenchBaseline.h"
#include "rendering/PlinthPreprocessRingBuffer.h"

namespace
{

using namespace Plinth;
using namespace Plinth::PDynamicGeometry;

// A uint8_t holds each bone index because every index drawn is below kBones.
constexpr uint32_t kVertices = 100000;
constexpr uint32_t kBones = 32;

// A 16-byte aligned unit: vectors of it give storage aligned to 16 bytes and sized in 16-byte
// steps for the palette, the plan and the packet block.
struct alignas(16) Chunk
{
    uint8_t bytes[16];
};

struct Scene
{
    // Four chunks per bone make one 64-byte matrix of 16 floats each. The fixed seed gives every
    // run the same palette, positions and indices.
    Scene() : palette(kBones * 4)
    {
        std::mt19937 random(42);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        float* m = reinterpret_cast<float*>(palette.data());
        for (uint32_t b = 0; b < kBones; ++b, m += 16)
        {
            for (int i = 0; i < 16; ++i)
            {
                m[i] = value(random);
            }
            // Each matrix is affine: elements 3, 7 and 11 are zero and 15 is one, and elements 12
            // to 14 hold the translation that plainLoop adds.
            m[3] = m[7] = m[11] = 0.0f;
            m[15] = 1.0f;
        }
        positions.resize(3 * kVertices);
        weights.resize(4 * kVertices);
        indices.resize(4 * kVertices);
        for (float& p : positions)
        {
            p = 10.0f * value(random);
        }
        std::uniform_int_distribution<int> bone(0, kBones - 1);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            for (int k = 0; k < 4; ++k)
            {
                // The four equal weights sum to 1.
                weights[4 * v + k] = 0.25f;
                indices[4 * v + k] = uint8_t(bone(random));
            }
        }
        out.resize(3 * kVertices + 1);
    }

    // The formula of the kernel, one float at a time.
    void plainLoop()
    {
        // Each output is the weighted sum over four bones of the matrix applied to (p, 1), where
        // column k is elements 4k to 4k+2; for one bone with an identity rotation, translation (1,
        // 0, 0) and weight 0.25, the point (2, 3, 4) adds (0.75, 0.75, 1.0).
        const float* m = reinterpret_cast<const float*>(palette.data());
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            const float* p = &positions[3 * v];
            float r[3] = {0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 4; ++k)
            {
                const float* c = m + 16 * indices[4 * v + k];
                const float w = weights[4 * v + k];
                for (int i = 0; i < 3; ++i)
                {
                    r[i] += w * (c[i] * p[0] + c[4 + i] * p[1] + c[8 + i] * p[2] + c[12 + i]);
                }
            }
            std::memcpy(&out[3 * v], r, sizeof(r));
        }
        benchmark::DoNotOptimize(out.data());
    }

    std::vector<Chunk> palette;
    std::vector<float> positions, weights;
    std::vector<uint8_t> indices;
    std::vector<float> out;
};

void SkinKernel(benchmark::State& state)
{
    Scene scene;
    // The stream order is positions, weights, indices, the same as streams 0 to 2 of the network
    // plan.
    const void* inputs[] = {scene.positions.data(), scene.weights.data(), scene.indices.data()};
    void* outputs[] = {scene.out.data()};
    PlinthBench::RunBesideBaseline(
        state, [&] { scene.plainLoop(); },
        [&]
        {
            skinVertices(scene.palette.data(), kVertices, inputs, outputs, nullptr);
            benchmark::DoNotOptimize(scene.out.data());
        });
    // An iteration-invariant rate is multiplied by the iterations and divided by the measured
    // time, which gives vertices per second.
    state.counters["vertices_per_second"] =
        benchmark::Counter(double(kVertices), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SkinKernel)->UseManualTime()->Unit(benchmark::kMicrosecond);

void SkinNetworkRun(benchmark::State& state)
{
    Scene scene;
    // The loop does not stop at a match, so a later modifier of the same name would be the one
    // used.
    PModifier* skinVertex = nullptr;
    PModifier* const* modifiers = GetBuiltInModifiers();
    for (uint32_t i = 0; i < kBuiltInModifierCount; ++i)
    {
        if (std::strcmp(modifiers[i]->getName(), "SkinVertex") == 0)
        {
            skinVertex = modifiers[i];
        }
    }
    // The plan: streams 0 to 2 into output 0.
    std::vector<Chunk> plan(7);
    std::memset(static_cast<void*>(plan.data()), 0, plan.size() * 16);
    // The plan's 112 bytes hold the info packet from chunk 0, the modifier code from chunk 2, the
    // instance from chunk 4 and the stream sizes from chunk 6.
    auto* info = reinterpret_cast<PModifierNetworkInfoPacket*>(plan.data());
    info->m_modifierCodeCount = 1;
    info->m_modifierInstanceCount = 1;
    info->m_inputCount = 3;
    info->m_outputCount = 1;
    auto* code = reinterpret_cast<PModifierNetworkInfoPacket_ModifierCode*>(plan.data() + 2);
    code->m_modifier = skinVertex;
    code->m_inputCount = 3;
    code->m_outputCount = 1;
    uint8_t* instance = reinterpret_cast<uint8_t*>(plan.data() + 4);
    const uint8_t wiring[4] = {0, 1, 2, 3};
    // Slot numbers 0 to 3 go in at byte 9 of the instance, one for each of its three inputs and
    // one output.
    std::memcpy(instance + 9, wiring, 4);
    // Bytes per element of each stream: 12 for three position floats, 16 for four weights, 4 for
    // four index bytes, and 12 for the three output floats.
    const uint16_t sizes[4] = {12, 16, 4, 12};
    std::memcpy(plan.data() + 6, sizes, sizeof(sizes));

    // The packet: head, palette area, output table.
    constexpr uint32_t kPacketBytes = 64 + kBones * 64 + 16;
    // 2128 packet bytes over 16 give 133 chunks; one more makes 134 chunks, 2144 bytes, for the
    // ring block.
    std::vector<Chunk> block(1 + kPacketBytes / 16);
    auto* ringBlock = new (block.data()) PRendering::PPreprocessRingBufferBlock();
    auto* packet = static_cast<PModifierNetworkSegmentPacket*>(ringBlock->getData());
    const uint8_t* inputList[] = {reinterpret_cast<const uint8_t*>(scene.positions.data()),
                                  reinterpret_cast<const uint8_t*>(scene.weights.data()),
                                  scene.indices.data()};
    std::vector<float> drawn(3 * kVertices);
    // The whole packet is rebuilt before every timed part, so each execute starts from the same
    // contents whatever the previous one changed.
    const auto prepare = [&](bool)
    {
        std::memset(static_cast<void*>(packet), 0, kPacketBytes);
        packet->m_infoPacket = info;
        packet->m_inputList = inputList;
        packet->m_elementCount = kVertices;
        packet->m_busyWord = &ringBlock->m_busy;
        // The palette sits right after the 64-byte head, 32 × 64 = 2048 bytes, so the output table
        // starts at 2112 and has the last 16 bytes.
        packet->m_setupOffsets[0] = 64;
        std::memcpy(packet->getBytes() + 64, scene.palette.data(), kBones * 64);
        packet->m_outputTableOffset = 64 + kBones * 64;
        // The network writes to drawn, not to scene.out, so the baseline's writes and the
        // network's stay apart.
        packet->getOutputTable()[0] = reinterpret_cast<uint8_t*>(drawn.data());
    };
    PlinthBench::RunBesideBaseline(
        state, prepare, [&] { scene.plainLoop(); },
        [&]
        {
            PModifierNetwork::executeInfoPacket(ringBlock);
            benchmark::DoNotOptimize(drawn.data());
        });
    state.counters["vertices_per_second"] =
        benchmark::Counter(double(kVertices), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(SkinNetworkRun)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
