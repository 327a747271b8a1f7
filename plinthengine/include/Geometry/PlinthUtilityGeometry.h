// The geometry module ("Geometry"): data blocks and their GL slots, vertex
// streams, mesh segments and skin bones, material sets, skeleton bounds and
// meshes, and the render data types. Engine start-up initialises it with the
// other modules: it declares those classes and registers the render data
// types; shut-down unregisters them.
#pragma once

#include "PlinthUtility.h"

namespace Plinth::PPlatform
{
struct PPlatformDataClassesGL;
}

namespace Plinth::PGeometry
{

class PUtilityGeometry : public PUtility
{
public:
    // "Geometry", priority 255.
    PUtilityGeometry();

    // Declares the classes, registers the "PRenderDataType" type and the 26
    // registered render data types in their order, and gives the GL platform
    // loader its table of classes (this module's rows and the rendering
    // module's); 0.
    PResult initialize() override;
    // Unregisters the 26 types in the same order; 0.
    PResult terminate() override;
};

// Builds the module object, a function-local static that joins the module
// list once and leaves it at exit. Later calls do nothing.
void RegisterGeometryModule();

// The module's rows of the GL platform loader's table: index data blocks and
// the index blocks of mesh segments take a loaded file's shared index buffer,
// vertex data blocks its shared vertex buffer.
void AddGeometryPlatformDataClassesGL(PPlatform::PPlatformDataClassesGL& classes);

}  // namespace Plinth::PGeometry
