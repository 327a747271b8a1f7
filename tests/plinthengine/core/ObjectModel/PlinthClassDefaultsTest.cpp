/*
 * Checks how a class descriptor builds its three byte images and how objects use them. The default
 * image is a default-constructed object. The validation image marks bytes that no reflected member
 * covers, and the write mask marks bytes a load may write. applyDefaultValues, constructObject,
 * buildBuffers and the array member descriptors are each checked against these images. Each local
 * class probes one case: full coverage, abstract classes, engine and shared arrays,
 * position-dependent or allocating constructors, borrowed strings and overlapping members. Block
 * gives aligned raw storage for objects that are loaded or built in place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <lua5.2/lua.hpp>

#include "ObjectModelTestClasses.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ObjectModelTest;

namespace
{

// Every byte covered by a reflected member.
struct Dense : PBase
{
    // Both members are reflected and together cover the object's bytes, so applying defaults has
    // nothing to write.
    uint32_t m_a = 1;
    uint32_t m_b = 2;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Dense, PClassDescriptorConcrete, PBase>("TestDense");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMember s_a(descriptor, PGetType<uint32_t>(), "m_a",
                                    PLINTH_OFFSET_OF(Dense, m_a), 0);
        static PClassDataMember s_b(descriptor, PGetType<uint32_t>(), "m_b",
                                    PLINTH_OFFSET_OF(Dense, m_b), 0);
        descriptor->addToNamespace();
    }
};

struct Abstract : PBase
{
    virtual ~Abstract() = default;
    virtual void run() = 0;
    uint32_t m_value = 0;

    static PClassDescriptor* GetClassDescriptor()
    {
        // The abstract kind cannot construct, so its default image stays the fill pattern instead
        // of an object.
        return PRegisterClass<Abstract, PClassDescriptorAbstract, PBase>("TestAbstract");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMember s_value(descriptor, PGetType<uint32_t>(), "m_value",
                                        PLINTH_OFFSET_OF(Abstract, m_value), 0);
        descriptor->addToNamespace();
    }
};

// An engine array beside a scalar.
struct Holder : PBase
{
    uint32_t m_flag = 9;
    PArray<uint32_t> m_values;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Holder, PClassDescriptorConcrete, PBase>("TestHolder");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMember s_flag(descriptor, PGetType<uint32_t>(), "m_flag",
                                       PLINTH_OFFSET_OF(Holder, m_flag), 0);
        // The trailing name is the array class's registry name, which the engine-array check later
        // looks up.
        static PClassDataMemberPlinthArray<uint32_t, 4> s_values(
            descriptor, "m_values", PLINTH_OFFSET_OF(Holder, m_values), 0, "PArray<PUInt32>");
        descriptor->addToNamespace();
    }
};

// Engine and shared arrays of pointers to described objects.
struct PointerArrays : PBase
{
    PArray<Described*> m_targets;
    PSharray<Described*> m_single;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<PointerArrays, PClassDescriptorConcrete, PBase>("TestPointerArrays");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMemberPlinthArray<Described*, 4> s_targets(
            descriptor, "m_targets", PLINTH_OFFSET_OF(PointerArrays, m_targets), 0,
            "PArray<TestDescribed*>");
        static PClassDataMemberPlinthSharray<Described*> s_single(
            descriptor, "m_single", PLINTH_OFFSET_OF(PointerArrays, m_single), 0,
            "PSharray<TestDescribed*>");
        descriptor->addToNamespace();
    }
};

// A default constructor that stores the object's own address.
struct SelfAware : PBase
{
    // The default image copies the scratch object's own address, which is wrong for any object
    // built from that image elsewhere.
    SelfAware* m_self = this;
    uint32_t m_value = 1;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<SelfAware, PClassDescriptorConcrete, PBase>("TestSelfAware");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMember s_value(descriptor, PGetType<uint32_t>(), "m_value",
                                        PLINTH_OFFSET_OF(SelfAware, m_value), 0);
        descriptor->addToNamespace();
    }
};

// Default constructors that allocate: an array and a string with content.
struct AllocatingArray : PBase
{
    // The default constructor allocates elements, so the scratch default object owns heap memory.
    AllocatingArray() { m_values.resize(3); }
    PArray<uint32_t> m_values;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<AllocatingArray, PClassDescriptorConcrete, PBase>(
            "TestAllocatingArray");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMemberPlinthArray<uint32_t, 4> s_values(
            descriptor, "m_values", PLINTH_OFFSET_OF(AllocatingArray, m_values), 0,
            "PArray<PUInt32>");
        descriptor->addToNamespace();
    }
};

struct NamedThing : PBase
{
    // Setting text gives the string an owned buffer, which disqualifies the class from a default
    // image.
    NamedThing() { m_name.set("owned text"); }
    uint32_t m_value = 4;
    PString m_name;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<NamedThing, PClassDescriptorConcrete, PBase>("TestNamedThing");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMember s_value(descriptor, PGetType<uint32_t>(), "m_value",
                                        PLINTH_OFFSET_OF(NamedThing, m_value), 0);
        static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                       PLINTH_OFFSET_OF(NamedThing, m_name), 0);
        descriptor->addToNamespace();
    }
};

// A borrowed text owns nothing: the class keeps its default buffer.
struct BorrowedName : PBase
{
    // The text points at a static literal that the string does not own, so the class keeps its
    // default image.
    BorrowedName() { m_name.setToExternalBuffer(kText); }
    static constexpr const char* kText = "borrowed";
    PString m_name;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<BorrowedName, PClassDescriptorConcrete, PBase>("TestBorrowedName");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        static PClassDataMember s_name(descriptor, PGetType<PString>(), "m_name",
                                       PLINTH_OFFSET_OF(BorrowedName, m_name), 0);
        descriptor->addToNamespace();
    }
};

// Storage for one object of a class, aligned for it. The class's buffers are
// built first, so its base offsets are known.
struct Block
{
    // The comma expression runs getDefaultBuffer before m_size is read, so the descriptor's
    // buffers exist first. The extra 16 bytes leave room to align.
    explicit Block(PClassDescriptor* descriptor, uint8_t fill = 0)
        : bytes((descriptor->getDefaultBuffer(), descriptor->m_size + 16), fill)
    {
    }
    uint8_t* start()
    {
        // Rounds the data address up to a multiple of 16. An address ending in 0x08 moves on by
        // (16 - 8) % 16 = 8 bytes, and an aligned one by (16 - 0) % 16 = 0.
        return bytes.data() + (16 - reinterpret_cast<uintptr_t>(bytes.data()) % 16) % 16;
    }
    std::vector<uint8_t> bytes;
};

}  // namespace

TEST(PClassDefaults, VirtualTablePointerComesFromDefaultsWhileTheMemberKeepsItsValue)
{
    PClassDescriptor* descriptor = Virtual::GetClassDescriptor();
    Block block(descriptor);
    // A loaded object: the file gives the member, nothing else.
    const int32_t valueOffset = PLINTH_OFFSET_OF(Virtual, m_value);
    const uint32_t loaded = 1234;
    // Only the member's bytes are set, as a file would give them; the rest of the block stays
    // zero.
    std::memcpy(block.start() + valueOffset, &loaded, sizeof(loaded));
    PBase* base = descriptor->getBaseInBlock(block.start());
    // applyDefaultValues fills from the default image only the bytes that no member covers, here
    // the virtual table pointer.
    ASSERT_TRUE(descriptor->applyDefaultValues(base, 1));

    Virtual reference;
    // The first pointer-sized bytes now match those of a constructed Virtual, so the call to
    // answer() below dispatches correctly.
    EXPECT_EQ(std::memcmp(block.start(), &reference, sizeof(void*)), 0);
    Virtual* object = PFromBase<Virtual>(base);
    EXPECT_EQ(object->m_value, 1234u);
    EXPECT_EQ(object->answer(), 42);

    // The masks: the table pointer is not a member, the value is written.
    const uint8_t* validation = descriptor->getValidationBuffer();
    const uint8_t* mask = descriptor->getWriteMaskBuffer();
    // Byte 0 belongs to the table pointer: no member covers it, and a load never writes it. The
    // member's bytes are the reverse.
    EXPECT_EQ(validation[0], 0xFF);
    EXPECT_EQ(mask[0], 0);
    EXPECT_EQ(validation[valueOffset], 0);
    EXPECT_EQ(mask[valueOffset], 0xFF);
}

TEST(PClassDefaults, BasePartAwayFromTheStartTakesDefaultsByBlock)
{
    PClassDescriptor* descriptor = Widget::GetClassDescriptor();
    Block block(descriptor);
    // Bytes 2A 00 read back as m_small = 42, the value the check expects.
    std::memcpy(block.start() + PLINTH_OFFSET_OF(Widget, m_small), "\x2A\x00", 2);
    // Because Interface comes first, the PBase part lies away from the block start; the descriptor
    // still works on the whole block from that base.
    PBase* base = descriptor->getBaseInBlock(block.start());
    ASSERT_TRUE(descriptor->applyDefaultValues(base, 1));
    Widget* widget = PFromBase<Widget>(base);
    EXPECT_EQ(widget->m_small, 42);
    // The unreflected base's data and the table pointer come from defaults.
    EXPECT_EQ(widget->m_interfaceData, 5);
    EXPECT_EQ(widget->id(), 2);
    // Members that a file gives stay as loaded: here zero.
    EXPECT_EQ(widget->m_parentValue, 0u);
}

TEST(PClassDefaults, FullyCoveredClassChangesNothing)
{
    PClassDescriptor* descriptor = Dense::GetClassDescriptor();
    descriptor->getDefaultBuffer();
    // Building the buffers sets this flag when no byte is left uncovered.
    EXPECT_NE(descriptor->m_descriptorFlags & PCLASS_FLAG_DEFAULTS_CHANGE_NOTHING, 0u);
    Dense dense;
    dense.m_a = 77;
    // The call succeeds but writes nothing, so a value set before it survives.
    EXPECT_TRUE(descriptor->applyDefaultValues(PToBase(&dense), 1));
    EXPECT_EQ(dense.m_a, 77u);
    // The default image is a default-constructed object.
    Dense defaults;
    EXPECT_EQ(std::memcmp(descriptor->getDefaultBuffer(), &defaults, sizeof(Dense)), 0);
}

TEST(PClassDefaults, AbstractClassDefaultsAreTheFillPattern)
{
    PClassDescriptor* descriptor = Abstract::GetClassDescriptor();
    const uint8_t* buffer = descriptor->getDefaultBuffer();
    ASSERT_NE(buffer, nullptr);
    for (uint32_t i = 0; i < descriptor->m_size; ++i)
    {
        // Every byte of an abstract class's image is 0xA5.
        EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
    }
    // An abstract class refuses construction.
    EXPECT_EQ(descriptor->construct(nullptr), false);
}

TEST(PClassDefaults, EngineArrayMemberTakesTheArrayClassMasks)
{
    PClassDescriptor* descriptor = Holder::GetClassDescriptor();
    const uint8_t* validation = descriptor->getValidationBuffer();
    const uint8_t* mask = descriptor->getWriteMaskBuffer();
    const int32_t arrayOffset = PLINTH_OFFSET_OF(Holder, m_values);
    // The element pointer is taken to be the last pointer-sized field of PArray, so its offset is
    // the array's offset plus the array size minus one pointer.
    const int32_t pointerOffset = arrayOffset + int32_t(sizeof(PArray<uint32_t>) - sizeof(void*));

    // The count word: loading never writes the not-owned bit.
    const uint8_t countMask[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    // Read as a little-endian word, these bytes are 0x7FFFFFFF, the same value the count member's
    // annotation holds.
    EXPECT_EQ(std::memcmp(mask + arrayOffset, countMask, 4), 0);
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(validation[arrayOffset + i], 0);
    }
    // The element pointer is covered and never written.
    for (int32_t i = 0; i < int32_t(sizeof(void*)); ++i)
    {
        EXPECT_EQ(validation[pointerOffset + i], 0);
        EXPECT_EQ(mask[pointerOffset + i], 0);
    }

    PClassDescriptor* arrayClass = PClassDescriptorOf<PArray<uint32_t>>::get();
    EXPECT_STREQ(arrayClass->m_name, "PArray<PUInt32>");
    // The array class is registered under the name given in DeclareMembers.
    EXPECT_EQ(PTypeRegistry::getInstance().find("PArray<PUInt32>"), arrayClass);
    const PClassDataMember* count = arrayClass->findDataMember("m_count");
    ASSERT_NE(count, nullptr);
    const PAnnotation* annotation = count->findAnnotation(GetWriteMaskAnnotationKind());
    ASSERT_NE(annotation, nullptr);
    EXPECT_EQ(*static_cast<const uint32_t*>(annotation->getValue()), 0x7FFFFFFFu);
    const PClassDataMember* elements = arrayClass->findDataMember("m_els");
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(elements->getArrayKind(), uint32_t(PARRAY_KIND_DYNAMIC));
    EXPECT_EQ(elements->m_type, PGetType<uint32_t>());

    // Through the member: count, elements, borrowed storage.
    Holder holder;
    holder.m_values.resize(2);
    holder.m_values[1] = 8;
    const PClassDataMemberArray* member = descriptor->findDataMember("m_values")->asArray();
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->getArrayKind(), uint32_t(PARRAY_KIND_PLINTH_ARRAY));
    EXPECT_EQ(member->getCount(PToBase(&holder)), 2u);
    EXPECT_EQ(static_cast<const uint32_t*>(member->getElements(PToBase(&holder)))[1], 8u);
    EXPECT_TRUE(member->ownsStorage(PToBase(&holder)));
    uint32_t external[3] = {1, 2, 3};
    // Pointing the array at external storage marks it borrowed, so the member no longer reports
    // owning its storage.
    EXPECT_EQ(member->setExternalArray(PToBase(&holder), external, 3), PE_NO_ERROR);
    EXPECT_TRUE(holder.m_values.isBorrowed());
    EXPECT_FALSE(member->ownsStorage(PToBase(&holder)));
    // A negative count is rejected.
    EXPECT_EQ(member->setExternalArray(PToBase(&holder), external, -1), PE_INVALID_ARGUMENT);

    // Defaults keep the count word's top bit as it is in memory.
    Block block(descriptor);
    // 0x80000003 is a count of 3 with the top bit set. The count word is covered by a member, so
    // defaults leave all of it alone.
    const uint32_t countWord = 0x80000003u;
    std::memcpy(block.start() + arrayOffset, &countWord, 4);
    descriptor->applyDefaultValues(descriptor->getBaseInBlock(block.start()), 1);
    uint32_t after = 0;
    std::memcpy(&after, block.start() + arrayOffset, 4);
    EXPECT_EQ(after, countWord);
}

TEST(PClassDefaults, SharedArrayDescriptorKeepsItsElementInPlace)
{
    PClassDescriptor* descriptor =
        PSharrayClassDescriptor<Dense>::DeclareClassDescriptor("PSharray<TestDense>");
    const PClassDataMember* elements = descriptor->findDataMember("m_u");
    ASSERT_NE(elements, nullptr);
    EXPECT_NE(elements->m_flags & PMEMBER_FLAG_IN_PLACE, 0u);
    EXPECT_FALSE(elements->isHeldThroughPointer());
    EXPECT_EQ(elements->getByteSize(), sizeof(Dense));
    // The in-place element's default comes from its class.
    const uint8_t* defaults = descriptor->getDefaultBuffer();
    Dense dense;
    // The element's default bytes are a default-constructed Dense placed at the member's offset.
    EXPECT_EQ(std::memcmp(defaults + elements->m_offset, &dense, sizeof(Dense)), 0);

    PSharray<Dense> array;
    array.resize(1);
    array[0].m_a = 99;
    PBase* base = PToBase(&array);
    EXPECT_EQ(elements->asArray()->getCount(base), 1u);
    EXPECT_EQ(elements->asArray()->getElements(base), array.getInPlaceSlot());
    // The element lives in the array's own storage, which the member reports as not owned.
    EXPECT_FALSE(elements->asArray()->ownsStorage(base));
    // Forward (the element first, then the count word) swaps a native array
    // into the other byte order; backward (the count word first) swaps it
    // back, finding its single element in place again.
    descriptor->endianSwap(&array, true);
    EXPECT_EQ(array.getCountWord(), 0x01000000u);
    // 99 is 0x63; swapped as a 32-bit word it becomes 0x63000000, which is 99 << 24.
    EXPECT_EQ(array.getInPlaceSlot()->m_a, 99u << 24);
    descriptor->endianSwap(&array, false);
    EXPECT_EQ(array.getCountWord(), 1u);
    EXPECT_EQ(array[0].m_a, 99u);
}

TEST(PClassDefaults, PositionDependentConstructorIsWarnedAbout)
{
    PlinthTest::PrintCapture capture;
    SelfAware::GetClassDescriptor()->getDefaultBuffer();
    // The second call builds nothing new, so the whole captured text holds one warning.
    SelfAware::GetClassDescriptor()->getDefaultBuffer();
    EXPECT_EQ(capture.text(PRINT_WARNING),
              "Class 'TestSelfAware' has a position dependant constructor and should be marked "
              "as having no default constructor to avoid usage of the default buffer\n");
}

TEST(PClassDefaults, OverlappingMembersAreWarnedAbout)
{
    struct Overlap : PBase
    {
        uint32_t m_a;
    };
    // Built by hand, with buffers the caller supplies, so that two members can be declared over
    // the same bytes.
    PClassDescriptorConcrete<Overlap> descriptor(nullptr, "Overlap", sizeof(Overlap), 4,
                                                 PBase::GetClassDescriptor(), 0);
    alignas(Overlap) uint8_t buffers[3][sizeof(Overlap)];
    descriptor.setDefaultBuffer(buffers[0]);
    descriptor.setValidationBuffer(buffers[1]);
    descriptor.setWriteMaskBuffer(buffers[2]);
    PClassDataMember first(&descriptor, PGetType<uint32_t>(), "m_first", 0, 0);
    // m_first spans bytes 0 to 3 and m_second spans bytes 2 and 3, so the two overlap.
    PClassDataMember second(&descriptor, PGetType<uint16_t>(), "m_second", 2, 0);
    // Marked declared by hand, because buildBuffers is called here directly rather than through
    // declare().
    descriptor.m_descriptorFlags |= PCLASS_FLAG_DECLARED;
    PlinthTest::PrintCapture capture;
    descriptor.buildBuffers();
    EXPECT_EQ(capture.text(PRINT_WARNING),
              "Data Member m_second on class Overlap overlaps existing data members\n");
    // After an overlap, the class is not taken as fully covered.
    EXPECT_EQ(descriptor.m_descriptorFlags & PCLASS_FLAG_DEFAULTS_CHANGE_NOTHING, 0u);
}

// A default object that owns heap memory would hand every object built from
// the copied image storage that was freed with the scratch object.
TEST(PClassDefaults, ClassWhoseDefaultObjectOwnsHeapMemoryGetsNoDefaultBuffer)
{
    PlinthTest::PrintCapture capture;
    PClassDescriptor* descriptor = AllocatingArray::GetClassDescriptor();
    EXPECT_EQ(descriptor->getDefaultBuffer(), nullptr);
    EXPECT_EQ(descriptor->getDefaultObject(), nullptr);
    EXPECT_TRUE(capture.contains(PRINT_ERROR,
                                 "Class 'TestAllocatingArray' is not given a "
                                 "default buffer"));

    // Loaded objects are refused their defaults, so a load cannot take them.
    Block loaded(descriptor);
    // applyDefaultValues returns false when there is no default image.
    EXPECT_FALSE(descriptor->applyDefaultValues(descriptor->getBaseInBlock(loaded.start()), 1));

    // Objects are built by the constructor, each with storage of its own.
    Block first(descriptor);
    Block second(descriptor);
    // Without an image, construction runs the constructor, so each object allocates its own
    // elements.
    PBase* a = descriptor->constructObject(descriptor->getBaseInBlock(first.start()));
    PBase* b = descriptor->constructObject(descriptor->getBaseInBlock(second.start()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PFromBase<AllocatingArray>(a)->m_values.resize(2);
    PFromBase<AllocatingArray>(b)->m_values.resize(4);
    EXPECT_NE(PFromBase<AllocatingArray>(a)->m_values.getElements(),
              PFromBase<AllocatingArray>(b)->m_values.getElements());
    EXPECT_TRUE(descriptor->destruct(a));
    EXPECT_TRUE(descriptor->destruct(b));

    // A string with an owned text is found inside a nested class value.
    EXPECT_EQ(NamedThing::GetClassDescriptor()->getDefaultBuffer(), nullptr);
    // A borrowed text owns nothing.
    EXPECT_NE(BorrowedName::GetClassDescriptor()->getDefaultBuffer(), nullptr);
}

TEST(PClassDefaults, ConstructObjectCopiesTheDefaultImage)
{
    PClassDescriptor* descriptor = Holder::GetClassDescriptor();
    // Filled with 0xEE so that every byte the copied image sets can be seen to change.
    Block block(descriptor, 0xEE);
    PBase* base = descriptor->constructObject(descriptor->getBaseInBlock(block.start()));
    ASSERT_NE(base, nullptr);
    Holder* holder = PFromBase<Holder>(base);
    EXPECT_EQ(holder->m_flag, 9u);
    EXPECT_EQ(holder->m_values.getCount(), 0u);
    // The array copied from the image is empty and points at no elements, so it shares nothing
    // with the scratch default object.
    EXPECT_EQ(holder->m_values.getElements(), nullptr);
    // Growing the array and then destroying the object releases storage this object allocated for
    // itself.
    holder->m_values.resize(5);
    descriptor->destruct(base);
}

// The elements of an engine or shared array of pointers are pointers: they
// step by a pointer and cross to scripts as the objects they point to.
TEST(PClassDefaults, EngineArraysOfPointersHoldPointers)
{
    PClassDescriptor* descriptor = PointerArrays::GetClassDescriptor();
    // Declared here because this class is not declared anywhere else before its members are looked
    // up.
    descriptor->declare();
    lua_State* state = luaL_newstate();
    // Pushed objects need the "PlinthObject" metatable. settop drops the table that
    // luaL_newmetatable leaves on the stack.
    luaL_newmetatable(state, "PlinthObject");
    lua_settop(state, 0);

    Described first;
    Described second;
    PointerArrays arrays;
    arrays.m_targets.resize(2);
    arrays.m_targets[0] = &first;
    arrays.m_targets[1] = &second;
    arrays.m_single.resize(1);
    arrays.m_single[0] = &second;

    struct Row
    {
        const char* member;
        Described* expected[2];
        uint32_t count;
    };
    const Row rows[] = {
        {"m_targets", {&first, &second}, 2},
        {"m_single", {&second, nullptr}, 1},
    };
    for (const Row& row : rows)
    {
        const PClassDataMemberArray* member = descriptor->findDataMember(row.member)->asArray();
        ASSERT_NE(member, nullptr) << row.member;
        EXPECT_TRUE(member->elementsArePointers()) << row.member;
        // Elements are one pointer apart, not one Described apart.
        EXPECT_EQ(member->getElementStride(), sizeof(void*)) << row.member;
        // Pushes one Lua table holding each element as the object it points to.
        member->putValueToScriptContext(state, PToBase(&arrays));
        ASSERT_EQ(lua_type(state, -1), LUA_TTABLE) << row.member;
        for (uint32_t i = 0; i < row.count; ++i)
        {
            // Lua tables count from 1, so element i is at key i + 1.
            lua_rawgeti(state, -1, int(i + 1));
            const PScripting::PScriptObject* object = PScripting::CheckPlinthObject(state, -1);
            ASSERT_NE(object, nullptr) << row.member << " element " << i;
            EXPECT_EQ(object->m_object, PToBase(row.expected[i])) << row.member << " element " << i;
            // Pops the element and leaves the table for the next one.
            lua_settop(state, -2);
        }
        lua_settop(state, 0);
    }
    lua_close(state);
}
