/*
 * Checks the reflection descriptor of PWorldMatrix and the script functions it exposes. The first
 * test reads the descriptor's identity, its place in the type registry and global namespace, its
 * single data member m_matrix of type PMatrix4x3, and its four methods in order. The other tests
 * build ScriptedWorldMatrix, a Lua state in which those methods are global functions taking the
 * object as their first argument. They then check that values cross between script and C++
 * unchanged. A matrix reaches script as sixteen unpacked floats, while the world matrix itself
 * stores the twelve packed floats.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Math/PlinthWorldMatrix.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "Scripting/PlinthClassDescriptorWrapper.h"
#include "plinthengine/core/Math/MatrixExpectations.h"
#include "tests/plinthengine/core/Scripting/ScriptingTestSupport.h"

namespace
{

using namespace Plinth;
using PlinthTest::MatricesNear;
using ScriptingTest::LuaState;
using ScriptingTest::MethodCaller;
using namespace Vectormath::Scalar::Aos;

// Walks the member list from first() until it reaches end() and collects the names in list order,
// so callers can check the order as well as the set.
std::vector<std::string> MemberNames(const PSimpleDoubleList<PClassMember>& list)
{
    std::vector<std::string> names;
    for (auto* e = list.first(); e != list.end(); e = e->next())
    {
        names.emplace_back(e->get()->m_name);
    }
    return names;
}

// A state where the world matrix's script methods are global functions.
struct ScriptedWorldMatrix
{
    ScriptedWorldMatrix()
    {
        PClassDescriptor* descriptor = PWorldMatrix::GetClassDescriptor();
        // Each method is looked up by name on the descriptor, and a missing one is reported
        // together with that name.
        for (const char* method : {"getMatrix", "setMatrix", "setMatrix4x3", "lookAtWorldMatrix"})
        {
            PCaller* caller = MethodCaller(descriptor, method);
            EXPECT_NE(caller, nullptr) << method;
            state.bind(method, caller);
        }
        // The objects are pushed by address, so whatever the script changes shows up directly in
        // the world and other fields.
        PScripting::PushPlinthObject(state, &world, descriptor);
        lua_setglobal(state, "world");
        PScripting::PushPlinthObject(state, &other, descriptor);
        lua_setglobal(state, "other");
    }

    LuaState state;
    PWorldMatrix world;
    PWorldMatrix other;
};

TEST(PWorldMatrixDescriptor, DescribesTheClass)
{
    PClassDescriptor* descriptor = PWorldMatrix::GetClassDescriptor();
    descriptor->declare();
    EXPECT_STREQ(descriptor->m_name, "PWorldMatrix");
    EXPECT_EQ(descriptor->m_parent, PBase::GetClassDescriptor());
    EXPECT_EQ(descriptor->m_size, sizeof(PWorldMatrix));
    // The PBase part sits at the very start of PWorldMatrix, at offset zero.
    EXPECT_EQ(descriptor->m_offsetFromParent, 0);
    EXPECT_FALSE(descriptor->isAbstract());
    // The no-default-constructor flag must be clear, which lets the descriptor supply the default
    // object checked at the end.
    EXPECT_EQ(descriptor->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR, 0u);
    EXPECT_EQ(PTypeRegistry::getInstance().find("PWorldMatrix"), descriptor);
    EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("PWorldMatrix"), descriptor);

    EXPECT_EQ(MemberNames(descriptor->m_dataMembers), std::vector<std::string>{"m_matrix"});
    const PClassDataMember* matrix = descriptor->findDataMember("m_matrix");
    ASSERT_NE(matrix, nullptr);
    // The member's type must be the wrapper descriptor for PMatrix4x3, and its recorded offset
    // must equal the compiler's offsetof.
    EXPECT_EQ(matrix->m_type, PClassDescriptorWrapper<PMatrix4x3>::getInstance());
    EXPECT_EQ(matrix->m_offset, int32_t(offsetof(PWorldMatrix, m_matrix)));
    EXPECT_FALSE(matrix->isPointer());
    // Exactly these four methods, in this order; ScriptedWorldMatrix binds the same four names.
    EXPECT_EQ(
        MemberNames(descriptor->m_methods),
        (std::vector<std::string>{"getMatrix", "setMatrix", "setMatrix4x3", "lookAtWorldMatrix"}));

    // The default object is a new world matrix: the identity.
    const auto* defaults = static_cast<const PWorldMatrix*>(descriptor->getDefaultObject());
    ASSERT_NE(defaults, nullptr);
    EXPECT_TRUE(MatricesNear(Matrix4::identity(), defaults->m_matrix.getMatrix4(), 0.0f));
}

TEST(PWorldMatrixDescriptor, ScriptGetsTheMatrixUnpacked)
{
    ScriptedWorldMatrix scripted;
    // A quarter turn about Z placed at (5, 6, 7): its first axis is (0, 1, 0) and its second is
    // (-1, 0, 0).
    const PMatrix4 placed(Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1), Point3(5, 6, 7));
    scripted.world.setMatrix(placed);
    // run returns an empty string on success; the script's single result is left on top of the
    // stack, where CheckMatrix reads it at index -1.
    ASSERT_EQ(scripted.state.run("return getMatrix(world)", 1), "");
    const float* floats = PScripting::CheckMatrix(scripted.state, -1);
    ASSERT_NE(floats, nullptr);
    // All sixteen floats must match exactly, including the fourth row 0, 0, 0, 1 that unpacking
    // rebuilds.
    EXPECT_TRUE(PlinthTest::FloatsNear(placed.m_elements, floats, 16, 0.0f));
}

TEST(PWorldMatrixDescriptor, ScriptSetsAndTurnsTheMatrix)
{
    ScriptedWorldMatrix scripted;
    lua_State* state = scripted.state;

    // setMatrix packs a "Matrix".
    const PMatrix4 placed(Vector3(0, 0, 1), Vector3(0, 1, 0), Vector3(-1, 0, 0), Point3(1, 2, 3));
    // A matrix is pushed as a script "Matrix" value, which setMatrix then packs into the world
    // matrix.
    PScripting::PushMatrix(state, placed);
    lua_setglobal(state, "placed");
    ASSERT_EQ(scripted.state.run("setMatrix(world, placed)"), "");
    EXPECT_TRUE(MatricesNear(placed, scripted.world.m_matrix.getMatrix4(), 0.0f));

    // setMatrix4x3 copies the floats of a PMatrix4x3 object.
    PMatrix4x3 packed;
    packed.setTranslation(Vector3(10, 0, 0));
    PScripting::PushPlinthObject(state, PToBase(&packed),
                                 PClassDescriptorWrapper<PMatrix4x3>::getInstance());
    lua_setglobal(state, "packed");
    // setMatrix4x3 takes the object's twelve floats as they are, so the comparison is made on the
    // packed floats.
    ASSERT_EQ(scripted.state.run("setMatrix4x3(other, packed)"), "");
    EXPECT_TRUE(
        PlinthTest::FloatsNear(packed.m_elements, scripted.other.m_matrix.m_elements, 12, 0.0f));

    // lookAtWorldMatrix turns the world matrix at (1, 2, 3) about its place
    // so that its -Z axis points at the other, at (10, 2, 3).
    scripted.other.m_matrix.setTranslation(Vector3(10, 2, 3));
    // From (1, 2, 3) to (10, 2, 3) is the +X direction, so -Z must map to +X and column 2 becomes
    // (-1, 0, 0). The translation does not move.
    ASSERT_EQ(scripted.state.run("lookAtWorldMatrix(world, other)"), "");
    const Matrix4 turned = scripted.world.m_matrix.getMatrix4();
    EXPECT_TRUE(PlinthTest::VectorsNear(Vector3(-1, 0, 0), turned.getCol2().getXYZ(), 1e-6f));
    EXPECT_TRUE(PlinthTest::VectorsNear(Vector3(1, 2, 3), turned.getTranslation(), 0.0f));

    // Another class's object is refused with the accessor's error.
    PString text;
    PScripting::PushPlinthObject(state, PToBase(&text), GetStringClassDescriptor());
    lua_setglobal(state, "text");
    const std::string error = scripted.state.run("lookAtWorldMatrix(world, text)");
    // The error text names both the type it was given and the type it needed.
    EXPECT_NE(error.find("\"PString\" when an object of type \"PWorldMatrix\" was required"),
              std::string::npos)
        << error;
}

}  // namespace
