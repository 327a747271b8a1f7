/*
 * Checks that the camera classes' descriptors match their C++ layout, and that they work at
 * start-up and from scripts. BringUpCameraClasses registers and declares the classes once,
 * initialises the global namespace and keeps what that printed. Each test calls it first, so no
 * test depends on another having run. ClassTable holds, for each class, the expected name, parent,
 * abstractness, alignment, offset from parent, data members and method names, and the first test
 * compares each descriptor against its row. The other tests check the captured output, member
 * addresses reached through a PBase pointer, the default objects, and two methods called from Lua.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Camera/PlinthCameraOrthographic.h"
#include "Camera/PlinthCameraPerspective.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "support/PrintCapture.h"
#include "tests/plinthengine/core/Scripting/ScriptingTestSupport.h"

namespace
{

using namespace Plinth;
using ScriptingTest::LuaState;
using ScriptingTest::MethodCaller;
using Vectormath::Scalar::Aos::Matrix4;

// Brings the classes up as engine start-up does: declared, then the global
// namespace initialised (base offsets and default buffers). What that printed
// is kept for the test that checks it.
const std::string& BringUpCameraClasses()
{
    // A function-local static, so the lambda runs on the first call only, and later calls return
    // the same captured text without registering again.
    static const std::string s_printed = []
    {
        PlinthTest::PrintCapture capture;
        RegisterObjectModelClasses();
        PClassDescriptorBase::initialize();
        // Parents are listed before their children: PCamera, then PCameraProjection, then its two
        // subclasses.
        for (PClassDescriptor* descriptor :
             {PWorldMatrix::GetClassDescriptor(), PCamera::GetClassDescriptor(),
              PCameraProjection::GetClassDescriptor(), PCameraPerspective::GetClassDescriptor(),
              PCameraOrthographic::GetClassDescriptor()})
        {
            descriptor->declare();
        }
        PNamespace::GetGlobalNamespace()->initializeClasses();
        return capture.all();
    }();
    return s_printed;
}

// One expected data member: its name, its byte offset in the class, the expected type object, and
// whether it is a pointer to that type.
struct MemberRow
{
    const char* name;
    size_t offset;
    PType* type;
    bool pointer;
};

// One expected class: offsetFromParent is where the parent part starts inside the class, and
// members and methods list only what the class itself declares, in declaration order.
struct ClassRow
{
    PClassDescriptor* descriptor;
    const char* name;
    PClassDescriptor* parent;
    bool abstract;
    uint32_t alignment;
    int32_t offsetFromParent;
    std::vector<MemberRow> members;
    std::vector<std::string> methods;
};

std::vector<ClassRow> ClassTable()
{
    PType* floatType = PTypeDefault<float>::getInstance();
    // The projection matrices are checked against the wrapper of the vector-math Matrix4, while
    // m_viewMatrix is checked against the PMatrix4x3 wrapper.
    PType* matrix4 = PClassDescriptorWrapper<Matrix4>::getInstance();
    // clang-format off
    return {
        {PCamera::GetClassDescriptor(), "PCamera", PBase::GetClassDescriptor(), false,
         alignof(PCamera), 0,
         {{"m_viewMatrix", offsetof(PCamera, m_viewMatrix),
           PClassDescriptorWrapper<PMatrix4x3>::getInstance(), false},
          {"m_projectionMatrix", offsetof(PCamera, m_projectionMatrix), matrix4, false},
          {"m_viewProjectionMatrix", offsetof(PCamera, m_viewProjectionMatrix), matrix4, false},
          {"m_localToWorldMatrix", offsetof(PCamera, m_localToWorldMatrix),
           PWorldMatrix::GetClassDescriptor(), true},
          {"m_nearPlane", offsetof(PCamera, m_nearPlane), floatType, false},
          {"m_farPlane", offsetof(PCamera, m_farPlane), floatType, false}},
         {"getLocalToWorldMatrix"}},
        // The camera part follows the virtual-table pointer.
        {PCameraProjection::GetClassDescriptor(), "PCameraProjection", PCamera::GetClassDescriptor(),
         true, 16, int32_t(sizeof(void*)),
         {{"m_aspect", PLINTH_OFFSET_OF(PCameraProjection, m_aspect), floatType, false}},
         {}},
        {PCameraOrthographic::GetClassDescriptor(), "PCameraOrthographic",
         PCameraProjection::GetClassDescriptor(), false, alignof(PCameraOrthographic), 0,
         {{"m_height", PLINTH_OFFSET_OF(PCameraOrthographic, m_height), floatType, false}},
         {"setOrthoAttributesFromAnimation"}},
        {PCameraPerspective::GetClassDescriptor(), "PCameraPerspective",
         PCameraProjection::GetClassDescriptor(), false, alignof(PCameraPerspective), 0,
         {{"m_FOV", PLINTH_OFFSET_OF(PCameraPerspective, m_FOV), floatType, false}},
         {}},
    };
    // clang-format on
}

std::vector<std::string> MemberNames(const PSimpleDoubleList<PClassMember>& list)
{
    std::vector<std::string> names;
    // Walks the list from first() until end(), so names come out in list order; the tests compare
    // whole vectors, so a new member or method must be added to the table in the same position.
    for (auto* e = list.first(); e != list.end(); e = e->next())
    {
        names.emplace_back(e->get()->m_name);
    }
    return names;
}

TEST(PCameraDescriptors, DescribeFamilyParentAlignmentAndMembersInOrder)
{
    BringUpCameraClasses();
    for (const ClassRow& row : ClassTable())
    {
        SCOPED_TRACE(row.name);
        PClassDescriptor* descriptor = row.descriptor;
        EXPECT_STREQ(descriptor->m_name, row.name);
        EXPECT_EQ(descriptor->m_parent, row.parent);
        EXPECT_EQ(descriptor->isAbstract(), row.abstract);
        // Every camera class, the abstract projection included, must not be flagged as lacking a
        // default constructor.
        EXPECT_EQ(descriptor->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR, 0u);
        EXPECT_EQ(descriptor->m_alignment, row.alignment);
        EXPECT_EQ(descriptor->m_offsetFromParent, row.offsetFromParent);
        EXPECT_EQ(PTypeRegistry::getInstance().find(row.name), descriptor);
        EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass(row.name), descriptor);

        std::vector<std::string> names;
        for (const MemberRow& member : row.members)
        {
            names.emplace_back(member.name);
            const PClassDataMember* declared = descriptor->findDataMember(member.name);
            ASSERT_NE(declared, nullptr) << member.name;
            // The member must be owned by this descriptor, not inherited from a parent.
            EXPECT_EQ(declared->m_classDescriptor, descriptor) << member.name;
            EXPECT_EQ(declared->m_offset, int32_t(member.offset)) << member.name;
            EXPECT_EQ(declared->m_type, member.type) << member.name;
            EXPECT_EQ(declared->isPointer(), member.pointer) << member.name;
        }
        // Compares the full lists in order, so an extra or reordered member fails even when each
        // listed one matched above.
        EXPECT_EQ(MemberNames(descriptor->m_dataMembers), names);
        EXPECT_EQ(MemberNames(descriptor->m_methods), row.methods);
    }
}

TEST(PCameraDescriptors, StartUpBuildsTheirDefaultsWithoutWarnings)
{
    // No overlapping members, no constructor that depends on the address.
    EXPECT_EQ(BringUpCameraClasses(), "");

    // The members of every level reach the fields of an orthographic camera
    // through its base pointer.
    PCameraOrthographic camera;
    PBase* base = &camera;
    PClassDescriptor* descriptor = PCameraOrthographic::GetClassDescriptor();
    // The PBase part sits one pointer past the object's start, so subtracting m_offsetToBase from
    // the base pointer gives back the camera's address.
    EXPECT_EQ(descriptor->m_offsetToBase, int32_t(sizeof(void*)));
    EXPECT_EQ(reinterpret_cast<uint8_t*>(base) - descriptor->m_offsetToBase,
              reinterpret_cast<uint8_t*>(&camera));
    struct Field
    {
        const char* name;
        void* address;
    };
    const Field fields[] = {
        {"m_viewMatrix", &camera.m_viewMatrix},
        {"m_localToWorldMatrix", &camera.m_localToWorldMatrix},
        {"m_farPlane", &camera.m_farPlane},
        {"m_aspect", &camera.m_aspect},
        {"m_height", &camera.m_height},
    };
    for (const Field& field : fields)
    {
        const PClassDataMember* member = descriptor->findDataMember(field.name);
        ASSERT_NE(member, nullptr) << field.name;
        EXPECT_EQ(member->getFieldAddress(base), field.address) << field.name;
    }

    // The default objects, at their base pointers, are new cameras.
    const auto* orthographic = static_cast<const PCameraOrthographic*>(
        static_cast<const PBase*>(PCameraOrthographic::GetClassDescriptor()->getDefaultObject()));
    ASSERT_NE(orthographic, nullptr);
    EXPECT_EQ(orthographic->m_height, 1.0f);
    EXPECT_EQ(orthographic->m_aspect, 1.0f);
    EXPECT_EQ(orthographic->m_nearPlane, 0.1f);
    EXPECT_EQ(orthographic->m_localToWorldMatrix, nullptr);
    const auto* perspective = static_cast<const PCameraPerspective*>(
        static_cast<const PBase*>(PCameraPerspective::GetClassDescriptor()->getDefaultObject()));
    ASSERT_NE(perspective, nullptr);
    // Worked number: 1 / tan(0.7853982 / 2) is about 2.41421, the value expected in the default
    // projection's first element.
    EXPECT_EQ(perspective->m_FOV, 0.7853982f);
    EXPECT_NEAR(perspective->m_projectionMatrix.getElem(0, 0), 2.41421f, 1e-5f);
}

TEST(PCameraDescriptors, ScriptMethodsReachTheCamera)
{
    BringUpCameraClasses();
    LuaState state;
    state.bind("getLocalToWorldMatrix",
               MethodCaller(PCamera::GetClassDescriptor(), "getLocalToWorldMatrix"));
    state.bind(
        "setOrthoAttributesFromAnimation",
        MethodCaller(PCameraOrthographic::GetClassDescriptor(), "setOrthoAttributesFromAnimation"));
    PCameraOrthographic camera;
    PScripting::PushPlinthObject(state, &camera, PCameraOrthographic::GetClassDescriptor());
    lua_setglobal(state, "camera");

    // A derived camera is a PCamera to the script; no world matrix gives nil.
    ASSERT_EQ(state.run("return getLocalToWorldMatrix(camera) == nil", 1), "");
    EXPECT_TRUE(lua_toboolean(state, -1));
    // Clears the boolean left by the check, so the next call's result is at the top.
    lua_settop(state, 0);

    PWorldMatrix worldMatrix;
    camera.m_localToWorldMatrix = &worldMatrix;
    ASSERT_EQ(state.run("return getLocalToWorldMatrix(camera)", 1), "");
    // Reads the returned object from the top of the stack as a world matrix pointer.
    EXPECT_EQ(PScripting::PObjectAccessor<PWorldMatrix*>::Get(state), &worldMatrix);

    // Only the first value, 3, is expected to become the height; the aspect stays at its default
    // of 1 although the second value is 7.
    const float attributes[4] = {3.0f, 7.0f, 0.0f, 0.0f};
    PScripting::PushVector(state, attributes);
    lua_setglobal(state, "attributes");
    ASSERT_EQ(state.run("setOrthoAttributesFromAnimation(camera, attributes)"), "");
    EXPECT_EQ(camera.m_height, 3.0f);
    EXPECT_EQ(camera.m_aspect, 1.0f);
    // Worked number: with height 3 the projection's (1, 1) element is 1 / 3, showing that the
    // method also rebuilds the projection.
    EXPECT_FLOAT_EQ(camera.m_projectionMatrix.getElem(1, 1), 1.0f / 3.0f);
}

}  // namespace
