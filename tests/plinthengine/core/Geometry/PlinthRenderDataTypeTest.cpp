// Render data types: the registry the geometry module fills, exact look-up,
// the descriptor through which files name a type, and refused registrations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Geometry/PlinthRenderDataType.h"
#include "GeometryTestSupport.h"
#include "PlinthError.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using Plinth::PGeometry::PRenderDataType;
using Plinth::PGeometry::PRenderDataTypeId;
using Registry = Plinth::PNamedSemantic<PRenderDataType>;

namespace
{

// Returns the names of every registered render data type, in the order the semantic descriptor
// lists them.
std::vector<std::string> ListedNames()
{
    PArray<void*> objects;
    // EXPECT_EQ rather than ASSERT_EQ, because gtest's ASSERT macros can only return from
    // functions that return void.
    EXPECT_EQ(PRenderDataType::GetSemanticDescriptor()->listObjects(objects), PE_NO_ERROR);
    std::vector<std::string> names;
    for (void* object : objects)
    {
        names.emplace_back(static_cast<PRenderDataType*>(object)->getName());
    }
    return names;
}

TEST(RenderDataTypeTest, ModuleRegistersTwentySixTypesNewestFirstAndRemovesThem)
{
    {
        PlinthTest::GeometryModuleScope module;
        const std::vector<std::string> expected = {"NULL",
                                                   "InstanceTransform2",
                                                   "InstanceTransform1",
                                                   "InstanceTransform0",
                                                   "VertexIndex",
                                                   "BoundaryTriangleVertexIndex",
                                                   "EdgeFaceIndex",
                                                   "EdgeVertexIndex",
                                                   "TriangleEdgeIndex",
                                                   "TriangleVertexIndex",
                                                   "Binormal",
                                                   "Tangent",
                                                   "Color",
                                                   "ST",
                                                   "LightMapST",
                                                   "Normal",
                                                   "Vertex",
                                                   "SkinIndices",
                                                   "SkinWeights",
                                                   "SkinnableBinormal",
                                                   "SkinnableTangent",
                                                   "SkinnableNormal",
                                                   "SkinnableVertex",
                                                   "WorldNormal",
                                                   "WorldVertex",
                                                   "ScreenVertex"};
        // Newest first means ScreenVertex was registered first and NULL last, 26 names in all.
        EXPECT_EQ(ListedNames(), expected);
        for (const char* name : {"InstanceTransform0", "InstanceTransform1", "InstanceTransform2"})
        {
            // Only the three instance transforms are flagged as instanced; per-vertex types such
            // as Vertex are not.
            EXPECT_EQ(Registry::FindObject(name)->m_instanced, 1) << name;
        }
        EXPECT_EQ(Registry::FindObject("Vertex")->m_instanced, 0);
    }
    // Ending the module empties the registry entirely, and a former name no longer resolves.
    EXPECT_EQ(Registry::GetObjectCount(), 0u);
    EXPECT_EQ(Registry::FindObject("Vertex"), nullptr);
}

TEST(RenderDataTypeTest, FilesResolveRegisteredNamesExactly)
{
    PlinthTest::GeometryModuleScope module;
    PNamedSemanticDescriptor* descriptor = PRenderDataType::GetSemanticDescriptor();
    EXPECT_STREQ(descriptor->m_name, "PRenderDataType");

    struct Case
    {
        const char* name;
        PRenderDataType* expected;
    };
    const Case cases[] = {
        // The objects code uses directly are the registered ones.
        {"Vertex", PRenderDataType::GetBuiltIn(PRenderDataTypeId::Vertex)},
        {"ST", PRenderDataType::GetBuiltIn(PRenderDataTypeId::ST)},
        {"NULL", PRenderDataType::GetBuiltIn(PRenderDataTypeId::Null)},
        // Defined but never registered.
        {"VertexIndexWithRestart", nullptr},
        // Letter case counts.
        {"vertex", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
    {
        // The output starts as a non-null marker, so a miss proves that the callback writes null.
        void* object = reinterpret_cast<void*>(1);
        const PResult result = descriptor->m_resolveNameCallback(&object, c.name, 0, nullptr);
        EXPECT_EQ(object, c.expected) << c.name;
        // A found name returns PE_NO_ERROR. A miss returns PE_NOT_FOUND, including the empty
        // string and a name that differs only in letter case.
        EXPECT_EQ(result, c.expected != nullptr ? PE_NO_ERROR : PE_NOT_FOUND) << c.name;
    }

    const char* name = nullptr;
    uint32_t byteCount = 0;
    // Writing a type's name yields its registered string and a byte count that includes the
    // terminator: "ST" is 2 characters plus 1, which is 3.
    ASSERT_EQ(
        descriptor->m_writeNameCallback(
            reinterpret_cast<const PType*>(PRenderDataType::GetBuiltIn(PRenderDataTypeId::ST)),
            &name, &byteCount),
        PE_NO_ERROR);
    EXPECT_STREQ(name, "ST");
    EXPECT_EQ(byteCount, 3u);
}

TEST(RenderDataTypeTest, RefusedRegistrationsLeaveTheRegistryAsItWas)
{
    PlinthTest::GeometryModuleScope module;
    // One object reuses the name of an already registered type, and the other has no name at all.
    PRenderDataType secondVertex("Vertex", 0);
    PRenderDataType unnamed(nullptr, 0);
    // The capture collects what the refused registrations print.
    PlinthTest::PrintCapture capture;

    // A duplicate name is refused with PE_ALREADY_EXISTS. The last error names both the duplicate
    // and the registering function.
    EXPECT_EQ(PRenderDataType::RegisterObject(&secondVertex), PE_ALREADY_EXISTS);
    EXPECT_NE(std::string(PError::GetLastError()).find("Duplicate object defined (Vertex)"),
              std::string::npos);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("Plinth::PNamedSemantic<class Plinth::PGeometry::PRenderDataType>::"
                        "RegisterObject"),
              std::string::npos);
    // A null name is refused with PE_INSUFFICIENT_DATA.
    EXPECT_EQ(PRenderDataType::RegisterObject(&unnamed), PE_INSUFFICIENT_DATA);
    EXPECT_NE(std::string(PError::GetLastError()).find("Unnamed object"), std::string::npos);

    // After both refusals, the original Vertex is still the one found and the count is still the
    // module's own.
    EXPECT_EQ(Registry::FindObject("Vertex"),
              PRenderDataType::GetBuiltIn(PRenderDataTypeId::Vertex));
    EXPECT_EQ(Registry::GetObjectCount(), PGeometry::kRegisteredRenderDataTypeCount);
}

}  // namespace
