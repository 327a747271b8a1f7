/*
 * Tests the class descriptors that wrap the vector-math value types, the engine's matrices and the
 * timer. It checks their registered size, alignment, float member and setters, and their default,
 * validation and write-mask buffers. It also checks how values cross to and from Lua, as
 * four-float vectors or sixteen-float matrices. Setters are called both from scripts and from
 * packed arguments, and GetTime is measured against a chosen engine start time. PopFloats and
 * PushFloats choose the vector or the matrix script form by the count of floats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ObjectModel/PlinthTypeRegistry.h"
#include "ScriptingTestSupport.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ScriptingTest;
using Vectormath::Scalar::Aos::Matrix3;
using Vectormath::Scalar::Aos::Matrix4;
using Vectormath::Scalar::Aos::Point3;
using Vectormath::Scalar::Aos::Quat;
using Vectormath::Scalar::Aos::Vector3;
using Vectormath::Scalar::Aos::Vector4;

namespace
{

template <class T>
PClassDescriptor* Describe()
{
    // A shorthand for the descriptor of a wrapped type.
    return PClassDescriptorOf<T>::get();
}

std::vector<float> PopFloats(lua_State* state, int count)
{
    // Four floats mean a vector; any other count means a matrix. Either way one value is popped,
    // and a missing value yields an empty vector after the failed expectation.
    const float* floats =
        count == 4 ? PScripting::CheckVector(state, -1) : PScripting::CheckMatrix(state, -1);
    EXPECT_NE(floats, nullptr);
    std::vector<float> values(floats, floats + (floats != nullptr ? count : 0));
    lua_settop(state, -2);
    return values;
}

void PushFloats(lua_State* state, std::initializer_list<float> floats)
{
    // Any list that is not four floats must hold at least sixteen, since the copy fills every
    // float of a Matrix4.
    if (floats.size() == 4)
    {
        PScripting::PushVector(state, floats.begin());
        return;
    }
    Matrix4 matrix;
    std::memcpy(matrix.m_elements, floats.begin(), sizeof(matrix.m_elements));
    PScripting::PushMatrix(state, matrix);
}

}  // namespace

TEST(PClassDescriptorWrapper, ValueTypesAreRegisteredWithTheirMembersAndMethods)
{
    RegisterScriptValueTypes();
    struct Row
    {
        const char* m_name;
        uint32_t m_size;
        uint32_t m_alignment;
        uint32_t m_floats;
        std::vector<const char*> m_methods;
    };
    // clang-format off
    const Row rows[] = {
        {"Vector3",    16, 4, 4,  {"setX", "setY", "setZ"}},
        {"Point3",     16, 4, 4,  {"setX", "setY", "setZ"}},
        {"Vector4",    16, 4, 4,  {"setX", "setY", "setZ", "setW"}},
        {"Quat",       16, 4, 4,  {"setX", "setY", "setZ", "setW"}},
        {"Matrix3",    48, 4, 12, {}},
        {"Matrix4",    64, 4, 16, {}},
        {"PMatrix4",   64, 4, 16, {}},
        {"PMatrix4x3", 48, 4, 12, {"setTranslation"}},
        {"PTimer",     1,  1, 0,  {}},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        // Each type must be reachable both by name in the registry and through the global
        // namespace, with no parent class.
        PType* type = PTypeRegistry::getInstance().find(row.m_name);
        ASSERT_NE(type, nullptr) << row.m_name;
        PClassDescriptor* descriptor = type->asClassDescriptor();
        ASSERT_NE(descriptor, nullptr) << row.m_name;
        EXPECT_EQ(descriptor->m_size, row.m_size) << row.m_name;
        EXPECT_EQ(descriptor->m_alignment, row.m_alignment) << row.m_name;
        EXPECT_EQ(descriptor->m_parent, nullptr) << row.m_name;
        EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass(row.m_name), descriptor);
        const PClassDataMember* elements = descriptor->findDataMember("m_elements");
        // A zero float count marks a type without m_elements; here that is PTimer, whose
        // registered size and alignment are both 1.
        if (row.m_floats == 0)
        {
            EXPECT_EQ(elements, nullptr) << row.m_name;
        }
        else
        {
            ASSERT_NE(elements, nullptr) << row.m_name;
            EXPECT_EQ(elements->m_type, PGetType<float>());
            EXPECT_EQ(elements->m_offset, 0);
            // The count includes padding: Vector3 and Point3 report 4 floats, and Matrix3 reports
            // 12.
            EXPECT_EQ(elements->getElementCountInObject(), row.m_floats) << row.m_name;
        }
        for (const char* method : row.m_methods)
        {
            const PClassCallableMember* entry = descriptor->findMethod(method);
            ASSERT_NE(entry, nullptr) << row.m_name << "." << method;
            EXPECT_NE(entry->m_caller, nullptr);
        }
    }

    // A setter takes the value by reference and a float, and returns the
    // value by reference.
    PClassDescriptor* vector = Describe<Vector3>();
    const PCaller* setX = vector->findMethod("setX")->m_caller;
    // The target is passed by reference and the float by value. The word at index 2 is 0, so the
    // signature holds just those two.
    EXPECT_EQ(setX->getSignature()[0], MakeTypeWord(vector, true));
    EXPECT_EQ(setX->getSignature()[1], MakeTypeWord(PGetType<float>(), false));
    EXPECT_EQ(setX->getSignature()[2], 0u);
    EXPECT_EQ(setX->getReturnType(), MakeTypeWord(vector, true));
    const PCaller* setTranslation = Describe<PMatrix4x3>()->findMethod("setTranslation")->m_caller;
    // The translation is passed as a Vector3 by reference.
    EXPECT_EQ(setTranslation->getSignature()[1], MakeTypeWord(vector, true));
    EXPECT_NE(Describe<PTimer>()->findFunction("GetTime"), nullptr);
}

// A value type's default object is its default value, and a loaded value
// is kept whole: the reader completes arrays of the type through these.
template <class T>
void ExpectDefaultsOf(const char* name)
{
    SCOPED_TRACE(name);
    PClassDescriptor* descriptor = Describe<T>();
    const uint8_t* defaults = descriptor->getDefaultBuffer();
    const uint8_t* validation = descriptor->getValidationBuffer();
    const uint8_t* writeMask = descriptor->getWriteMaskBuffer();
    ASSERT_NE(defaults, nullptr);
    ASSERT_NE(validation, nullptr);
    ASSERT_NE(writeMask, nullptr);
    const T value{};
    // Compared byte by byte against a value-initialized T.
    EXPECT_EQ(std::memcmp(defaults, &value, sizeof(T)), 0);
    for (uint32_t i = 0; i < sizeof(T); ++i)
    {
        EXPECT_EQ(validation[i], 0) << "byte " << i;
        // Every byte is 0 in the validation buffer and 0xFF in the write mask.
        EXPECT_EQ(writeMask[i], 0xFF) << "byte " << i;
    }
}

TEST(PClassDescriptorWrapper, ValueTypesHaveTheirDefaultValueAsDefaultObject)
{
    ExpectDefaultsOf<Vector3>("Vector3");
    ExpectDefaultsOf<Point3>("Point3");
    ExpectDefaultsOf<Vector4>("Vector4");
    ExpectDefaultsOf<Quat>("Quat");
    ExpectDefaultsOf<Matrix3>("Matrix3");
    ExpectDefaultsOf<Matrix4>("Matrix4");
    ExpectDefaultsOf<PMatrix4>("PMatrix4");
    ExpectDefaultsOf<PMatrix4x3>("PMatrix4x3");
    // The engine's matrices default to the identity.
    const auto* identity = reinterpret_cast<const float*>(Describe<PMatrix4>()->getDefaultBuffer());
    for (int i = 0; i < 16; ++i)
    {
        // i % 5 == 0 selects floats 0, 5, 10 and 15, the diagonal of a 4x4 matrix.
        EXPECT_EQ(identity[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
}

TEST(PClassDescriptorWrapper, VectorsCrossWithTheirFourthFloatRules)
{
    LuaState state;
    const Vector3 direction(1.0f, 2.0f, 3.0f);
    const Point3 point(1.0f, 2.0f, 3.0f);
    const Vector4 vector4(1.0f, 2.0f, 3.0f, 4.0f);
    const Quat quat(5.0f, 6.0f, 7.0f, 8.0f);
    Describe<Vector3>()->putValueToScriptContext(state, &direction);
    // A direction's fourth float goes out as 0, and a point's as 1.
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{1, 2, 3, 0}));
    Describe<Point3>()->putValueToScriptContext(state, &point);
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{1, 2, 3, 1}));
    Describe<Vector4>()->putValueToScriptContext(state, &vector4);
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{1, 2, 3, 4}));
    Describe<Quat>()->putValueToScriptContext(state, &quat);
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{5, 6, 7, 8}));

    // Taking three components leaves the destination's fourth float.
    Vector3 taken;
    taken.m_elements[3] = 9.0f;
    PushFloats(state, {1, 2, 3, 4});
    Describe<Vector3>()->getValueFromScriptContext(state, &taken);
    EXPECT_EQ(taken.getX(), 1.0f);
    EXPECT_EQ(taken.getZ(), 3.0f);
    EXPECT_EQ(taken.m_elements[3], 9.0f);
    Quat takenQuat;
    PushFloats(state, {1, 2, 3, 4});
    Describe<Quat>()->getValueFromScriptContext(state, &takenQuat);
    EXPECT_EQ(takenQuat.getW(), 4.0f);
    // Each get popped the value it read.
    EXPECT_EQ(lua_gettop(state), 0);

    // A value that is no "Vector" is popped and reads as zero.
    Vector4 zeroed(1.0f, 1.0f, 1.0f, 1.0f);
    lua_pushstring(state, "not a vector");
    Describe<Vector4>()->getValueFromScriptContext(state, &zeroed);
    EXPECT_EQ(zeroed.getX(), 0.0f);
    EXPECT_EQ(zeroed.getW(), 0.0f);
    EXPECT_EQ(lua_gettop(state), 0);

    // By pointer: the floats of the value itself, nil for null.
    PushFloats(state, {1, 2, 3, 4});
    // Duplicated because the get pops one copy; the other stays to compare addresses.
    lua_pushvalue(state, -1);
    Vector4* pointer = nullptr;
    Describe<Vector4>()->getPointerFromScriptContext(state, &pointer);
    // The pointer is into the script vector's own floats, not into a copy.
    EXPECT_EQ(pointer->m_elements, PScripting::CheckVector(state, -1));
    const Point3* pointSource = &point;
    Describe<Point3>()->putPointerToScriptContext(state, &pointSource);
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{1, 2, 3, 1}));
    pointSource = nullptr;
    Describe<Point3>()->putPointerToScriptContext(state, &pointSource);
    EXPECT_EQ(lua_type(state, -1), LUA_TNIL);
}

TEST(PClassDescriptorWrapper, MatricesCrossAsFourByFour)
{
    LuaState state;
    std::initializer_list<float> sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    PMatrix4 matrix;
    PushFloats(state, sixteen);
    Describe<PMatrix4>()->getValueFromScriptContext(state, &matrix);
    // Columns are stored one after another: column 3 starts at float 12, so row 2 is float 14,
    // which holds 15.
    EXPECT_EQ(matrix.getElem(3, 2), 15.0f);
    Describe<Matrix4>()->putValueToScriptContext(state, &matrix);
    EXPECT_EQ(PopFloats(state, 16), std::vector<float>(sixteen));

    // A 3x3 matrix takes three floats of each of the first three columns.
    Matrix3 three;
    for (float& element : three.m_elements)
    {
        element = -1.0f;
    }
    PushFloats(state, sixteen);
    Describe<Matrix3>()->getValueFromScriptContext(state, &three);
    const float expected[12] = {1, 2, 3, -1, 5, 6, 7, -1, 9, 10, 11, -1};
    EXPECT_EQ(std::memcmp(three.m_elements, expected, sizeof(expected)), 0);
    Describe<Matrix3>()->putValueToScriptContext(state, &three);
    // Written back padded to 4x4: each column's fourth float becomes 0, and the last column is 0,
    // 0, 0, 1.
    EXPECT_EQ(PopFloats(state, 16),
              (std::vector<float>{1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 0, 0, 0, 1}));

    // A packed matrix goes out unpacked and comes back from a script object.
    PMatrix4x3 packed;
    packed.setTranslation(Vector3(7.0f, 8.0f, 9.0f));
    Describe<PMatrix4x3>()->putValueToScriptContext(state, &packed);
    const std::vector<float> unpacked = PopFloats(state, 16);
    // The translation goes to floats 12 to 14. Float 0 is 1 because a default PMatrix4x3 starts as
    // the identity.
    EXPECT_EQ(unpacked[12], 7.0f);
    EXPECT_EQ(unpacked[15], 1.0f);
    EXPECT_EQ(unpacked[0], 1.0f);
    PMatrix4x3 copy(Matrix4::identity());
    PScripting::PushPlinthObject(state, PToBase(&packed), Describe<PMatrix4x3>());
    // The source is a script object, not a matrix value, so its elements are copied whole.
    Describe<PMatrix4x3>()->getValueFromScriptContext(state, &copy);
    EXPECT_EQ(std::memcmp(copy.m_elements, packed.m_elements, sizeof(copy.m_elements)), 0);
    PScripting::PushPlinthObject(state, PToBase(&packed), Describe<PMatrix4x3>());
    PMatrix4x3* pointer = nullptr;
    Describe<PMatrix4x3>()->getPointerFromScriptContext(state, &pointer);
    EXPECT_EQ(pointer, &packed);
    // Both gets popped their objects.
    EXPECT_EQ(lua_gettop(state), 0);

    // The floats swap like any class's members.
    Vector3 swapped(1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(Describe<Vector3>()->endianSwap(&swapped, true));
    uint32_t bits = 0;
    std::memcpy(&bits, &swapped.m_elements[0], sizeof(bits));
    // 1.0f is 0x3F800000; with its bytes reversed it reads back as 0x0000803F.
    EXPECT_EQ(bits, 0x0000803Fu);
}

TEST(PClassDescriptorWrapper, SettersChangeTheVectorAndPushTheResult)
{
    LuaState state;
    PClassDescriptor* vector3 = Describe<Vector3>();
    state.bind("setX", vector3->findMethod("setX")->m_caller);
    state.bind("setPointY", Describe<Point3>()->findMethod("setY")->m_caller);
    state.bind("setW", Describe<Quat>()->findMethod("setW")->m_caller);
    PushFloats(state, {1, 2, 3, 0});
    lua_setglobal(state, "v");

    // setX changes v in place, as the next read of the global shows.
    ASSERT_EQ(state.run("return setX(v, 5)", 1), "");
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{5, 2, 3, 0}));
    lua_getglobal(state, "v");
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{5, 2, 3, 0}));

    // The result is a new value in the type's script form.
    ASSERT_EQ(state.run("return setPointY(v, 7)", 1), "");
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{5, 7, 3, 1}));
    ASSERT_EQ(state.run("local r = setW(v, 4) return r, rawequal(r, v)", 2), "");
    // rawequal is false, so setW's result is a separate value even though it holds the same
    // floats.
    EXPECT_EQ(lua_toboolean(state, -1), 0);
    lua_settop(state, -2);
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{5, 7, 3, 4}));

    // A target that is no "Vector" sets a zero value of the call's own.
    ASSERT_EQ(state.run("return setX(42, 5)", 1), "");
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{5, 0, 0, 0}));
    // A second call again starts from zero; nothing is kept from the first.
    ASSERT_EQ(state.run("return setX(42, 6)", 1), "");
    EXPECT_EQ(PopFloats(state, 4), (std::vector<float>{6, 0, 0, 0}));

    // With packed arguments the float is read as a double.
    Vector3 value(1.0f, 2.0f, 3.0f);
    const double x = 8.0;
    // The x argument is read as a double, 8 bytes, from the cursor.
    const uint8_t* cursor = reinterpret_cast<const uint8_t*>(&x);
    PCallResult result = {};
    PCaller* setX = vector3->findMethod("setX")->m_caller;
    ASSERT_EQ(setX->callWithArguments(PToBase(&value), setX->getReturnType(), &result, cursor), 1);
    EXPECT_EQ(value.getX(), 8.0f);
    // The result is the address of the value itself.
    EXPECT_EQ(result.m_value, reinterpret_cast<uintptr_t>(&value));
}

TEST(PClassDescriptorWrapper, SetTranslationOfAPackedMatrix)
{
    LuaState state;
    state.bind("setTranslation", Describe<PMatrix4x3>()->findMethod("setTranslation")->m_caller);
    PMatrix4x3 matrix;
    PScripting::PushPlinthObject(state, PToBase(&matrix), Describe<PMatrix4x3>());
    lua_setglobal(state, "m");
    PushFloats(state, {4, 5, 6, 0});
    lua_setglobal(state, "t");
    // The matrix changes in place, and the result comes back as sixteen floats.
    ASSERT_EQ(state.run("return setTranslation(m, t)", 1), "");
    EXPECT_EQ(matrix.getTranslation().getY(), 5.0f);
    const std::vector<float> pushed = PopFloats(state, 16);
    EXPECT_EQ(pushed[12], 4.0f);
    EXPECT_EQ(pushed[14], 6.0f);
    EXPECT_EQ(pushed[15], 1.0f);
}

TEST(PClassDescriptorWrapper, GetTimeCountsFromTheEngineStart)
{
    ASSERT_EQ(PTimer::Initialize(), PE_NO_ERROR);
    LuaState state;
    state.bind("GetTime", Describe<PTimer>()->findFunction("GetTime")->m_caller);
    // With the start set to now, GetTime is a small non-negative count of seconds.
    SetEngineStartTime(PTimer::GetAbsoluteTime());
    ASSERT_EQ(state.run("return GetTime()", 1), "");
    const double sinceStart = lua_tonumberx(state, -1, nullptr);
    EXPECT_GE(sinceStart, 0.0);
    EXPECT_LT(sinceStart, 60.0);
    lua_settop(state, 0);
    SetEngineStartTime(PTimer::GetAbsoluteTime() + 100.0);
    ASSERT_EQ(state.run("return GetTime()", 1), "");
    // A start 100 seconds ahead gives a value below -99, so GetTime is the current time minus the
    // start.
    EXPECT_LT(lua_tonumberx(state, -1, nullptr), -99.0);
    // Cleared here so that later tests do not inherit the start time.
    SetEngineStartTime(0.0);
    PTimer::Terminate();
}
