/*
 * Checks the type layer of the object model: the registry's name hash and lookup, refused
 * registrations, the built-in scalar types and their sizes, and the type of types that writes and
 * resolves names. It also covers byte swapping, moving scalars to and from a Lua stack, and the
 * byte size implied by a type ID alone. The registry is a process-wide singleton, so a type
 * registered in one test stays visible to later ones. Each test that looks up built-ins therefore
 * calls registerBuiltInTypes itself, and every test-made type is deleted, which takes it out of
 * the registry.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <lua5.2/lua.hpp>

#include "ObjectModel/PlinthObjectModel.h"

using namespace Plinth;

namespace
{

// Builds a bare type of four bytes, aligned to four, under the given name; it is not registered
// until a test calls registerType, and the caller owns it and must delete it.
PType* NewTestType(const char* name)
{
    return new PType(name, 4, 4);
}

// Owns a fresh Lua state for one test and closes it at scope exit, so each test starts with an
// empty stack.
struct LuaState
{
    LuaState() : state(luaL_newstate()) {}
    ~LuaState() { lua_close(state); }
    lua_State* state;
};

}  // namespace

// The expected values restate the hash: start at 1973, then for each character multiply by 33 and
// add its low five bits. For "a" (0x61, low five bits 1) that gives 1973 * 33 + 1 = 65110.
TEST(PTypeRegistry, HashStartsAt1973AndKeepsFiveBitsPerCharacter)
{
    EXPECT_EQ(PTypeRegistry::ComputeHash(""), 1973u);
    EXPECT_EQ(PTypeRegistry::ComputeHash(nullptr), 1973u);
    EXPECT_EQ(PTypeRegistry::ComputeHash("a"), 1973u * 33 + ('a' & 0x1F));
    // Upper and lower case differ in bit 5 only.
    EXPECT_EQ(PTypeRegistry::ComputeHash("bool"), PTypeRegistry::ComputeHash("Bool"));
    // The arithmetic wraps at 32 bits.
    uint32_t expected = 1973;
    // Recomputed in uint32_t so the expected value wraps the same way; 1973 * 33^5 is already past
    // 2^32, so this name overflows from its fifth character on.
    for (const char* c = "PClassDataMemberDynamicDefaultInstance"; *c != 0; ++c)
    {
        expected = expected * 33 + (uint32_t(*c) & 0x1F);
    }
    EXPECT_EQ(PTypeRegistry::ComputeHash("PClassDataMemberDynamicDefaultInstance"), expected);
}

// Because the hash drops bit 5, these three names share one hash, so the registry has to compare
// whole names to keep them apart and to match case exactly on find.
TEST(PTypeRegistry, NamesDifferingOnlyInCaseAreDistinctEntries)
{
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    PType* lower = NewTestType("caseTestType");
    PType* upper = NewTestType("CASETESTTYPE");
    PType* mixed = NewTestType("CaseTestType");
    EXPECT_TRUE(registry.registerType(lower));
    EXPECT_TRUE(registry.registerType(upper));
    EXPECT_TRUE(registry.registerType(mixed));
    EXPECT_EQ(lower->m_key.m_hash, upper->m_key.m_hash);
    EXPECT_EQ(registry.find("caseTestType"), lower);
    EXPECT_EQ(registry.find("CASETESTTYPE"), upper);
    EXPECT_EQ(registry.find("CaseTestType"), mixed);
    // The hash matches all three entries, but no name matches exactly, so nothing is found.
    EXPECT_EQ(registry.find("caseTestTypE"), nullptr);
    // A destroyed type leaves the registry.
    delete upper;
    EXPECT_EQ(registry.find("CASETESTTYPE"), nullptr);
    EXPECT_EQ(registry.find("caseTestType"), lower);
    // Deleting the rest keeps these test types out of the singleton for later tests.
    delete lower;
    delete mixed;
}

TEST(PTypeRegistry, DuplicateAndUnnamedTypesAreRefused)
{
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    registry.registerBuiltInTypes();
    PType* int32 = registry.find("PInt32");
    ASSERT_EQ(int32, PTypeDefault<int>::getInstance());
    // Registering the same object a second time is refused.
    EXPECT_FALSE(registry.registerType(int32));
    PType* other = NewTestType("PInt32");
    // Another object under a taken name is refused as well, and its key hash stays 0, so a refused
    // type is never given a hash.
    EXPECT_FALSE(registry.registerType(other));
    EXPECT_EQ(other->m_key.m_hash, 0u);
    EXPECT_EQ(registry.find("PInt32"), int32);
    delete other;

    // A type with a null name cannot be registered, and finding a null name returns null.
    PType* unnamed = NewTestType(nullptr);
    EXPECT_FALSE(registry.registerType(unnamed));
    delete unnamed;
    EXPECT_EQ(registry.find(nullptr), nullptr);
}

TEST(PTypeRegistry, BuiltInTypesAreFoundWithTheirSizes)
{
    PTypeRegistry& registry = PTypeRegistry::getInstance();
    registry.registerBuiltInTypes();
    struct Row
    {
        const char* name;
        uint32_t size;
        uint32_t alignment;
    };
    // clang-format off
    const Row rows[] = {
        {"bool", 1, 1}, {"PChar", 1, 1}, {"PUInt8", 1, 1}, {"PInt16", 2, 2},
        {"PUInt16", 2, 2}, {"PInt32", 4, 4}, {"PUInt32", 4, 4}, {"PUInt64", 8, 8},
        {"PInt64", 8, 8}, {"float", 4, 4}, {"double", 8, 8}, {"PUInt128", 16, 16},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        // Built-ins are found under their registered names, which for int is PInt32 rather than
        // the C++ spelling.
        const PType* type = registry.find(row.name);
        // ASSERT ends the test on a missing type, so the member reads below never dereference
        // null; the streamed name shows which row failed.
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(type->m_size, row.size) << row.name;
        EXPECT_EQ(type->m_alignment, row.alignment) << row.name;
    }
    EXPECT_EQ(registry.find("PType"), GetTypeType());
    EXPECT_EQ(registry.find("PClassDescriptor"), PClassDescriptor::GetClassDescriptor());
    // The result type is never entered.
    EXPECT_EQ(registry.find("Plinth::PResult"), nullptr);
    // It still has a type object, reached only through GetResultType, four bytes wide.
    EXPECT_EQ(GetResultType()->m_size, 4u);
}

TEST(PType, TypeNamesAreStoredAndResolved)
{
    PTypeRegistry::getInstance().registerBuiltInTypes();
    const PType* typeType = GetTypeType();
    const char* name = nullptr;
    uint32_t byteCount = 0;
    // The type of types' write-name callback hands back the type's name and a byte count of 6 for
    // "float": five letters plus the terminating zero.
    EXPECT_EQ(typeType->m_writeNameCallback(PTypeDefault<float>::getInstance(), &name, &byteCount),
              PE_NO_ERROR);
    EXPECT_STREQ(name, "float");
    EXPECT_EQ(byteCount, 6u);

    void* object = nullptr;
    // resolveName takes the length without a terminator (6 for "double", 19 for the missing name)
    // and writes the matching registered type into object.
    EXPECT_EQ(typeType->resolveName(&object, "double", 6, nullptr), PE_NO_ERROR);
    EXPECT_EQ(object, PTypeDefault<double>::getInstance());
    // A miss returns PE_NOT_FOUND and also clears object, so an earlier result never survives.
    EXPECT_EQ(typeType->resolveName(&object, "neverRegisteredType", 19, nullptr), PE_NOT_FOUND);
    EXPECT_EQ(object, nullptr);
    // A type without a resolve callback.
    EXPECT_EQ(PTypeDefault<int>::getInstance()->resolveName(&object, "x", 1, nullptr),
              PE_NOT_INITIALIZED);
}

// Every scalar type reverses its bytes; bool and the one-byte types have
// nothing to swap and still succeed.
TEST(PType, EndianSwapOfEveryScalarType)
{
    const PType* types[] = {
        PTypeDefault<bool>::getInstance(),           PTypeDefault<char>::getInstance(),
        PTypeDefault<unsigned char>::getInstance(),  PTypeDefault<short>::getInstance(),
        PTypeDefault<unsigned short>::getInstance(), PTypeDefault<int>::getInstance(),
        PTypeDefault<unsigned int>::getInstance(),   PTypeDefault<uint64_t>::getInstance(),
        PTypeDefault<int64_t>::getInstance(),        PTypeDefault<float>::getInstance(),
        PTypeDefault<double>::getInstance(),         PTypeDefault<PQWord>::getInstance(),
    };
    for (const PType* type : types)
    {
        // The buffer holds 1 to 16 so a correct swap of an n-byte type leaves n down to 1 in the
        // first n bytes and the rest untouched; alignas(16) meets the alignment of the 16-byte
        // PUInt128.
        alignas(16) uint8_t value[16];
        for (uint32_t i = 0; i < 16; ++i)
        {
            value[i] = uint8_t(i + 1);
        }
        EXPECT_TRUE(type->endianSwap(value, true)) << type->m_name;
        for (uint32_t i = 0; i < type->m_size; ++i)
        {
            // For a 4-byte type the bytes 1, 2, 3, 4 must read 4, 3, 2, 1.
            EXPECT_EQ(value[i], type->m_size - i) << type->m_name << " byte " << i;
        }
        for (uint32_t i = type->m_size; i < 16; ++i)
        {
            EXPECT_EQ(value[i], i + 1) << type->m_name << " touched byte " << i;
        }
    }
    // A plain PType has no swap of its own: endianSwap returns false and leaves the word as it
    // was.
    PType plain("plain", 4, 4);
    uint32_t word = 0x01020304;
    EXPECT_FALSE(plain.endianSwap(&word, true));
    EXPECT_EQ(word, 0x01020304u);

    uint16_t values[3] = {0x0102, 0x0304, 0x0506};
    // Each element is swapped on its own, so 0x0102 becomes 0x0201 instead of the whole array
    // being reversed.
    PTypeDefault<unsigned short>::getInstance()->endianSwapArray(values, 3, true);
    EXPECT_EQ(values[0], 0x0201);
    EXPECT_EQ(values[2], 0x0605);
}

TEST(PType, ScalarsCrossTheScriptStack)
{
    LuaState lua;
    lua_State* state = lua.state;

    // A 64-bit value arrives as its low 32 bits.
    const uint64_t wide = 0x100000001ull;
    PTypeDefault<uint64_t>::getInstance()->putValueToScriptContext(state, &wide);
    // 0x100000001 keeps only its low word, 1.
    EXPECT_EQ(lua_tointegerx(state, -1, nullptr), 1);
    lua_settop(state, 0);

    // -2 taken into a PUInt64 sign-extends.
    uint64_t taken = 0;
    lua_pushinteger(state, -2);
    // Taking a value pops it, which leaves the stack empty.
    PTypeDefault<uint64_t>::getInstance()->getValueFromScriptContext(state, &taken);
    EXPECT_EQ(taken, ~uint64_t(1));
    EXPECT_EQ(lua_gettop(state), 0);

    const unsigned int large = 0xFFFFFFFEu;
    PTypeDefault<unsigned int>::getInstance()->putValueToScriptContext(state, &large);
    // 0xFFFFFFFE from an unsigned int reads back as -2.
    EXPECT_EQ(lua_tointegerx(state, -1, nullptr), -2);
    lua_settop(state, 0);

    const unsigned char byte = 200;
    PTypeDefault<unsigned char>::getInstance()->putValueToScriptContext(state, &byte);
    EXPECT_EQ(lua_tointegerx(state, -1, nullptr), 200);
    const char signedByte = char(-3);
    // char is taken as signed here: -3 stays -3, while the unsigned byte 200 stays 200.
    PTypeDefault<char>::getInstance()->putValueToScriptContext(state, &signedByte);
    EXPECT_EQ(lua_tointegerx(state, -1, nullptr), -3);
    lua_settop(state, 0);

    short shortValue = 0;
    lua_pushinteger(state, 0x12345);
    // 0x12345 is cut to its low 16 bits, 0x2345.
    PTypeDefault<short>::getInstance()->getValueFromScriptContext(state, &shortValue);
    EXPECT_EQ(shortValue, 0x2345);

    PQWord quad = {{9, 9, 9, 9}};
    lua_pushinteger(state, -5);
    // A PQWord takes -5 sign-extended to 64 bits in its two low words and zeroes its two high
    // words, overwriting the 9s.
    PTypeDefault<PQWord>::getInstance()->getValueFromScriptContext(state, &quad);
    EXPECT_EQ(quad.m_words[0], uint32_t(-5));
    EXPECT_EQ(quad.m_words[1], 0xFFFFFFFFu);
    EXPECT_EQ(quad.m_words[2], 0u);
    EXPECT_EQ(quad.m_words[3], 0u);

    bool truth = false;
    lua_pushinteger(state, 0);  // every number is true in the script language
    PTypeDefault<bool>::getInstance()->getValueFromScriptContext(state, &truth);
    EXPECT_TRUE(truth);
    // Putting a bool pushes a Lua boolean, not a number.
    PTypeDefault<bool>::getInstance()->putValueToScriptContext(state, &truth);
    EXPECT_EQ(lua_type(state, -1), LUA_TBOOLEAN);
    lua_settop(state, 0);

    double number = 0;
    lua_pushnumber(state, 2.5);
    PTypeDefault<double>::getInstance()->getValueFromScriptContext(state, &number);
    // Every take popped its value, so the stack ends empty.
    EXPECT_EQ(number, 2.5);
    EXPECT_EQ(lua_gettop(state), 0);
}

TEST(PType, BaseScriptOperationsPrintAndLeaveTheStack)
{
    LuaState lua;
    // The base PType has no script conversion; even with a null name, both calls leave the value
    // and the stack as they were.
    PType unnamed(nullptr, 4, 4);
    int value = 7;
    // Output goes to the print sink; the stack stays as it was.
    lua_pushinteger(lua.state, 1);
    unnamed.getValueFromScriptContext(lua.state, &value);
    unnamed.putValueToScriptContext(lua.state, &value);
    EXPECT_EQ(lua_gettop(lua.state), 1);
    EXPECT_EQ(value, 7);
}

TEST(PTypeID, SizesByGroupAndComponentCount)
{
    // The size comes from the ID alone: in the first group it grows with the ID (0 gives 4, 1
    // gives 8, 3 gives 16), while 51 and PTYPEID_UNSET give 0.
    EXPECT_EQ(GetSizeOfPTypeID(0), 4u);
    EXPECT_EQ(GetSizeOfPTypeID(1), 8u);
    EXPECT_EQ(GetSizeOfPTypeID(3), 16u);
    EXPECT_EQ(GetSizeOfPTypeID(8), 4u);
    EXPECT_EQ(GetSizeOfPTypeID(12), 2u);
    EXPECT_EQ(GetSizeOfPTypeID(16), 1u);
    EXPECT_EQ(GetSizeOfPTypeID(19), 4u);
    EXPECT_EQ(GetSizeOfPTypeID(47), 4u);
    EXPECT_EQ(GetSizeOfPTypeID(48), 48u);
    EXPECT_EQ(GetSizeOfPTypeID(49), 64u);
    EXPECT_EQ(GetSizeOfPTypeID(50), 4u);
    EXPECT_EQ(GetSizeOfPTypeID(51), 0u);
    EXPECT_EQ(GetSizeOfPTypeID(PTYPEID_UNSET), 0u);
}
