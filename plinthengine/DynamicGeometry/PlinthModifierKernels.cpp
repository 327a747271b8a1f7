#include "DynamicGeometry/PlinthModifierKernels.h"

// SSE, which every x86-64 processor has: the kernels need no check of the
// processor's width (PlinthSimdWidth.h).
#include <xmmintrin.h>

#include <cstring>

#include "DynamicGeometry/PlinthModifierNetwork.h"
#include "DynamicGeometry/PlinthModifierNetworkInstance.h"
#include "Geometry/PlinthMesh.h"
#include "Geometry/PlinthMeshDrawContext.h"
#include "Geometry/PlinthMeshInstance.h"
#include "Geometry/PlinthMeshSegment.h"

namespace Plinth::PDynamicGeometry
{

namespace
{

using Vectormath::Scalar::Aos::affineInverse;

constexpr uint32_t kPaletteEntryBytes = sizeof(PMatrix4);
static_assert(kPaletteEntryBytes == 64);

// The palette of the segment in the context: one matrix per bone, each
// prefix x W[h] x S[s], where the draw's matrices hold the instance's own
// world matrix first and W[h] is the pose matrix h after it. An index past its
// array gives the identity, so a set-up never reads past the draw's matrices
// or the skeleton.
uint32_t SetupPalette(void* destination, PModifierSetupContext* context, bool local)
{
    const PRendering::PMeshDrawContext* draw = context->m_segmentContext;
    if (draw == nullptr || draw->m_segment == nullptr)
    {
        return 0;
    }
    const PArray<PGeometry::PSkinBoneRemap, 2>& bones = draw->m_segment->m_skinBones;
    const uint32_t boneCount = bones.getCount();
    if (destination == nullptr || boneCount == 0)
    {
        return boneCount * kPaletteEntryBytes;
    }
    const PGeometry::PMesh* mesh =
        draw->m_meshInstance != nullptr ? draw->m_meshInstance->m_mesh : nullptr;
    const uint32_t skeletonCount = mesh != nullptr ? mesh->m_skeletonMatrices.getCount() : 0;
    // The renderer computes one world matrix per matrix of the default pose.
    const PMatrix4* world = draw->m_worldMatrices != nullptr ? draw->m_worldMatrices + 1 : nullptr;
    const uint32_t worldCount =
        world != nullptr && mesh != nullptr ? mesh->m_defaultPose.getCount() : 0;
    PMatrix4 prefix;
    if (local && draw->m_worldMatrices != nullptr)
    {
        prefix = PMatrix4(affineInverse(draw->m_worldMatrices[0]));
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < boneCount; ++i)
    {
        const PGeometry::PSkinBoneRemap& bone = bones.getElements()[i];
        PMatrix4 boneWorld;
        if (bone.m_hierarchyMatrixIndex < worldCount)
        {
            boneWorld = world[bone.m_hierarchyMatrixIndex];
        }
        PMatrix4 skeleton;
        if (bone.m_skeletonMatrixIndex < skeletonCount)
        {
            skeleton = mesh->m_skeletonMatrices.getElements()[bone.m_skeletonMatrixIndex];
        }
        PMatrix4 matrix;
        if (local)
        {
            PMatrix4 localWorld;
            prefix.multiplyAffine(boneWorld, localWorld);
            localWorld.multiplyAffine(skeleton, matrix);
        }
        else
        {
            boneWorld.multiplyAffine(skeleton, matrix);
        }
        std::memcpy(out + size_t(i) * kPaletteEntryBytes, &matrix, kPaletteEntryBytes);
    }
    return boneCount * kPaletteEntryBytes;
}

// One palette matrix as four aligned column loads.
struct Columns
{
    __m128 c0, c1, c2, c3;
};

inline Columns LoadColumns(const float* palette, uint32_t index)
{
    const float* m = palette + size_t(index) * 16;
    return {_mm_load_ps(m), _mm_load_ps(m + 4), _mm_load_ps(m + 8), _mm_load_ps(m + 12)};
}

// x column 0 + y column 1 + z column 2 (+ column 3 for a point).
inline __m128 Transform(const Columns& m, const float* v, bool point)
{
    __m128 r = _mm_mul_ps(m.c0, _mm_set1_ps(v[0]));
    r = _mm_add_ps(r, _mm_mul_ps(m.c1, _mm_set1_ps(v[1])));
    r = _mm_add_ps(r, _mm_mul_ps(m.c2, _mm_set1_ps(v[2])));
    return point ? _mm_add_ps(r, m.c3) : r;
}

// The streams of one skinning call.
struct SkinStreams
{
    const float* positions;
    const float* normals;
    const float* tangents;
    const float* weights;
    const uint8_t* indices;
    float* outPositions;
    float* outNormals;
    float* outTangents;
};

// The scalar form of one element, the same formulas in the same order.
inline void Store3(float* out, __m128 value)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, value);
    out[0] = lanes[0];
    out[1] = lanes[1];
    out[2] = lanes[2];
}

