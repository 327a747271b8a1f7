// The sprite module ("Sprite"): declares the sprite classes at start-up and
// owns the unit quad mesh that every sprite collection draws with.
#pragma once

#include "Geometry/PlinthMesh.h"
#include "PlinthUtility.h"

namespace Plinth::PSprite
{

class PUtilitySprite : public PUtility
{
public:
    // "Sprite", priority 255.
    PUtilitySprite();

    // Declares PSpriteCollection, PSpriteAttributes, PSubTextureInfo,
    // PTextureAtlasInfo and PSpriteAnimationInfo; 0.
    PResult initialize() override;

    // Builds (or rebuilds) the unit quad: one triangle-strip segment of four
    // two-float "Vertex" positions (-0.5, 0.5), (-0.5, -0.5), (0.5, 0.5),
    // (0.5, -0.5) and 16-bit indices 0 to 3. Null when it cannot be built.
    // Takes the render-context lock for its GL work.
    PGeometry::PMesh* createQuadMesh();
    // Releases the quad's arrays.
    void releaseQuadMesh();

    // The module object; null until RegisterSpriteModule.
    static PUtilitySprite* GetInstance();

private:
    PGeometry::PMesh m_quadMesh;
};

// Builds the module object, a function-local static that joins the module
// list once and leaves it at exit. Later calls return the same object.
PUtilitySprite& RegisterSpriteModule();

}  // namespace Plinth::PSprite
