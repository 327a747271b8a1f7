/*
 * Holds the built-in render data types in one static array indexed by PRenderDataTypeId, built on
 * first use; GetBuiltIn hands out addresses into it. RegisterBuiltInTypes and
 * UnregisterBuiltInTypes add the first kRegisteredRenderDataTypeCount entries to the object
 * registry and remove them again. Because that count equals VertexIndexWithRestart's id, these two
 * functions register every entry except the last.
 */
#include "Geometry/PlinthRenderDataType.h"

#include <iterator>

namespace Plinth::PGeometry
{

namespace
{

constexpr uint32_t kBuiltInTypeCount = uint32_t(PRenderDataTypeId::Count);
// Ties the registered count to VertexIndexWithRestart's position. Inserting a type before it moves
// both together, so every type ahead of it is registered.
static_assert(kRegisteredRenderDataTypeCount ==
              uint32_t(PRenderDataTypeId::VertexIndexWithRestart));

// The built-in objects, indexed by PRenderDataTypeId, built together on first
// use and destroyed at exit (each leaves the registry as it goes).
PRenderDataType* GetBuiltInTypes()
{
    // clang-format off
    static PRenderDataType s_types[] = {
        {"ScreenVertex", 0},                 // 0
        {"WorldVertex", 0},                  // 1
        {"WorldNormal", 0},                  // 2
        {"SkinnableVertex", 0},              // 3
        {"SkinnableNormal", 0},              // 4
        {"SkinnableTangent", 0},             // 5
        {"SkinnableBinormal", 0},            // 6
        {"SkinWeights", 0},                  // 7
        {"SkinIndices", 0},                  // 8
        {"Vertex", 0},                       // 9
        {"Normal", 0},                       // 10
        {"LightMapST", 0},                   // 11
        {"ST", 0},                           // 12
        {"Color", 0},                        // 13
        {"Tangent", 0},                      // 14
        {"Binormal", 0},                     // 15
        {"TriangleVertexIndex", 0},          // 16
        {"TriangleEdgeIndex", 0},            // 17
        {"EdgeVertexIndex", 0},              // 18
        {"EdgeFaceIndex", 0},                // 19
        {"BoundaryTriangleVertexIndex", 0},  // 20
        {"VertexIndex", 0},                  // 21
        {"InstanceTransform0", 1},           // 22
        {"InstanceTransform1", 1},           // 23
        {"InstanceTransform2", 1},           // 24
        {"NULL", 0},                         // 25
        {"VertexIndexWithRestart", 0},       // 26
    };
    // clang-format on
    static_assert(std::size(s_types) == kBuiltInTypeCount);
    // The second value is 1 only for the three instance transforms. These are the types the
    // renderer takes from an instance segment, and they make a draw instanced.
    return s_types;
}

}  // namespace

PRenderDataType* PRenderDataType::GetBuiltIn(PRenderDataTypeId id)
{
    // id must be below Count; there is no range check.
    return &GetBuiltInTypes()[uint32_t(id)];
}

PNamedSemanticDescriptor* PRenderDataType::GetSemanticDescriptor()
{
    return PNamedSemanticDescriptorForType<PRenderDataType>::getInstance();
}

void PRenderDataType::RegisterBuiltInTypes()
{
    PRenderDataType* types = GetBuiltInTypes();
    for (uint32_t i = 0; i < kRegisteredRenderDataTypeCount; ++i)
    {
        RegisterObject(&types[i]);
    }
}

void PRenderDataType::UnregisterBuiltInTypes()
{
    PRenderDataType* types = GetBuiltInTypes();
    for (uint32_t i = 0; i < kRegisteredRenderDataTypeCount; ++i)
    {
        UnregisterObject(&types[i]);
    }
}

}  // namespace Plinth::PGeometry