inline void SkinElement(const float* palette, const SkinStreams& s, uint32_t e, bool vectorStore)
{
    const uint8_t* index = s.indices + size_t(e) * 4;
    const float* weight = s.weights + size_t(e) * 4;
    const float* p = s.positions + size_t(e) * 3;
    const Columns m0 = LoadColumns(palette, index[0]);
    __m128 position = _mm_mul_ps(_mm_set1_ps(weight[0]), Transform(m0, p, true));
    for (uint32_t k = 1; k < 4; ++k)
    {
        const Columns mk = LoadColumns(palette, index[k]);
        position = _mm_add_ps(position, _mm_mul_ps(_mm_set1_ps(weight[k]), Transform(mk, p, true)));
    }
    const auto store = [&](float* out, __m128 value)
    {
        if (vectorStore)
        {
            // The fourth lane lands on the next element's first float, which
            // that element's store overwrites.
            _mm_storeu_ps(out, value);
        }
        else
        {
            Store3(out, value);
        }
    };
    store(s.outPositions + size_t(e) * 3, position);
    if (s.normals != nullptr)
    {
        store(s.outNormals + size_t(e) * 3, Transform(m0, s.normals + size_t(e) * 3, false));
    }
    if (s.tangents != nullptr)
    {
        store(s.outTangents + size_t(e) * 3, Transform(m0, s.tangents + size_t(e) * 3, false));
    }
}

void Skin(const void* setup, uint32_t count, const SkinStreams& streams)
{
    const float* palette = static_cast<const float*>(setup);
    // A count that is a multiple of 4 fills its output exactly: the last
    // element takes the scalar path. Otherwise the last vector store writes
    // 4 bytes past the output, which the run's batch buffers have room for.
    const uint32_t vectorCount = (count % 4 == 0 && count != 0) ? count - 1 : count;
    for (uint32_t e = 0; e < vectorCount; ++e)
    {
        SkinElement(palette, streams, e, true);
    }
    if (vectorCount != count)
    {
        SkinElement(palette, streams, count - 1, false);
    }
}

// The weights an input keeps: not equal to 0.0 (-0.0 dropped, NaN kept).
struct KeptWeights
{
    float weights[4];
    const float* inputs[4];
    uint32_t count = 0;
};

// The sum in kept order, each float rounded to 32 bits once: the products of
// two floats are exact in double, and the sum is rounded at the store.
template <uint32_t Kept>
void MorphBlend(const KeptWeights& kept, uint32_t floats, float* out)
{
    for (uint32_t f = 0; f < floats; ++f)
    {
        double sum = double(kept.weights[0]) * kept.inputs[0][f];
        for (uint32_t k = 1; k < Kept; ++k)
        {
            sum += double(kept.weights[k]) * kept.inputs[k][f];
        }
        out[f] = float(sum);
    }
}

template <uint32_t N, uint32_t C>
void Morph(const void* setup, uint32_t count, const void* const* inputs, void* const* outputs)
{
    if (count == 0)
    {
        return;
    }
    const float* weights = static_cast<const float*>(setup);
    KeptWeights kept;
    for (uint32_t j = 0; j < N; ++j)
    {
        if (!(weights[j] == 0.0f))
        {
            kept.weights[kept.count] = weights[j];
            kept.inputs[kept.count] = static_cast<const float*>(inputs[j]);
            ++kept.count;
        }
    }
    const uint32_t floats = C * count;
    float* out = static_cast<float*>(outputs[0]);
    switch (kept.count)
    {
        case 0:
            std::memset(out, 0, sizeof(float) * floats);
            break;
        case 1:
            if (kept.weights[0] == 1.0f)
            {
                std::memcpy(out, kept.inputs[0], sizeof(float) * floats);
            }
            else
            {
                const float weight = kept.weights[0];
                const float* in = kept.inputs[0];
                uint32_t f = 0;
                for (; f + 4 <= floats; f += 4)
                {
                    out[f] = weight * in[f];
                    out[f + 1] = weight * in[f + 1];
                    out[f + 2] = weight * in[f + 2];
                    out[f + 3] = weight * in[f + 3];
                }
                for (; f < floats; ++f)
                {
                    out[f] = weight * in[f];
                }
            }
            break;
        case 2:
            MorphBlend<2>(kept, floats, out);
            break;
        case 3:
            MorphBlend<3>(kept, floats, out);
            break;
        default:
            MorphBlend<4>(kept, floats, out);
            break;
    }
}

}  // namespace

