/*
 * Tests the callers that expose C++ methods and static functions to Lua, both from the Lua stack
 * and from packed argument buffers. It also covers their declared signatures and return types, the
 * object-model and cluster methods scripts can reach, and values handed to a call outliving a
 * collector that runs at every allocation. Bound is the shared fixture: one LuaState whose globals
 * are the test class's callers plus typed objects. Its number() runs a chunk, returns its one
 * numeric result and clears the stack for the next call. The collecting helpers read g_collecting,
 * so a test sets it before any script calls them and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "ScriptingTestSupport.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ScriptingTest;
using Vectormath::Scalar::Aos::Vector3;

namespace
{

// A state where the test class's callers are script functions and a gadget,
// a sprocket and a stranger are globals.
struct Bound
{
    // The flag goes straight to the LuaState; true makes it collect at every allocation. Each
    // object is pushed typed by its own class descriptor, so calls see a Sprocket or a Stranger as
    // such, not as a Gadget.
    explicit Bound(bool stressCollector = false) : state(stressCollector)
    {
        PClassDescriptor* gadgetClass = Gadget::GetClassDescriptor();
        for (const char* method : {"getValue", "reset", "add", "scale", "pick", "adopt"})
        {
            // Each global has the same name as the method it calls, which is found by that name on
            // the gadget class.
            state.bind(method, MethodCaller(gadgetClass, method));
        }
        for (const char* function : {"Sum", "IsNull", "Check", "Half", "Touch"})
        {
            state.bind(function, FunctionCaller(gadgetClass, function));
        }
        PScripting::PushPlinthObject(state, &gadget, gadgetClass);
        lua_setglobal(state, "gadget");
        PScripting::PushPlinthObject(state, &sprocket, Sprocket::GetClassDescriptor());
        lua_setglobal(state, "sprocket");
        PScripting::PushPlinthObject(state, &stranger, Stranger::GetClassDescriptor());
        lua_setglobal(state, "stranger");
        // Pushed typed as a PString, the class adopt's fourth argument requires; pushing a gadget
        // there raises the accessor error tested below.
        PScripting::PushPlinthObject(state, PToBase(&label), GetStringClassDescriptor());
        lua_setglobal(state, "label");
    }

    // Expects exactly one result. A failed run is reported with the chunk text. A non-number
    // result reads as 0, and the stack is emptied so the next chunk starts at index 1.
    double number(const char* chunk)
    {
        const std::string error = state.run(chunk, 1);
        EXPECT_EQ(error, "") << chunk;
        const double value = lua_tonumberx(state, -1, nullptr);
        lua_settop(state, 0);
        return value;
    }

    // Declared first, so it is built before the objects pushed into it and destroyed after them.
    LuaState state;
    Gadget gadget;
    Sprocket sprocket;
    Stranger stranger;
    PString label;
};

}  // namespace

TEST(PCaller, MethodsAndFunctionsOfZeroToFourArguments)
{
    Bound bound;
    // Seeded so every result below can be traced: add(3) leaves 7, and scale then gives 7 * 0.5 +
    // 0.25 = 3.75.
    bound.gadget.m_value = 4;
    // Methods take the target first, as a method call leaves it.
    EXPECT_EQ(bound.number("return getValue(gadget)"), 4.0);
    EXPECT_EQ(bound.number("return add(gadget, 3)"), 7.0);
    EXPECT_EQ(bound.number("return scale(gadget, 0.5, 0.25)"), 3.75);
    // With the flag true pick returns the later string; the stress test's assertion relies on the
    // same choice.
    EXPECT_EQ(bound.state.run("return pick(gadget, true, 'first', 'second')", 1), "");
    EXPECT_STREQ(lua_tostring(bound.state, -1), "second");
    lua_settop(bound.state, 0);
    EXPECT_EQ(bound.state.run("reset(gadget)"), "");
    EXPECT_EQ(bound.gadget.m_value, 0);

    // Four arguments of four kinds; the object result is pushed typed by the
    // declared class.
    const char adopt[] = "local v = ... return adopt(gadget, sprocket, v, label, 5)";
    // The vector is pushed from C, so the chunk takes it through "..." as its only argument;
    // LoadScriptChunk leaves the compiled chunk on the stack for lua_pcall.
    ASSERT_TRUE(
        PScripting::LoadScriptChunk(bound.state, adopt, uint32_t(std::strlen(adopt)), "adopt"));
    const float step[4] = {1.0f, 2.0f, 3.0f, 9.0f};
    // The fourth float is 9, yet the resulting 11 equals 1 + 2 + 3 + 5: only the first three
    // floats take part.
    PScripting::PushVector(bound.state, step);
    ASSERT_EQ(lua_pcall(bound.state, 1, 1, 0), LUA_OK) << lua_tostring(bound.state, -1);
    EXPECT_EQ(bound.gadget.m_value, 11);
    EXPECT_STREQ(bound.label.c_str(), "adopted");
    const PScripting::PScriptObject* result = PScripting::CheckPlinthObject(bound.state, -1);
    ASSERT_NE(result, nullptr);
    // Compared as a PBase pointer, the form in which pushed objects are stored.
    EXPECT_EQ(result->m_object, static_cast<PBase*>(&bound.sprocket));
    EXPECT_EQ(result->m_classDescriptor, Gadget::GetClassDescriptor());
    lua_settop(bound.state, 0);
    // With no second object adopt returns nil and sets the label to "alone" instead of "adopted".
    EXPECT_EQ(bound.state.run("assert(adopt(gadget, nil, nil, label, 1) == nil)"), "");
    EXPECT_STREQ(bound.label.c_str(), "alone");

    // A derived class is a valid target.
    bound.sprocket.m_value = 10;
    // add resolves through Gadget's descriptor yet accepts the Sprocket, giving 10 + 1.
    EXPECT_EQ(bound.number("return add(sprocket, 1)"), 11.0);

    // Sum adds all four arguments: 1 + 2 + 3 + 4 = 10.
    EXPECT_EQ(bound.number("return Sum(1, 2, 3, 4)"), 10.0);
    EXPECT_EQ(bound.number("return Half(5)"), 2.5);
    // Check's result has its own result type; it still reaches the script as the number 18.
    EXPECT_EQ(bound.number("return Check(18)"), 18.0);
    EXPECT_EQ(bound.state.run("assert(IsNull(nil) == true and IsNull(gadget) == false)"), "");
    // The touch count is static, so it is reset before counting the two calls.
    Gadget::s_touches = 0;
    EXPECT_EQ(bound.state.run("Touch() Touch()"), "");
    EXPECT_EQ(Gadget::s_touches, 2);
}

TEST(PCaller, ValuesAroundTheCallStayPutAndMissingArgumentsAreNil)
{
    Bound bound;
    // "below" stays at index 1 throughout; it must come out untouched by each call.
    lua_State* state = bound.state;
    lua_pushstring(state, "below");
    lua_getglobal(state, "gadget");
    lua_pushinteger(state, 5);
    PCaller* add = MethodCaller(Gadget::GetClassDescriptor(), "add");
    // The target and the argument give way to the result.
    ASSERT_EQ(add->call(state), 1);
    EXPECT_EQ(lua_gettop(state), 2);
    EXPECT_EQ(lua_tonumberx(state, 2, nullptr), 5.0);
    EXPECT_STREQ(lua_tostring(state, 1), "below");

    // A null target makes no call and pushes nothing.
    lua_settop(state, 1);
    PScripting::PushPlinthObject(state, nullptr, Gadget::GetClassDescriptor());
    lua_pushinteger(state, 5);
    EXPECT_EQ(add->call(state), 0);
    EXPECT_EQ(lua_gettop(state), 1);
    // Still 5 from the first call, so the null-target call changed nothing.
    EXPECT_EQ(bound.gadget.m_value, 5);

    // A missing argument is nil, which a number takes as 0.
    EXPECT_EQ(bound.number("return add(gadget)"), 5.0);
    // The two missing arguments count as 0: 1 + 2 + 0 + 0 = 3.
    EXPECT_EQ(bound.number("return Sum(1, 2)"), 3.0);
}

TEST(PCaller, WrongTargetsAndArgumentsRaiseTheAccessorErrors)
{
    Bound bound;
    PlinthTest::PrintCapture capture;
    // A Stranger is not derived from Gadget, so the target check raises the error naming both
    // types.
    std::string error = bound.state.run("return add(stranger, 1)");
    EXPECT_NE(error.find("Object pointer obtained from script was of type \"TestStranger\" when "
                         "an object of type \"TestGadget\" was required."),
              std::string::npos)
        << error;
    error = bound.state.run("return adopt(gadget, nil, nil, gadget, 1)");
    EXPECT_NE(error.find("Object obtained from script was of type \"TestGadget\" when an object "
                         "of type \"PString\" was required."),
              std::string::npos)
        << error;
    error = bound.state.run("return adopt(gadget, 3, nil, label, 1)");
    // 3 is LUA_TNUMBER, the type of the number given where a Sprocket pointer was expected.
    EXPECT_NE(error.find("(Lua type 3)"), std::string::npos) << error;
}

TEST(PCaller, SignaturesAndReturnTypes)
{
    PClassDescriptor* gadgetClass = Gadget::GetClassDescriptor();
    PCaller* adopt = MethodCaller(gadgetClass, "adopt");
    // A method's signature starts with the target's class, then lists each argument in order, and
    // ends with a 0 word.
    const PTypeWord expected[] = {
        MakeTypeWord(gadgetClass, true),
        MakeTypeWord(gadgetClass, true),
        MakeTypeWord(PClassDescriptorOf<Vector3>::get(), true),
        MakeTypeWord(GetStringClassDescriptor(), true),
        MakeTypeWord(PGetType<uint8_t>(), false),
        0,
    };
    const PTypeWord* signature = adopt->getSignature();
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
    {
        EXPECT_EQ(signature[i], expected[i]) << i;
    }
    EXPECT_EQ(adopt->getReturnType(), MakeTypeWord(gadgetClass, true));

    PCaller* pick = MethodCaller(gadgetClass, "pick");
    // Index 1, because index 0 holds the target.
    EXPECT_EQ(pick->getSignature()[1], MakeTypeWord(PGetType<bool>(), false));
    EXPECT_EQ(pick->getReturnType(), MakeTypeWord(PGetType<char>(), true));
    // A method with no result reports 0 as its return type.
    EXPECT_EQ(MethodCaller(gadgetClass, "reset")->getReturnType(), 0u);
    // A static function lists its arguments only.
    PCaller* sum = FunctionCaller(gadgetClass, "Sum");
    EXPECT_EQ(sum->getSignature()[0], MakeTypeWord(PGetType<int32_t>(), false));
    // Zero at index 4, so the signature holds exactly Sum's four arguments.
    EXPECT_EQ(sum->getSignature()[4], 0u);
    EXPECT_EQ(FunctionCaller(gadgetClass, "Check")->getReturnType(),
              MakeTypeWord(GetResultType(), false));
}

namespace
{

// Packs arguments as the packed calls read them.
struct Packer
{
    // Widening matches C varargs: floats become 8-byte doubles, pointers keep their own size, and
    // every other value becomes a 4-byte int32. For example, 4.0f then 0.5 pack into 16 bytes.
    template <class T>
    Packer& add(T value)
    {
        if constexpr (std::is_floating_point_v<T>)
        {
            const double widened = value;
            append(&widened, sizeof(widened));
        }
        else if constexpr (std::is_pointer_v<T>)
        {
            append(&value, sizeof(value));
        }
        else
        {
            const int32_t word = int32_t(value);
            append(&word, sizeof(word));
        }
        return *this;
    }
    void append(const void* bytes, size_t size)
    {
        const auto* begin = static_cast<const uint8_t*>(bytes);
        m_bytes.insert(m_bytes.end(), begin, begin + size);
    }
    std::vector<uint8_t> m_bytes;
};

}  // namespace

TEST(PCaller, PackedArgumentsAndResults)
{
    PClassDescriptor* gadgetClass = Gadget::GetClassDescriptor();
    Gadget gadget;
    gadget.m_value = 2;
    // The sentinel 7s show which fields a call writes and which it leaves alone.
    PCallResult result = {7, 7};

    Packer scale;
    scale.add(4.0f).add(0.5);
    const uint8_t* cursor = scale.m_bytes.data();
    PCaller* scaleCaller = MethodCaller(gadgetClass, "scale");
    ASSERT_EQ(
        scaleCaller->callWithArguments(&gadget, scaleCaller->getReturnType(), &result, cursor), 1);
    // Two doubles were read, so the cursor moved 16 bytes.
    EXPECT_EQ(cursor, scale.m_bytes.data() + 16);
    EXPECT_EQ(result.m_reserved, 0u);
    double scaled = 0.0;
    std::memcpy(&scaled, &result.m_value, sizeof(scaled));
    // The double's bits are copied out of the integer field: 2 * 4.0 + 0.5 = 8.5.
    EXPECT_EQ(scaled, 8.5);

    // Another expected type: the call is made, nothing is stored.
    PCaller* add = MethodCaller(gadgetClass, "add");
    Packer three;
    three.add(3);
    cursor = three.m_bytes.data();
    result = {7, 7};
    // add's return type differs from the expected one, so it returns 0 and stores nothing. It
    // still runs: 2 + 3 = 5.
    EXPECT_EQ(add->callWithArguments(&gadget, scaleCaller->getReturnType(), &result, cursor), 0);
    EXPECT_EQ(gadget.m_value, 5);
    EXPECT_EQ(result.m_value, 7u);
    cursor = three.m_bytes.data();
    EXPECT_EQ(add->callWithArguments(nullptr, add->getReturnType(), &result, cursor), 0);
    // With a null target nothing is read, so the cursor stays at the start.
    EXPECT_EQ(cursor, three.m_bytes.data());

    // Four arguments: pointers, a value type by reference and a small integer.
    Gadget other;
    PString label;
    const Vector3 step(1.0f, 1.0f, 1.0f);
    Packer adoptArguments;
    adoptArguments.add(&other).add(&step).add(&label).add(uint8_t(4));
    cursor = adoptArguments.m_bytes.data();
    PCaller* adopt = MethodCaller(gadgetClass, "adopt");
    ASSERT_EQ(adopt->callWithArguments(&gadget, adopt->getReturnType(), &result, cursor), 1);
    // Three pointers and the uint8_t, which Packer widened to a 4-byte word.
    EXPECT_EQ(cursor, adoptArguments.m_bytes.data() + 3 * sizeof(void*) + 4);
    EXPECT_EQ(result.m_value, reinterpret_cast<uintptr_t>(&other));
    // 7 = 1 + 1 + 1 + 4, the same first-three-floats-plus-count pattern seen in the Lua test.
    EXPECT_EQ(gadget.m_value, 7);
    EXPECT_STREQ(label.c_str(), "adopted");

    Packer sumArguments;
    sumArguments.add(1).add(-2).add(3).add(-4);
    cursor = sumArguments.m_bytes.data();
    PCaller* sum = FunctionCaller(gadgetClass, "Sum");
    ASSERT_EQ(sum->callWithArguments(nullptr, sum->getReturnType(), &result, cursor), 1);
    // 1 - 2 + 3 - 4 = -2, read from the low 32 bits of the result.
    EXPECT_EQ(int32_t(result.m_value), -2);
}

TEST(PCaller, ObjectModelScriptMethods)
{
    // Registering the classes and their script callers comes before the callers are looked up by
    // name below.
    RegisterObjectModelClasses();
    RegisterObjectModelScriptCallers();
    LuaState state;
    state.bind("isTypeOf", MethodCaller(PClassDescriptor::GetClassDescriptor(), "isTypeOf"));
    state.bind("c_str", MethodCaller(GetStringClassDescriptor(), "c_str"));
    state.bind("getClassDescriptor",
               MethodCaller(PNamespace::GetClassDescriptor(), "getClassDescriptor"));
    state.bind("GetGlobalNamespace",
               FunctionCaller(PNamespace::GetClassDescriptor(), "GetGlobalNamespace"));
    for (PClassDescriptor* descriptor :
         {Gadget::GetClassDescriptor(), Sprocket::GetClassDescriptor(),
          Stranger::GetClassDescriptor()})
    {
        // Declaring each test class makes it findable by name in the global namespace, which
        // getClassDescriptor searches.
        descriptor->declare();
    }
    PString text;
    text.set("reflected");
    PScripting::PushPlinthObject(state, PToBase(&text), GetStringClassDescriptor());
    lua_setglobal(state, "text");

    const char chunk[] = R"(
        local global = GetGlobalNamespace()
        local sprocket = getClassDescriptor(global, 'TestSprocket')
        local gadget = getClassDescriptor(global, 'TestGadget')
        local stranger = getClassDescriptor(global, 'TestStranger')
        assert(getClassDescriptor(global, 'NoSuchClass') == nil)
        return isTypeOf(sprocket, gadget), isTypeOf(stranger, gadget), c_str(text)
    )";
    // isTypeOf is true for the derived Sprocket and false for Stranger; an unknown name gives nil.
    ASSERT_EQ(state.run(chunk, 3), "");
    EXPECT_EQ(lua_toboolean(state, 1), 1);
    EXPECT_EQ(lua_toboolean(state, 2), 0);
    EXPECT_STREQ(lua_tostring(state, 3), "reflected");
}

TEST(PCaller, ClusterScriptMethods)
{
    RegisterObjectModelClasses();
    RegisterObjectModelScriptCallers();
    PClassDescriptor* clusterClass = PCluster::GetClassDescriptor();
    PClassDescriptor* gadgetClass = Gadget::GetClassDescriptor();
    PClassDescriptor* sprocketClass = Sprocket::GetClassDescriptor();
    gadgetClass->declare();
    sprocketClass->declare();
    LuaState state;
    for (const char* method : {"create", "deleteObject", "deleteInstancesOfType", "absorb"})
    {
        state.bind(method, MethodCaller(clusterClass, method));
    }
    PCluster target;
    PCluster other;
    // Two gadgets are made in one list and the first is returned; the script deletes it through
    // the "first" global.
    PBase* gadgets = target.create(2, gadgetClass);
    ASSERT_NE(gadgets, nullptr);
    ASSERT_NE(other.create(1, gadgetClass), nullptr);
    ASSERT_NE(other.create(1, sprocketClass), nullptr);
    PScripting::PushPlinthObject(state, PToBase(&target), clusterClass);
    lua_setglobal(state, "target");
    PScripting::PushPlinthObject(state, PToBase(&other), clusterClass);
    lua_setglobal(state, "other");
    PScripting::PushPlinthObject(state, gadgets, gadgetClass);
    lua_setglobal(state, "first");
    // The class descriptor itself is pushed as an object, typed by the descriptor class, so create
    // and deleteInstancesOfType can take it.
    PScripting::PushPlinthObject(state, PToBase(gadgetClass),
                                 PClassDescriptor::GetClassDescriptor());
    lua_setglobal(state, "gadgetClass");

    // A null object is 1 to scripts; the rest is the cluster's own work:
    // other's lists move over, then the lists of exactly the gadget class go.
    const char chunk[] = R"(
        local nothing = deleteObject(target, nil)
        local deleted = deleteObject(target, first)
        local made = create(target, gadgetClass)
        absorb(target, other)
        deleteInstancesOfType(target, gadgetClass)
        return nothing, deleted, made
    )";
    ASSERT_EQ(state.run(chunk, 3), "");
    EXPECT_EQ(lua_tointegerx(state, 1, nullptr), 1);
    EXPECT_EQ(lua_tointegerx(state, 2, nullptr), 0);
    // create made one object, typed by its class.
    const PScripting::PScriptObject* made = PScripting::CheckPlinthObject(state, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->m_classDescriptor, gadgetClass);
    EXPECT_TRUE(other.m_instanceLists.isEmpty());
    ASSERT_FALSE(target.m_instanceLists.isEmpty());
    EXPECT_EQ(target.m_instanceLists.first()->get()->m_classDescriptor, sprocketClass);
    // Exactly one list is left: target's own gadget list and the absorbed gadget list were both
    // deleted, and the sprocket list survived.
    EXPECT_EQ(target.m_instanceLists.first()->next(), target.m_instanceLists.end());
}

namespace
{

// The state the helpers collect on; it is null outside the test that sets it.
lua_State* g_collecting = nullptr;

// Collects everything unreachable, then reads what it was handed: a value
// the call had let go of would be freed memory by now.
size_t LengthAfterCollecting(const char* text)
{
    lua_gc(g_collecting, LUA_GCCOLLECT, 0);
    // A null string counts as length 0.
    return text != nullptr ? std::strlen(text) : 0;
}

float SumAfterCollecting(const Vector3* vector, const char* text)
{
    lua_gc(g_collecting, LUA_GCCOLLECT, 0);
    // For the script's vector (1, 2, 3) and "abc1" this gives 6 + 4 = 10.
    return vector->getX() + vector->getY() + vector->getZ() + float(std::strlen(text));
}

const char* EchoAfterCollecting(const char* text)
{
    lua_gc(g_collecting, LUA_GCCOLLECT, 0);
    // The pointer is returned as given, so the caller must copy it into Lua before releasing what
    // it handed in.
    return text;
}

}  // namespace

TEST(PCaller, HandedValuesSurviveCollectionsDuringTheCall)
{
    LuaState stressed(true);
    g_collecting = stressed;
    // Each caller takes its signature from the function pointer's type.
    PFunctionCallerConcrete length(&LengthAfterCollecting);
    PFunctionCallerConcrete sum(&SumAfterCollecting);
    PFunctionCallerConcrete echo(&EchoAfterCollecting);
    stressed.bind("length", &length);
    stressed.bind("sum", &sum);
    stressed.bind("echo", &echo);

    // The stressed state collects at every allocation: a string dropped from
    // the stack is gone at the next one.
    std::string big(1 << 20, 'x');
    lua_pushstring(stressed, big.c_str());
    lua_settop(stressed, 0);
    lua_pushstring(stressed, "small");
    // Pushing "small" had to allocate, and that allocation collected the dropped 1 MiB string.
    EXPECT_LT(stressed.bytesInUse(), size_t(1) << 20);
    lua_settop(stressed, 0);

    // Numbers turned into text, fresh strings, vectors and a returned
    // argument, each under a collection inside the call.
    const char chunk[] = R"(
        local total = 0
        for i = 1, 50 do
            total = total + length(1000000 + i) + length('text' .. i)
            total = total + sum(vector, 'abc' .. i)
            assert(echo(i * 3) == tostring(i * 3))
        end
        return total
    )";
    const float elements[4] = {1.0f, 2.0f, 3.0f, 0.0f};
    PScripting::PushVector(stressed, elements);
    lua_setglobal(stressed, "vector");
    ASSERT_EQ(stressed.run(chunk, 1), "");
    double expected = 0;
    for (int i = 1; i <= 50; ++i)
    {
        // Per i: 7 digits for 1000000 + i (i never exceeds 50), "text" plus the digits of i, then
        // 1 + 2 + 3 plus "abc" plus the digits of i. For i = 1 that is 7 + 5 + 10 = 22.
        expected += 7 + 4 + std::to_string(i).size() + 6 + 3 + std::to_string(i).size();
    }
    EXPECT_EQ(lua_tonumberx(stressed, -1, nullptr), expected);
    g_collecting = nullptr;
}

TEST(PCaller, StressedCollectorAcrossTheWholeBinding)
{
    Bound bound(true);
    // Registration gives Vector3 its setX and setY callers, which are looked up next.
    RegisterScriptValueTypes();
    PClassDescriptor* vectorClass = PClassDescriptorOf<Vector3>::get();
    bound.state.bind("setX", MethodCaller(vectorClass, "setX"));
    bound.state.bind("setY", MethodCaller(vectorClass, "setY"));
    const float elements[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    PScripting::PushVector(bound.state, elements);
    lua_setglobal(bound.state, "origin");

    // results keeps up to 50 moved vectors alive and then drops them all, so collections meet both
    // live and released values. The vectors' x + y + z is always i - i + 0 = 0.
    const char chunk[] = R"(
        local results = {}
        for i = 1, 200 do
            local moved = setY(setX(origin, i), -i)
            results[#results + 1] = moved
            add(gadget, 1)
            assert(pick(sprocket, i % 2 == 0, 'even' .. i, 'odd' .. i) ==
                   (i % 2 == 0 and 'odd' .. i or 'even' .. i))
            adopt(gadget, sprocket, moved, label, i % 7)
            if i % 50 == 0 then results = {} end
        end
        return getValue(gadget)
    )";
    ASSERT_EQ(bound.state.run(chunk, 1), "");
    EXPECT_EQ(lua_tonumberx(bound.state, -1, nullptr), double(bound.gadget.m_value));
    // The last adopt sets the value to 0 + 200 % 7 = 4, which overrides the adds.
    EXPECT_EQ(bound.gadget.m_value, 200 % 7);
    // setX changed the global vector in place; setY changed setX's result.
    lua_getglobal(bound.state, "origin");
    const float* origin = PScripting::CheckVector(bound.state, -1);
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin[0], 200.0f);
    EXPECT_EQ(origin[1], 0.0f);
}
