// The set-up functions and kernels behind the built-in modifiers. Skinning
// blends each vertex by four matrices of a per-draw palette (one matrix per
// bone of the segment); morphing sums two to four streams by weights taken
// from the network instance's user data.
//
// Set-ups run on the recording thread inside the packet size and build;
// kernels on the render thread inside the run. None keeps state or allocates.
#pragma once

#include <cstdint>

#include "DynamicGeometry/PlinthModifier.h"

namespace Plinth::PDynamicGeometry
{

// Palette: 64 bytes per bone of the segment, each bone's matrix as four
// columns of four floats. World space: W[h] x S[s]; local: (L' x W[h]) x S[s]
// with L' the affine inverse of the instance's local-to-world matrix (the
// draw's first matrix; W[h] is pose matrix h after it). An index past the
// draw's pose matrices or the skeleton gives the identity.
uint32_t setupSkinMatrices(void* destination, PModifierSetupContext* context);
uint32_t setupSkinMatricesLocal(void* destination, PModifierSetupContext* context);

// Streams: positions, normals and tangents of three floats, weights of four
// floats, indices of four bytes (each below the palette's bone count). The
// position is the weighted sum of the four matrices applied to it (weights
// as given, not normalised); normals and tangents are turned by the first
// influence's 3x3 part only. An output area needs 4 bytes of room after it
// when count is not a multiple of 4 (the vector path's fourth lane).
void skinVerticesAndNormals(const void* setup, uint32_t count, const void* const* inputs,
                            void* const* outputs, const PModifierKernelState* state);
void skinVerticesNormalsAndTangents(const void* setup, uint32_t count, const void* const* inputs,
                                    void* const* outputs, const PModifierKernelState* state);
void skinVertices(const void* setup, uint32_t count, const void* const* inputs,
                  void* const* outputs, const PModifierKernelState* state);

// One float per input of the modifier: 1.0 unless the instance's user data
// (a PMorphModifierWeightsUserDataObject) weighs an input fed by a network
// input stream, which then gets m_weights[m_info of that stream], or 0.0
// past the weights. Writes nothing (0) without a network instance, for an
// index past the network's modifiers or for a modifier without one.
uint32_t setupMorphWeights(void* destination, PModifierSetupContext* context);

// output = the sum over the inputs of weight x input, zero weights skipped
// (0 kept: zeros; one kept weight of exactly 1.0: a copy). Digits: inputs,
// then floats per element.
void morphKernel22(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel32(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel42(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel23(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel33(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel43(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel24(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel34(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);
void morphKernel44(const void*, uint32_t, const void* const*, void* const*,
                   const PModifierKernelState*);

}  // namespace Plinth::PDynamicGeometry