uint32_t setupSkinMatrices(void* destination, PModifierSetupContext* context)
{
    return SetupPalette(destination, context, false);
}

uint32_t setupSkinMatricesLocal(void* destination, PModifierSetupContext* context)
{
    return SetupPalette(destination, context, true);
}

void skinVerticesAndNormals(const void* setup, uint32_t count, const void* const* inputs,
                            void* const* outputs, const PModifierKernelState*)
{
    Skin(setup, count,
         {static_cast<const float*>(inputs[0]), static_cast<const float*>(inputs[1]), nullptr,
          static_cast<const float*>(inputs[2]), static_cast<const uint8_t*>(inputs[3]),
          static_cast<float*>(outputs[0]), static_cast<float*>(outputs[1]), nullptr});
}

void skinVerticesNormalsAndTangents(const void* setup, uint32_t count, const void* const* inputs,
                                    void* const* outputs, const PModifierKernelState*)
{
    Skin(setup, count,
         {static_cast<const float*>(inputs[0]), static_cast<const float*>(inputs[1]),
          static_cast<const float*>(inputs[2]), static_cast<const float*>(inputs[3]),
          static_cast<const uint8_t*>(inputs[4]), static_cast<float*>(outputs[0]),
          static_cast<float*>(outputs[1]), static_cast<float*>(outputs[2])});
}

void skinVertices(const void* setup, uint32_t count, const void* const* inputs,
                  void* const* outputs, const PModifierKernelState*)
{
    Skin(setup, count,
         {static_cast<const float*>(inputs[0]), nullptr, nullptr,
          static_cast<const float*>(inputs[1]), static_cast<const uint8_t*>(inputs[2]),
          static_cast<float*>(outputs[0]), nullptr, nullptr});
}

uint32_t setupMorphWeights(void* destination, PModifierSetupContext* context)
{
    PModifierNetworkInstance* instance = context->m_networkInstance;
    const PModifierNetwork* network = instance != nullptr ? instance->m_modifierNetwork : nullptr;
    if (network == nullptr || context->m_modifierIndex >= network->m_modifiers.getCount())
    {
        return 0;
    }
    const PModifierAndInputs& entry = network->m_modifiers.getElements()[context->m_modifierIndex];
    if (entry.m_modifier == nullptr)
    {
        return 0;
    }
    const uint32_t inputCount = entry.m_modifier->m_inputs.getCount();
    if (destination == nullptr)
    {
        return 4 * inputCount;
    }
    const auto* userData = static_cast<const PMorphModifierWeightsUserDataObject*>(
        instance->getModifierUserData(context->m_modifierIndex));
    float* weights = static_cast<float*>(destination);
    for (uint32_t j = 0; j < inputCount; ++j)
    {
        float weight = 1.0f;
        // A loaded network has an input record for every modifier input.
        if (userData != nullptr && j < entry.m_inputs.getCount() &&
            entry.m_inputs.getElements()[j].m_source < 0)
        {
            const PModifierNetworkBuffer* stream =
                network->getInputStreamDetails(uint32_t(entry.m_inputs.getElements()[j].m_stream));
            // An unknown stream (reported by the look-up) weighs nothing.
            weight = 0.0f;
            if (stream != nullptr && stream->m_info < userData->m_weights.getCount())
            {
                weight = userData->m_weights.getElements()[stream->m_info];
            }
        }
        weights[j] = weight;
    }
    return 4 * inputCount;
}

#define PLINTH_MORPH_KERNEL(N, C)                                                        \
    void morphKernel##N##C(const void* setup, uint32_t count, const void* const* inputs, \
                           void* const* outputs, const PModifierKernelState*)            \
    {                                                                                    \
        Morph<N, C>(setup, count, inputs, outputs);                                      \
    }
PLINTH_MORPH_KERNEL(2, 2)
PLINTH_MORPH_KERNEL(3, 2)
PLINTH_MORPH_KERNEL(4, 2)
PLINTH_MORPH_KERNEL(2, 3)
PLINTH_MORPH_KERNEL(3, 3)
PLINTH_MORPH_KERNEL(4, 3)
PLINTH_MORPH_KERNEL(2, 4)
PLINTH_MORPH_KERNEL(3, 4)
PLINTH_MORPH_KERNEL(4, 4)
#undef PLINTH_MORPH_KERNEL

}  // namespace Plinth::PDynamicGeometry
