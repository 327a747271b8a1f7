// PRenderDataType: what a vertex stream holds ("Vertex", "ST", "Normal", ...),
// a named semantic with exact, case-sensitive look-up. The 27 built-in types
// are objects of their own, built on first use; the geometry module registers
// 26 of them at start-up ("VertexIndexWithRestart" is never registered), and
// asset files store a stream's type by its name.
#pragma once

#include <cstdint>

#include "PlinthNamedSemantic.h"

namespace Plinth::PGeometry
{

// The built-in render data types, in the order the geometry module registers
// them; the last one stays unregistered.
enum class PRenderDataTypeId : uint32_t
{
    ScreenVertex,
    WorldVertex,
    WorldNormal,
    SkinnableVertex,
    SkinnableNormal,
    SkinnableTangent,
    SkinnableBinormal,
    SkinWeights,
    SkinIndices,
    Vertex,
    Normal,
    LightMapST,
    ST,
    Color,
    Tangent,
    Binormal,
    TriangleVertexIndex,
    TriangleEdgeIndex,
    EdgeVertexIndex,
    EdgeFaceIndex,
    BoundaryTriangleVertexIndex,
    VertexIndex,
    InstanceTransform0,
    InstanceTransform1,
    InstanceTransform2,
    Null,
    VertexIndexWithRestart,
    Count,
};

// The types that start-up registers: all but "VertexIndexWithRestart".
constexpr uint32_t kRegisteredRenderDataTypeCount = 26;

class PRenderDataType : public PNamedSemantic<PRenderDataType>
{
public:
    static constexpr const char* kSemanticName = "PRenderDataType";

    // Not registered; registering is the geometry module's work.
    PRenderDataType(const char* name, uint8_t instanced)
        : PNamedSemantic<PRenderDataType>(name), m_instanced(instanced)
    {
    }

    // The built-in type of that id; every built-in type is built on the first
    // call.
    static PRenderDataType* GetBuiltIn(PRenderDataTypeId id);
    // The type object through which files store render data types by name,
    // built on first use.
    static PNamedSemanticDescriptor* GetSemanticDescriptor();

    // Registers the first 26 built-in types in their order (results are not
    // checked: a type already registered stays as it is).
    static void RegisterBuiltInTypes();
    // Unregisters the same 26, in the same order.
    static void UnregisterBuiltInTypes();

    // 1: the data belongs to each drawn instance rather than to each vertex.
    uint8_t m_instanced;
};

}  // namespace Plinth::PGeometry
