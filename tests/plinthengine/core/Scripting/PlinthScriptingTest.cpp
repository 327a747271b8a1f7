/*
 * Tests the script binding's object accessors, the vector and matrix stack values, base-object and
 * component pushes, and chunk loading, each on a fresh LuaState from the test support. Hand pushes
 * one kind of value. Take calls an accessor wrapper through lua_pcall with that value as its only
 * argument. It then records either the error text, or the object the accessor returned and how
 * many values it left on the stack. The file-level g_sprocket and g_stranger are shared by all
 * cases so that results can be compared by address.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScriptingTestSupport.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ScriptingTest;

namespace
{

// What a script handed to an accessor: a script object (of a class, with or
// without an object), nil, or a number.
enum class Handed
{
    // Sprocket derives from Gadget, so a Gadget accessor must accept it. Stranger derives only
    // from PBase, so a Gadget accessor must refuse it.
    Sprocket,
    Stranger,
    // A script object of class Gadget whose object pointer is null.
    NullGadget,
    Nil,
    Number,
};

// Shared targets whose addresses the accessors must hand back unchanged; they live for the whole
// run, so pointers pushed to a script stay valid in every test.
Sprocket g_sprocket;
Stranger g_stranger;

// Every case pushes exactly one value, so the accessor always finds its argument at index 1.
void Hand(lua_State* state, Handed handed)
{
    switch (handed)
    {
        case Handed::Sprocket:
            PScripting::PushPlinthObject(state, &g_sprocket, Sprocket::GetClassDescriptor());
            break;
        case Handed::Stranger:
            PScripting::PushPlinthObject(state, &g_stranger, Stranger::GetClassDescriptor());
            break;
        case Handed::NullGadget:
            PScripting::PushPlinthObject(state, nullptr, Gadget::GetClassDescriptor());
            break;
        case Handed::Nil:
            lua_pushnil(state);
            break;
        case Handed::Number:
            // A plain number, neither nil nor userdata.
            lua_pushnumber(state, 7);
            break;
    }
}

// Each runs one accessor on the value it was called with and returns the
// object it got, as a light userdata, and the values left on the stack.
template <class Accessor>
int TakeWith(lua_State* state)
{
    // Get reads its argument and, as the first test expects, pops it. Subtracting the light
    // userdata from lua_gettop counts only what Get left: when Get pops its one argument, the
    // stack holds just the userdata, gettop is 1 and the count is 0.
    void* object = Accessor::Get(state);
    lua_pushlightuserdata(state, object);
    lua_pushinteger(state, lua_gettop(state) - 1);
    return 2;
}

// Same as TakeWith, for accessors that return a reference. The address goes through const void* so
// that const and non-const references both fit a light userdata.
template <class Accessor>
int TakeReferenceWith(lua_State* state)
{
    void* object = const_cast<void*>(static_cast<const void*>(&Accessor::Get(state)));
    lua_pushlightuserdata(state, object);
    lua_pushinteger(state, lua_gettop(state) - 1);
    return 2;
}

// When m_raised is true, only m_text is filled. Otherwise m_object and m_left are filled, and
// m_left stays -1 when it was never read.
struct AccessorOutcome
{
    bool m_raised;
    std::string m_text;
    void* m_object = nullptr;
    int m_left = -1;
};

// Protected mode turns a raised script error into text on the stack instead of ending the test.
AccessorOutcome Take(lua_State* state, lua_CFunction accessor, Handed handed)
{
    // Starting empty means that after the call the two results sit at -2 and -1.
    lua_settop(state, 0);
    lua_pushcfunction(state, accessor);
    Hand(state, handed);
    AccessorOutcome outcome;
    // Two results are requested; on error Lua leaves only the message on top instead.
    outcome.m_raised = lua_pcall(state, 1, 2, 0) != LUA_OK;
    if (outcome.m_raised)
    {
        outcome.m_text = lua_tostring(state, -1);
    }
    else
    {
        outcome.m_object = lua_touserdata(state, -2);
        outcome.m_left = int(lua_tointegerx(state, -1, nullptr));
    }
    // Cleared again so the next Take starts from an empty stack.
    lua_settop(state, 0);
    return outcome;
}

// Expected contexts for the error tests. Context fills the %d with each row's m_line, and the
// trailing probe is the message ContextOfLastScriptError reports.
constexpr const char* kGadgetPointerAccessor =
    "include\\Scripting/PlinthScripting(%d): "
    "Plinth::PScripting::PScriptAccessors::PObjectAccessor<class ScriptingTest::Gadget *>::Get: "
    "probe";
constexpr const char* kGadgetReferenceAccessor =
    "include\\Scripting/PlinthScripting(%d): "
    "Plinth::PScripting::PScriptAccessors::PObjectAccessor<class ScriptingTest::Gadget &>::Get: "
    "probe";

constexpr const char* kBaseReferenceAccessor =
    "include\\Scripting/PlinthScripting(%d): "
    "Plinth::PScripting::PScriptAccessors::PObjectAccessor<class Plinth::PBase &>::Get: "
    "probe";

// Fills the single %d of a context format; text past 255 characters is cut by snprintf.
std::string Context(const char* format, int line)
{
    char text[256];
    std::snprintf(text, sizeof(text), format, line);
    return text;
}

}  // namespace

// Pointer and reference accessors run through the same Take, so both are checked to return the
// same address and to leave nothing on the stack.
TEST(PObjectAccessor, ObjectsOfTheClassOrDerivedFromItAreTaken)
{
    LuaState state;
    const lua_CFunction pointer = TakeWith<PScripting::PObjectAccessor<Gadget*>>;
    const lua_CFunction reference = TakeReferenceWith<PScripting::PObjectAccessor<Gadget&>>;

    // A derived class is accepted; the accessor pops what it takes.
    for (lua_CFunction accessor : {pointer, reference})
    {
        const AccessorOutcome outcome = Take(state, accessor, Handed::Sprocket);
        ASSERT_FALSE(outcome.m_raised) << outcome.m_text;
        EXPECT_EQ(outcome.m_object, static_cast<Gadget*>(&g_sprocket));
        EXPECT_EQ(outcome.m_left, 0);
    }

    // nil and a script object of no object give a null pointer.
    for (Handed handed : {Handed::Nil, Handed::NullGadget})
    {
        // Only the pointer accessor is tried here; the reference accessor raises on these values,
        // as the next test checks.
        const AccessorOutcome outcome = Take(state, pointer, handed);
        ASSERT_FALSE(outcome.m_raised) << outcome.m_text;
        EXPECT_EQ(outcome.m_object, nullptr);
        EXPECT_EQ(outcome.m_left, 0);
    }

    // The PBase accessors take any script object.
    for (lua_CFunction accessor : {TakeWith<PScripting::PObjectAccessor<PBase*>>,
                                   TakeReferenceWith<PScripting::PObjectAccessor<const PBase&>>})
    {
        const AccessorOutcome outcome = Take(state, accessor, Handed::Stranger);
        ASSERT_FALSE(outcome.m_raised) << outcome.m_text;
        // Stranger shares nothing with Gadget but PBase, and a const reference accessor is matched
        // as well. m_left is not checked in this loop.
        EXPECT_EQ(outcome.m_object, static_cast<PBase*>(&g_stranger));
    }
}

// Each row pairs a handed value with the whole message the accessor must raise, trailing newline
// included, and the context it must leave behind.
TEST(PObjectAccessor, OtherValuesRaiseErrorsWithTheAccessorsContext)
{
    struct Row
    {
        lua_CFunction m_accessor;
        Handed m_handed;
        const char* m_text;
        const char* m_context;
        int m_line;
    };
    const lua_CFunction pointer = TakeWith<PScripting::PObjectAccessor<Gadget*>>;
    const lua_CFunction reference = TakeReferenceWith<PScripting::PObjectAccessor<Gadget&>>;
    const char* wrongPointer =
        "Object pointer obtained from script was of type \"TestStranger\" "
        "when an object of type \"TestGadget\" was required.\n";
    const char* otherData =
        "Unable to obtain object pointer from script - found another type of "
        "data instead (Lua type 3)\n";
    const char* wrongReference =
        "Object obtained from script was of type \"TestStranger\" when "
        "an object of type \"TestGadget\" was required.\n";
    const char* noObject =
        "Object obtained from script was not a Plinth Object when an object of "
        "type \"TestGadget\" was required.\n";
    const lua_CFunction baseReference = TakeReferenceWith<PScripting::PObjectAccessor<PBase&>>;
    const char* noBaseObject =
        "Object obtained from script was not a Plinth Object when an object of "
        "type \"PBase\" was required.\n";
    // clang-format off
    const Row rows[] = {
        {pointer,   Handed::Stranger,   wrongPointer,   kGadgetPointerAccessor,   106},
        {pointer,   Handed::Number,     otherData,      kGadgetPointerAccessor,   118},
        {reference, Handed::Stranger,   wrongReference, kGadgetReferenceAccessor, 143},
        // A reference needs an object to refer to.
        {reference, Handed::Nil,        noObject,       kGadgetReferenceAccessor, 141},
        {reference, Handed::Number,     noObject,       kGadgetReferenceAccessor, 141},
        {reference, Handed::NullGadget, noObject,       kGadgetReferenceAccessor, 141},
        {baseReference, Handed::Nil,    noBaseObject,   kBaseReferenceAccessor,   141},
    };
    // clang-format on
    LuaState state;
    // Held across the loop so that the errors the accessors report go to the capture.
    PlinthTest::PrintCapture capture;
    for (const Row& row : rows)
    {
        const AccessorOutcome outcome = Take(state, row.m_accessor, row.m_handed);
        // Stops at the first row that does not raise, since the text checks after it would read an
        // empty message.
        ASSERT_TRUE(outcome.m_raised) << row.m_text;
        EXPECT_EQ(outcome.m_text, row.m_text);
        // Must follow the failing call directly: the probe is reported under whatever context the
        // last script error left.
        EXPECT_EQ(ContextOfLastScriptError(), Context(row.m_context, row.m_line));
    }
}

// PushVector copies the four floats into a new stack value. The pointer CheckVector returns
// therefore differs from the source but holds equal bytes.
TEST(PScripting, VectorsAndMatricesAreCopiesOnTheStack)
{
    LuaState state;
    const float elements[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    PScripting::PushVector(state, elements);
    float* pushed = PScripting::CheckVector(state, -1);
    ASSERT_NE(pushed, nullptr);
    EXPECT_NE(pushed, elements);
    EXPECT_EQ(std::memcmp(pushed, elements, sizeof(elements)), 0);
    // A Vector value is neither a Matrix nor a PlinthObject, so these checks return null rather
    // than raising.
    EXPECT_EQ(PScripting::CheckMatrix(state, -1), nullptr);
    EXPECT_EQ(PScripting::CheckPlinthObject(state, -1), nullptr);
    // PopVector copies the value out and removes it, leaving the stack empty.
    const PScripting::PVectorValue vector = PScripting::PopVector(state);
    EXPECT_EQ(std::memcmp(vector.m_elements, elements, sizeof(elements)), 0);
    EXPECT_EQ(lua_gettop(state), 0);

    // Anything else is popped all the same and reads as zero.
    lua_pushnumber(state, 5);
    const PScripting::PVectorValue zero = PScripting::PopVector(state);
    EXPECT_EQ(lua_gettop(state), 0);
    for (float element : zero.m_elements)
    {
        EXPECT_EQ(element, 0.0f);
    }
    // PopMatrix on a vector also pops it and gives zeros, as PopVector did with a number.
    PScripting::PushVector(state, elements);
    const PScripting::PMatrixValue notMatrix = PScripting::PopMatrix(state);
    EXPECT_EQ(notMatrix.m_elements[0], 0.0f);
    EXPECT_EQ(lua_gettop(state), 0);

    // A 3x3 matrix goes out as the 4x4 matrix with (0, 0, 0, 1) last.
    Vectormath::Scalar::Aos::Matrix3 matrix;
    // The 12 elements come in groups of four, and the fourth entry of each group is not carried
    // over. In the expected 4x4, elements 4, 8 and 12 become 0 and the added fourth group is (0,
    // 0, 0, 1).
    for (int i = 0; i < 12; ++i)
    {
        matrix.m_elements[i] = float(i + 1);
    }
    PScripting::PushMatrix3(state, matrix);
    const PScripting::PMatrixValue expanded = PScripting::PopMatrix(state);
    const float expected[16] = {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(expanded.m_elements, expected, sizeof(expected)), 0);

    PScripting::PushMatrix(state, Vectormath::Scalar::Aos::Matrix4::identity());
    // Index 1 is the bottom of the stack, which here is also the only value.
    EXPECT_NE(PScripting::CheckMatrix(state, 1), nullptr);
    // The identity ends in 1, which tells a copied matrix apart from the all-zero fallback.
    EXPECT_EQ(PScripting::PopMatrix(state).m_elements[15], 1.0f);
}

// PushBaseObject takes the address of a PBase pointer. It types the object as PBase whatever its
// real class is, and pushes nil when the pointer is null.
TEST(PScripting, BaseObjectsAndComponentsArePushedTypedOrAsNil)
{
    LuaState state;
    Gadget gadget;
    PBase* base = &gadget;
    PScripting::PushBaseObject(state, &base);
    const PScripting::PScriptObject* object = PScripting::CheckPlinthObject(state, -1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_object, base);
    EXPECT_EQ(object->m_classDescriptor, PBase::GetClassDescriptor());
    base = nullptr;
    PScripting::PushBaseObject(state, &base);
    EXPECT_EQ(lua_type(state, -1), LUA_TNIL);

    // A component is typed by the class it names itself.
    struct Component : PBase
    {
        // PushComponent takes the class from this field, not from the object's own descriptor.
        // Here the field names Sprocket, though the object is no Sprocket.
        PClassDescriptor* m_componentType = Sprocket::GetClassDescriptor();
    };
    Component component;
    PScripting::PushComponent(state, &component);
    object = PScripting::CheckPlinthObject(state, -1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_classDescriptor, Sprocket::GetClassDescriptor());
    // A typed null pointer is pushed as nil.
    PScripting::PushComponent(state, static_cast<Component*>(nullptr));
    EXPECT_EQ(lua_type(state, -1), LUA_TNIL);
}

// On success the compiled function is left on the stack. A syntax error returns false, leaves the
// stack as it was, and records the compiler's message in the last error.
TEST(PScripting, LoadScriptChunkReportsWhatTheCompilerSaid)
{
    LuaState state;
    PlinthTest::PrintCapture capture;
    const char good[] = "return 6 * 7";
    ASSERT_TRUE(PScripting::LoadScriptChunk(state, good, uint32_t(std::strlen(good)), "good"));
    EXPECT_EQ(lua_type(state, -1), LUA_TFUNCTION);
    ASSERT_EQ(lua_pcall(state, 0, 1, 0), LUA_OK);
    EXPECT_EQ(lua_tonumberx(state, -1, nullptr), 42.0);
    lua_settop(state, 0);

    // A marker value shows that the failed load neither pushes nor pops.
    lua_pushboolean(state, 1);
    const char broken[] = "return (";
    EXPECT_FALSE(
        PScripting::LoadScriptChunk(state, broken, uint32_t(std::strlen(broken)), "broken"));
    EXPECT_EQ(lua_gettop(state), 1);
    EXPECT_EQ(lua_type(state, -1), LUA_TBOOLEAN);
    // The last error carries the load call's own context and code, followed by the Lua message for
    // the chunk named broken.
    EXPECT_EQ(std::string(PError::GetLastError()),
              "Scripting\\PlinthScripting(50): Plinth::PScripting::LoadScriptChunk: "
              "luaL_loadbuffer failed - error code: 3!\n"
              "Lua output '[string \"broken\"]:1: unexpected symbol near <eof>'");
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "luaL_loadbuffer failed - error code: 3!"));

    // A null buffer is refused and the stack is left unchanged, with the marker still the only
    // value.
    EXPECT_FALSE(PScripting::LoadScriptChunk(state, nullptr, 4, "none"));
    EXPECT_EQ(lua_gettop(state), 1);
}
