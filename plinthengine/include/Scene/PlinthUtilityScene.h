// The scene module: scene nodes (PNode), entities and components (PEntity,
// PComponent, PNameComponent, PInstancesComponent), the dependency list of an
// asset file and the script random generator. It stands on the object model,
// the script binding and the world matrices.
//
// Engine start-up declares PEntity, PComponent, PClusterDependencyList,
// PInstancesComponent, PNameComponent and PRandomGenerator with the core
// classes; this module object ("Scene") declares PNode when the modules are
// initialised.
#pragma once

#include "PlinthUtility.h"

namespace Plinth::PScene
{

class PUtilityScene : public PUtility
{
public:
    // "Scene", priority 255.
    PUtilityScene();

    // Declares PNode's members and script methods; 0.
    PResult initialize() override;
};

// Builds the module object, a function-local static that joins the module
// list once and leaves it at exit. Later calls do nothing.
void RegisterSceneModule();

}  // namespace Plinth::PScene
