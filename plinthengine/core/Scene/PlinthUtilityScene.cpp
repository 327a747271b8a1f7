/*
 * Defines the scene utility module, named "Scene", whose initialization declares the node class.
 */
#include "Scene/PlinthUtilityScene.h"

#include "ObjectModel/PlinthClassDescriptor.h"
#include "Scene/PlinthNode.h"

namespace Plinth::PScene
{

PUtilityScene::PUtilityScene() : PUtility("Scene") {}

PResult PUtilityScene::initialize()
{
    PNode::GetClassDescriptor()->declare();
    return PE_NO_ERROR;
}

void RegisterSceneModule()
{
    // A function-local static: the module is built on the first call only, and later calls do
    // nothing.
    static PUtilityScene s_module;
}

}  // namespace Plinth::PScene
