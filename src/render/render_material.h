// The material a world layer draws its sprite collection with: one made of
// the sprite effect in the layer's cluster.
#pragma once

namespace Plinth
{
class PCluster;
}

namespace Plinth::PRendering
{
class PEffectVariant;
class PMaterial;
}  // namespace Plinth::PRendering

namespace render
{

// A new material of the effect with a zero-filled parameter buffer, both
// objects of the cluster; null (reported) when either cannot be made.
Plinth::PRendering::PMaterial* CreateMaterial(Plinth::PRendering::PEffectVariant& effect,
                                              Plinth::PCluster& cluster);

}  // namespace render
