#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lua5.2/lua.hpp>

#include "ObjectModel/PlinthClassDescriptorDynamic.h"
#include "ObjectModel/PlinthCluster.h"
#include "ObjectModel/PlinthObjectModel.h"
#include "support/PrintCapture.h"

using namespace Plinth;

namespace
{

// A known 12-byte parent with defaults of its own.
struct Twelve : PBase
{
    uint32_t m_a = 1;
    uint32_t m_b = 2;
    uint32_t m_c = 3;

    static PClassDescriptor* GetClassDescriptor()
    {
        return PRegisterClass<Twelve, PClassDescriptorConcrete, PBase>("DynamicTestTwelve");
    }
    static void DeclareMembers()
    {
        PClassDescriptor* descriptor = GetClassDescriptor();
        PTypeRegistry::getInstance().registerType(descriptor);
        static PClassDataMember s_a(descriptor, PGetType<uint32_t>(), "m_a",
                                    PLINTH_OFFSET_OF(Twelve, m_a), 0);
        static PClassDataMember s_b(descriptor, PGetType<uint32_t>(), "m_b",
                                    PLINTH_OFFSET_OF(Twelve, m_b), 0);
        static PClassDataMember s_c(descriptor, PGetType<uint32_t>(), "m_c",
                                    PLINTH_OFFSET_OF(Twelve, m_c), 0);
        descriptor->addToNamespace();
    }
};
static_assert(sizeof(Twelve) == 12);

PClassDescriptor* TwelveClass()
{
    PClassDescriptor* descriptor = Twelve::GetClassDescriptor();
    descriptor->getDefaultBuffer();
    return descriptor;
}

uint32_t ReadWord(const uint8_t* bytes, size_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof(value));
    return value;
}

bool IsLinked(const PClassMember* member)
{
    return static_cast<const PSimpleDoubleListElement<PClassMember>*>(member)->isLinked();
}

// A namespace of its own that frees the classes it still holds.
struct TestNamespace : PNamespace
{
    ~TestNamespace() { deleteDynamicClasses(); }
};

PClassDescriptorDynamic* NewDynamic(PNamespace* space, const char* name, PClassDescriptor* parent)
{
    auto* descriptor = new PClassDescriptorDynamic(space, name, parent);
    descriptor->addToNamespace();
    return descriptor;
}

}  // namespace

TEST(PClassDescriptorDynamic, MembersAreLaidOutAfterTheParentPart)
{
    TestNamespace space;
    PClassDescriptorDynamic* dynamic = NewDynamic(&space, "LaidOut", TwelveClass());
    EXPECT_TRUE(dynamic->isDynamic());
    EXPECT_EQ(dynamic->m_size, 12u);
    EXPECT_EQ(dynamic->m_offsetFromParent, -12);

    PClassDataMemberDynamic* byte = dynamic->createDataMember("m_byte", PGetType<uint8_t>(), 0);
    ASSERT_NE(byte, nullptr);
    EXPECT_EQ(byte->m_offset, 0);
    EXPECT_EQ(dynamic->m_actualSize, 13u);
    EXPECT_EQ(dynamic->m_size, 16u);
    PClassDataMemberDynamic* word = dynamic->createDataMember("m_word", PGetType<uint32_t>(), 0);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->m_offset, 4);
    EXPECT_EQ(dynamic->m_actualSize, 20u);
    EXPECT_EQ(dynamic->m_size, 20u);
    EXPECT_EQ(dynamic->m_currentMemberCount, 2);
    // The name is the record's own copy.
    EXPECT_STREQ(word->m_name, "m_word");
    EXPECT_EQ(word->m_name, word->m_nameAsString.c_str());

    // The default object is the parent's followed by the own members; the
    // masks cover the parent's members and the own ones, not the gap.
    const uint8_t* defaults = dynamic->getDefaultBuffer();
    const uint8_t* validation = dynamic->getValidationBuffer();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(ReadWord(defaults, 0), 1u);
    EXPECT_EQ(ReadWord(defaults, 8), 3u);
    const uint8_t expected[20] = {0, 0, 0, 0,    0,    0,    0, 0, 0, 0,
                                  0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(validation, expected, sizeof(expected)), 0);

    // A member's field lies after the parent part of the object.
    alignas(4) uint8_t object[20] = {};
    auto* base = reinterpret_cast<PBase*>(object + dynamic->m_offsetToBaseInAllocatedBlock);
    EXPECT_EQ(word->getFieldAddress(base), object + 16);

    // Removing the first member relays the second out.
    delete byte;
    EXPECT_EQ(word->m_offset, 0);
    EXPECT_EQ(dynamic->m_size, 16u);
    EXPECT_EQ(dynamic->m_currentMemberCount, 1);
    EXPECT_EQ(dynamic->getValidationBuffer()[12], 0);
    EXPECT_EQ(word->getFieldAddress(base), object + 12);
}

TEST(PClassDescriptorDynamic, MembersOfADynamicClassOverADynamicParentFollowBothParts)
{
    // Each dynamic class's offset spans every part below it, so a chain of
    // dynamic classes must not count its dynamic parents' offsets again.
    TestNamespace space;
    PClassDescriptorDynamic* parent = NewDynamic(&space, "DynamicParent", TwelveClass());
    ASSERT_NE(parent->createDataMember("m_parentWord", PGetType<uint32_t>(), 0), nullptr);
    ASSERT_EQ(parent->m_size, 16u);
    PClassDescriptorDynamic* child = NewDynamic(&space, "DynamicChild", parent);
    PClassDataMemberDynamic* word = child->createDataMember("m_childWord", PGetType<uint32_t>(), 0);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(child->m_size, 20u);
    EXPECT_EQ(child->m_offsetToBase, parent->m_offsetToBase - 4);

    alignas(4) uint8_t object[20] = {};
    auto* base = reinterpret_cast<PBase*>(object + child->m_offsetToBaseInAllocatedBlock);
    EXPECT_EQ(word->getFieldAddress(base), object + 16);
    const auto* parentWord =
        static_cast<const PClassDataMember*>(parent->findDataMember("m_parentWord"));
    ASSERT_NE(parentWord, nullptr);
    EXPECT_EQ(parentWord->getFieldAddress(base), object + 12);
}

TEST(PClassDescriptorDynamic, MembersThatNoClassCouldHoldAreRefused)
{
    TestNamespace space;
    PClassDescriptorDynamic* node = NewDynamic(&space, "Node", TwelveClass());
    PClassDescriptorDynamic* derived = NewDynamic(&space, "DerivedNode", node);
    PClassDescriptorDynamic* holder = NewDynamic(&space, "Holder", TwelveClass());
    PClassDescriptorDynamic* cell = NewDynamic(&space, "Cell", PBase::GetClassDescriptor());
    PClassDescriptorDynamic* box = NewDynamic(&space, "Box", PBase::GetClassDescriptor());
    ASSERT_NE(cell->createDataMember("m_word", PGetType<uint32_t>(), 0), nullptr);

    // Its own class, or one derived from it, by value: the class would
    // contain itself.
    EXPECT_EQ(node->createDataMember("m_self", node, 0), nullptr);
    EXPECT_EQ(node->createDataMember("m_derived", derived, 0), nullptr);
    // By pointer it is only a link: a native pointer, aligned as one.
    PClassDataMemberDynamic* next = node->createDataMember("m_next", node, PMEMBER_FLAG_POINTER);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->isPointer());
    const uint32_t linked = uint32_t((12 + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*));
    EXPECT_EQ(next->m_offset, int32_t(linked - 12));
    EXPECT_EQ(node->m_size, linked + sizeof(void*));

    // A class that holds this one by value cannot be held by it in turn.
    ASSERT_NE(box->createDataMember("m_cell", cell, 0), nullptr);
    EXPECT_EQ(cell->createDataMember("m_box", box, 0), nullptr);

    // A dynamic class over a parent with a size begins its object after the
    // parent part; held by value, that part would lie over the holder's own
    // bytes (and be destroyed twice with them). One over PBase is held.
    EXPECT_EQ(holder->createDataMember("m_node", node, 0), nullptr);
    EXPECT_NE(holder->createDataMember("m_cell", cell, 0), nullptr);

    // Abstract classes, duplicate names (also a parent's) and missing names
    // or types.
    EXPECT_EQ(node->createDataMember("m_class", PClassDescriptor::GetClassDescriptor(), 0),
              nullptr);
    EXPECT_EQ(node->createDataMember("m_next", PGetType<float>(), 0), nullptr);
    EXPECT_EQ(node->createDataMember("m_a", PGetType<float>(), 0), nullptr);
    EXPECT_EQ(node->createDataMember(nullptr, PGetType<float>(), 0), nullptr);
    EXPECT_EQ(node->createDataMember("m_untyped", nullptr, 0), nullptr);
    EXPECT_EQ(node->m_currentMemberCount, 1);
    EXPECT_EQ(node->m_size, linked + sizeof(void*));
}

TEST(PClassDescriptorDynamic, LayoutSourceAnswersForThePlatform)
{
    // A platform whose pointers take 16 bytes.
    struct WidePointers : PClassLayoutInterface
    {
        uint32_t getPointerSize() const override { return 16; }
    };
    const WidePointers layout;
    TestNamespace space;
    PClassDescriptorDynamic* dynamic = NewDynamic(&space, "Wide", TwelveClass());
    PClassDataMemberDynamic* link =
        dynamic->createDataMember("m_link", dynamic, PMEMBER_FLAG_POINTER, &layout);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->m_offset, 4);
    EXPECT_EQ(dynamic->m_actualSize, 32u);
    EXPECT_EQ(dynamic->m_alignment, 16u);

    EXPECT_EQ(PClassLayoutInterface::getInstance()->getPointerSize(), sizeof(void*));
    EXPECT_EQ(PClassLayoutInterface::getInstance()->getClassSize(TwelveClass()), 12u);
    EXPECT_EQ(PClassLayoutInterface::getInstance()->getClassAlignment(TwelveClass()), 4u);
}

TEST(PClassDescriptorDynamic, ObjectsSwapAndCrossTheScriptStack)
{
    TestNamespace space;
    PClassDescriptorDynamic* dynamic = NewDynamic(&space, "Swapped", TwelveClass());
    PClassDataMemberDynamic* value = dynamic->createDataMember("m_value", PGetType<uint16_t>(), 0);
    PClassDataMemberDynamic* name = dynamic->createDataMember("m_text", PGetType<PString>(), 0);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(name, nullptr);
    const uint32_t size = dynamic->m_size;

    // Objects built from the defaults; the object address of a dynamic class
    // is the start of its own part.
    std::vector<uint8_t> first(size);
    std::vector<uint8_t> second(size);
    PBase* firstBase = dynamic->constructObject(dynamic->getBaseInBlock(first.data()));
    PBase* secondBase = dynamic->constructObject(dynamic->getBaseInBlock(second.data()));
    ASSERT_NE(firstBase, nullptr);
    auto* firstObject = reinterpret_cast<uint8_t*>(firstBase) - dynamic->m_offsetToBase;
    EXPECT_EQ(firstObject, first.data() + 12);

    *static_cast<uint16_t*>(value->getFieldAddress(firstBase)) = 0x0102;
    static_cast<PString*>(name->getFieldAddress(firstBase))->set("copied");
    reinterpret_cast<Twelve*>(first.data())->m_b = 0x01000000;
    EXPECT_TRUE(dynamic->endianSwap(firstObject, true));
    EXPECT_EQ(*static_cast<uint16_t*>(value->getFieldAddress(firstBase)), 0x0201);
    EXPECT_EQ(reinterpret_cast<Twelve*>(first.data())->m_b, 1u);

    lua_State* state = luaL_newstate();
    luaL_newmetatable(state, "PlinthObject");
    lua_settop(state, 0);
    dynamic->putPointerToScriptContext(state, &firstObject);
    const PScripting::PScriptObject* object = PScripting::CheckPlinthObject(state, -1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_object, firstBase);
    EXPECT_EQ(object->m_classDescriptor, dynamic);

    // Taking the value copies the parent part and the own members; the text
    // is copied, not shared (the two objects free their own).
    lua_pushvalue(state, -1);
    uint8_t* secondObject = second.data() + 12;
    dynamic->getValueFromScriptContext(state, secondObject);
    EXPECT_EQ(lua_gettop(state), 1);
    EXPECT_EQ(*static_cast<uint16_t*>(value->getFieldAddress(secondBase)), 0x0201);
    EXPECT_EQ(reinterpret_cast<Twelve*>(second.data())->m_b, 1u);
    const PString* copiedText = static_cast<const PString*>(name->getFieldAddress(secondBase));
    EXPECT_STREQ(copiedText->c_str(), "copied");
    EXPECT_NE(copiedText->c_str(),
              static_cast<const PString*>(name->getFieldAddress(firstBase))->c_str());

    uint8_t* taken = nullptr;
    dynamic->getPointerFromScriptContext(state, &taken);
    EXPECT_EQ(taken, firstObject);
    EXPECT_EQ(lua_gettop(state), 0);
    lua_close(state);

    EXPECT_TRUE(dynamic->destruct(firstBase));
    EXPECT_TRUE(dynamic->destruct(secondBase));
}

TEST(PClassDescriptorDynamic, ComponentClassesNameThemselvesInTheirDefaults)
{
    // A stand-in for the engine's component root: the same name and member.
    struct Component : PBase
    {
        void* m_entity = nullptr;
        PClassDescriptor* m_componentType = nullptr;
    };
    alignas(Component) static uint8_t buffers[3][sizeof(Component)];
    PClassDescriptorConcrete<Component> component(nullptr, "PComponent", sizeof(Component),
                                                  alignof(Component), PBase::GetClassDescriptor(),
                                                  0);
    component.setDefaultBuffer(buffers[0]);
    component.setValidationBuffer(buffers[1]);
    component.setWriteMaskBuffer(buffers[2]);
    PClassDataMember type(&component, PClassDescriptor::GetClassDescriptor(), "m_componentType",
                          PLINTH_OFFSET_OF(Component, m_componentType), PMEMBER_FLAG_POINTER);

    TestNamespace space;
    PClassDescriptorDynamic* dynamic = NewDynamic(&space, "DynamicComponent", &component);
    ASSERT_NE(dynamic->createDataMember("m_extra", PGetType<float>(), 0), nullptr);
    const auto* defaults = reinterpret_cast<const Component*>(dynamic->getDefaultBuffer());
    EXPECT_EQ(defaults->m_componentType, dynamic);
    delete dynamic;
}

namespace
{

// Loading: an object is a copy of its class's default object whose described
// members the file then overwrites. These build records the way the reader
// leaves them before the post-load fixes.
alignas(2) const char kLoadedName[] = "LoadedClass";
alignas(2) const char kLoadedMemberName[] = "m_loaded";

// Writes a class record into a slot as the reader leaves it: the default
// object's image with the stored members set. Sizes and counts are stored
// wrong on purpose: the fix must not believe them.
PClassDescriptorDynamic* WriteClassRecord(void* slot, PClassDescriptor* parent, uint8_t* buffers,
                                          uint32_t bufferSize, const char* name)
{
    PClassDescriptor* recordClass = PClassDescriptorDynamic::GetClassDescriptor();
    std::memcpy(slot, recordClass->getDefaultBuffer(), recordClass->m_size);
    auto* record = PFromBase<PClassDescriptorDynamic>(recordClass->getBaseInBlock(slot));
    record->m_parent = parent;
    record->m_size = 4096;
    record->m_actualSize = 4000;
    record->m_offsetToBase = 77;
    record->m_currentMemberCount = 9;
    record->m_nameAsString.setToExternalBuffer(name);
    record->m_defaultBufferStorage.setStorage(buffers, bufferSize | kArrayNotOwned);
    record->m_validationBufferStorage.setStorage(buffers + bufferSize, bufferSize | kArrayNotOwned);
    record->m_writeMaskBufferStorage.setStorage(buffers + 2 * bufferSize,
                                                bufferSize | kArrayNotOwned);
    return record;
}

PClassDataMemberDynamic* WriteMemberRecord(void* slot, PClassDescriptor* owner, PType* type)
{
    PClassDescriptor* recordClass = PClassDataMemberDynamic::GetClassDescriptor();
    std::memcpy(slot, recordClass->getDefaultBuffer(), recordClass->m_size);
    auto* record = PFromBase<PClassDataMemberDynamic>(recordClass->getBaseInBlock(slot));
    record->m_classDescriptor = owner;
    record->m_type = type;
    record->m_flags = 0;
    record->m_offset = 1000;
    record->m_nameAsString.setToExternalBuffer(kLoadedMemberName);
    return record;
}

// A record in storage of its own, destroyed through its class as a cluster
// destroys its objects.
template <class Record>
struct Loaded
{
    explicit Loaded(PClassDescriptor* recordClass)
        : m_class(recordClass), m_slot(new (std::align_val_t(16)) uint8_t[recordClass->m_size])
    {
    }
    ~Loaded()
    {
        m_class->destruct(m_class->getBaseInBlock(m_slot));
        ::operator delete[](m_slot, std::align_val_t(16));
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    PClassDescriptor* m_class;
    uint8_t* m_slot;
    Record* m_record = nullptr;
};

struct LoadedClass : Loaded<PClassDescriptorDynamic>
{
    LoadedClass(PClassDescriptor* parent, uint32_t bufferSize, const char* name = kLoadedName)
        : Loaded(PClassDescriptorDynamic::GetClassDescriptor()), m_buffers(3 * bufferSize)
    {
        m_record = WriteClassRecord(m_slot, parent, m_buffers.data(), bufferSize, name);
    }
    std::vector<uint8_t> m_buffers;
};

struct LoadedMember : Loaded<PClassDataMemberDynamic>
{
    LoadedMember(PClassDescriptor* owner, PType* type)
        : Loaded(PClassDataMemberDynamic::GetClassDescriptor())
    {
        m_record = WriteMemberRecord(m_slot, owner, type);
    }
};

// A dynamic class whose destruction the test can see.
struct WatchedDynamic : PClassDescriptorDynamic
{
    WatchedDynamic(PNamespace* space, const char* name, PClassDescriptor* parent, bool* destroyed)
        : PClassDescriptorDynamic(space, name, parent), m_destroyed(destroyed)
    {
    }
    ~WatchedDynamic() override { *m_destroyed = true; }
    bool* m_destroyed;
};

}  // namespace

TEST(PClassDescriptorDynamic, LoadedClassIsRebuiltFromItsParentAndMembers)
{
    TestNamespace space;
    LoadedClass loaded(TwelveClass(), 24);
    PClassDescriptorDynamic* record = loaded.m_record;
    ASSERT_EQ(record->fixAfterLoading(&space, nullptr), PE_NO_ERROR);
    EXPECT_STREQ(record->m_name, "LoadedClass");
    EXPECT_EQ(space.findClass("LoadedClass"), record);
    EXPECT_EQ(record->m_namespace, &space);
    EXPECT_EQ(record->m_size, 12u);
    EXPECT_EQ(record->m_actualSize, 12u);
    EXPECT_EQ(record->m_offsetToBase, TwelveClass()->m_offsetToBase - 12);
    EXPECT_EQ(record->m_currentMemberCount, 0);
    EXPECT_EQ(record->m_defaultBuffer, loaded.m_buffers.data());
    EXPECT_EQ(ReadWord(record->getDefaultBuffer(), 4), 2u);
    EXPECT_NE(record->m_classIndex,
              PFromBase<PClassDescriptorDynamic>(
                  reinterpret_cast<PBase*>(const_cast<uint8_t*>(
                      PClassDescriptorDynamic::GetClassDescriptor()->getDefaultBuffer())))
                  ->m_classIndex);

    // Its member record joins it and is laid out anew.
    LoadedMember member(record, PGetType<uint32_t>());
    EXPECT_EQ(member.m_record->fixAfterLoading(), PE_NO_ERROR);
    EXPECT_STREQ(member.m_record->m_name, "m_loaded");
    EXPECT_EQ(record->findDataMember("m_loaded"), member.m_record);
    EXPECT_EQ(member.m_record->m_offset, 0);
    EXPECT_EQ(record->m_size, 16u);
    EXPECT_EQ(record->m_currentMemberCount, 1);
    EXPECT_EQ(record->getValidationBuffer()[12], 0);

    // A member record that would hold its own class by value is refused.
    PlinthTest::PrintCapture capture;
    LoadedMember self(record, record);
    EXPECT_EQ(self.m_record->fixAfterLoading(), PE_CORRUPT_DATA);
    EXPECT_FALSE(IsLinked(self.m_record));
    EXPECT_EQ(record->m_size, 16u);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "cannot be held by value"));
}

TEST(PClassDescriptorDynamic, LoadedClassesThatCannotStandAreRefused)
{
    TestNamespace space;
    PlinthTest::PrintCapture capture;

    // Buffers smaller than the class would be written past their end.
    LoadedClass small(TwelveClass(), 8);
    EXPECT_EQ(small.m_record->fixAfterLoading(&space, nullptr), PE_CORRUPT_DATA);
    EXPECT_EQ(small.m_record->m_defaultBuffer, nullptr);
    EXPECT_EQ(space.findClass("LoadedClass"), nullptr);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("Dynamic class 'LoadedClass' was loaded with a buffer of 8 bytes, "
                        "smaller than the class (12 bytes)"),
              std::string::npos)
        << PError::GetLastError();

    // A parent name that the registry resolved to a type that is no class.
    LoadedClass scalarParent(reinterpret_cast<PClassDescriptor*>(PGetType<float>()), 16);
    EXPECT_EQ(scalarParent.m_record->fixAfterLoading(&space, nullptr), PE_CORRUPT_DATA);
    EXPECT_EQ(scalarParent.m_record->m_parent, nullptr);

    LoadedClass unnamed(TwelveClass(), 16, nullptr);
    EXPECT_EQ(unnamed.m_record->fixAfterLoading(&space, nullptr), PE_CORRUPT_DATA);
    EXPECT_TRUE(space.m_classes.isEmpty());
}

TEST(PClassDescriptorDynamic, LoadedClassReplacesAnUnusedDynamicClassAndKeepsItsDefaults)
{
    TestNamespace space;
    bool destroyed = false;
    auto* old = new WatchedDynamic(&space, "LoadedClass", TwelveClass(), &destroyed);
    old->addToNamespace();
    // The old class's defaults for the parent's members differ from the
    // parent's own.
    uint8_t image[12];
    std::memcpy(image, TwelveClass()->getDefaultBuffer(), sizeof(image));
    const uint32_t changed = 99;
    std::memcpy(image + 4, &changed, sizeof(changed));
    old->mergeDefaultValues(image, sizeof(image));
    ASSERT_EQ(ReadWord(old->getDefaultBuffer(), 4), 99u);

    LoadedClass loaded(TwelveClass(), 12);
    ASSERT_EQ(loaded.m_record->fixAfterLoading(&space, nullptr), PE_NO_ERROR);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(space.findClass("LoadedClass"), loaded.m_record);
    EXPECT_EQ(ReadWord(loaded.m_record->getDefaultBuffer(), 4), 99u);
    EXPECT_EQ(ReadWord(loaded.m_record->getDefaultBuffer(), 8), 3u);
}

TEST(PClassDescriptorDynamic, LoadedClassDoesNotReplaceAClassInUse)
{
    TestNamespace space;
    PlinthTest::PrintCapture capture;

    // A static class is never deleted.
    PClassDescriptorConcrete<Twelve> fixed(&space, "LoadedClass", sizeof(Twelve), 4,
                                           PBase::GetClassDescriptor(), 0);
    fixed.addToNamespace();
    {
        LoadedClass loaded(TwelveClass(), 12);
        EXPECT_EQ(loaded.m_record->fixAfterLoading(&space, nullptr), PE_ALREADY_EXISTS);
        EXPECT_EQ(space.findClass("LoadedClass"), &fixed);
        EXPECT_EQ(loaded.m_record->m_namespace, nullptr);
        EXPECT_NE(std::string(PError::GetLastError())
                      .find("A class named \"LoadedClass\" already exists and is still in use"),
                  std::string::npos);
    }
    fixed.removeFromNamespace();

    // A dynamic class with live objects, or one that another class derives
    // from, stays.
    bool destroyed = false;
    auto* used = new WatchedDynamic(&space, "LoadedClass", TwelveClass(), &destroyed);
    used->addToNamespace();
    static const PClassDescriptor* s_live = nullptr;
    s_live = used;
    const PLiveInstanceQuery hasLiveInstances = [](PNamespace*, const PClassDescriptor* descriptor)
    { return descriptor == s_live; };
    {
        LoadedClass loaded(TwelveClass(), 12);
        EXPECT_EQ(loaded.m_record->fixAfterLoading(&space, hasLiveInstances), PE_ALREADY_EXISTS);
        EXPECT_FALSE(destroyed);
    }
    s_live = nullptr;
    PClassDescriptorDynamic* child = NewDynamic(&space, "ChildOfUsed", used);
    {
        LoadedClass loaded(TwelveClass(), 12);
        EXPECT_EQ(loaded.m_record->fixAfterLoading(&space, hasLiveInstances), PE_ALREADY_EXISTS);
        EXPECT_FALSE(destroyed);
    }
    delete child;
    // Nothing uses it any more.
    {
        LoadedClass loaded(TwelveClass(), 12);
        EXPECT_EQ(loaded.m_record->fixAfterLoading(&space, hasLiveInstances), PE_NO_ERROR);
        EXPECT_TRUE(destroyed);

        // A second record of the same name finds the first, which lives in the
        // cluster's storage and is not deleted.
        LoadedClass twin(TwelveClass(), 12);
        EXPECT_EQ(twin.m_record->fixAfterLoading(&space, nullptr), PE_ALREADY_EXISTS);
        EXPECT_EQ(space.findClass("LoadedClass"), loaded.m_record);
    }
    EXPECT_TRUE(space.m_classes.isEmpty());
}

TEST(PClassDescriptorDynamic, ClusterHooksFixEveryLoadedRecord)
{
    PlinthTest::PrintCapture capture;
    PClassDescriptor* classClass = PClassDescriptorDynamic::GetClassDescriptor();
    PClassDescriptor* memberClass = PClassDataMemberDynamic::GetClassDescriptor();
    std::vector<uint8_t> buffers(4 * 3 * 16);
    alignas(2) static const char kBroken[] = "BrokenClass";
    alignas(2) static const char kLive[] = "LiveClass";
    PCluster cluster;

    // A class of the cluster with a live object cannot be replaced.
    PClassDescriptorDynamic* live = NewDynamic(&cluster, "LiveClass", TwelveClass());
    ASSERT_NE(cluster.allocateInstanceList(1, live, 0), nullptr);

    // Records as the reader leaves them, one per slot.
    PInstanceList* classes = cluster.allocateInstanceList(4, classClass, 0);
    ASSERT_NE(classes, nullptr);
    WriteClassRecord(classes->getSlot(0), TwelveClass(), &buffers[0], 4, kBroken);
    WriteClassRecord(classes->getSlot(1), TwelveClass(), &buffers[48], 16, kLoadedName);
    PClassDescriptorDynamic* loaded = PFromBase<PClassDescriptorDynamic>(classes->getObject(1));
    WriteClassRecord(classes->getSlot(2), TwelveClass(), &buffers[96], 16, kLive);
    WriteClassRecord(classes->getSlot(3), TwelveClass(), &buffers[144], 16, kLoadedName);
    // A freed slot is skipped: its record is destroyed unfixed, safely.
    ASSERT_EQ(classes->freeObject(classes->getObject(3)), PE_NO_ERROR);
    PInstanceList* members = cluster.allocateInstanceList(1, memberClass, 0);
    ASSERT_NE(members, nullptr);
    PClassDataMemberDynamic* member =
        WriteMemberRecord(members->getSlot(0), loaded, PGetType<float>());

    // The first error is the result; every other record is fixed all the
    // same.
    EXPECT_EQ(classClass->FixInstancesAfterLoading(classes), PE_CORRUPT_DATA);
    EXPECT_EQ(cluster.findClass("LoadedClass"), loaded);
    EXPECT_EQ(cluster.findClass("LiveClass"), live);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("A class named \"LiveClass\" already exists and is still in use"),
              std::string::npos);
    EXPECT_EQ(memberClass->FixInstancesAfterLoading(members), PE_NO_ERROR);
    EXPECT_EQ(loaded->findDataMember("m_loaded"), member);
    EXPECT_EQ(loaded->m_size, 16u);

    // Without its objects the class can go.
    cluster.deleteInstancesOfType(live);
    PClassDescriptorDynamic* replacement =
        PFromBase<PClassDescriptorDynamic>(classes->getObject(2));
    EXPECT_EQ(replacement->fixAfterLoading(&cluster, PInternal::ClusterHasLiveInstances),
              PE_NO_ERROR);
    EXPECT_EQ(cluster.findClass("LiveClass"), replacement);
}

TEST(PClassDescriptorDynamic, UnfixedRecordsAreDestroyedSafely)
{
    // A load that ends before the fixes leaves records holding the default
    // object's links.
    LoadedClass loadedClass(TwelveClass(), 16);
    LoadedMember loadedMember(loadedClass.m_record, PGetType<float>());
}

TEST(PClassDescriptorDynamic, DescriptorsOfTheDynamicClasses)
{
    RegisterObjectModelClasses();
    RegisterDynamicClassDescriptors();
    PClassDescriptor* classClass = PClassDescriptorDynamic::GetClassDescriptor();
    PClassDescriptor* memberClass = PClassDataMemberDynamic::GetClassDescriptor();
    // In start-up order: the parents' members first.
    PClassMember::DeclareMembers();
    memberClass->declare();
    classClass->declare();
    EXPECT_STREQ(classClass->m_name, "PClassDescriptorDynamic");
    EXPECT_EQ(classClass->m_parent, PClassDescriptor::GetClassDescriptor());
    EXPECT_NE(classClass->m_descriptorFlags & PCLASS_FLAG_NO_DEFAULT_CONSTRUCTOR, 0u);
    EXPECT_EQ(PTypeRegistry::getInstance().find("PClassDescriptorDynamic"), classClass);
    EXPECT_STREQ(memberClass->m_name, "PClassDataMemberDynamic");
    EXPECT_EQ(memberClass->m_parent, PClassMember::GetClassDescriptor());

    // The described members sit where the fields are.
    struct Expected
    {
        const char* m_name;
        int32_t m_offset;
    };
    const Expected classMembers[] = {
        {"m_size", PLINTH_OFFSET_OF(PClassDescriptorDynamic, m_size)},
        {"m_parent", PLINTH_OFFSET_OF(PClassDescriptorDynamic, m_parent)},
        {"m_offsetFromParent", PLINTH_OFFSET_OF(PClassDescriptorDynamic, m_offsetFromParent)},
        {"m_currentMemberCount", PLINTH_OFFSET_OF(PClassDescriptorDynamic, m_currentMemberCount)},
        {"m_actualSize", PLINTH_OFFSET_OF(PClassDescriptorDynamic, m_actualSize)},
        {"m_writeMaskBufferStorage",
         PLINTH_OFFSET_OF(PClassDescriptorDynamic, m_writeMaskBufferStorage)},
        {"m_nameAsString", PLINTH_OFFSET_OF(PClassDescriptorDynamic, m_nameAsString)},
    };
    for (const Expected& expected : classMembers)
    {
        const PClassDataMember* member = classClass->findDataMember(expected.m_name);
        ASSERT_NE(member, nullptr) << expected.m_name;
        EXPECT_EQ(member->m_offset, expected.m_offset) << expected.m_name;
    }
    EXPECT_TRUE(classClass->findDataMember("m_parent")->isPointer());
    EXPECT_EQ(memberClass->findDataMember("m_type")->m_type, GetTypeType());
    EXPECT_NE(memberClass->findDataMember("m_flags"), nullptr);

    // The default objects: a nameless class derived from PBase, and a member
    // with the special name owned by it, which the class ignored.
    const auto* defaultClass = static_cast<const PClassDescriptorDynamic*>(
        static_cast<const PBase*>(classClass->getDefaultObject()));
    EXPECT_EQ(defaultClass->m_name, nullptr);
    EXPECT_EQ(defaultClass->m_parent, PBase::GetClassDescriptor());
    EXPECT_TRUE(defaultClass->isDynamic());
    const auto* defaultMember = static_cast<const PClassDataMemberDynamic*>(
        static_cast<const PBase*>(memberClass->getDefaultObject()));
    EXPECT_EQ(defaultMember->m_name, PClassDataMemberDynamic::kDefaultInstanceName);
    EXPECT_EQ(defaultMember->m_classDescriptor, defaultClass);
    EXPECT_EQ(defaultMember->m_type, PBase::GetClassDescriptor());
    EXPECT_EQ(defaultClass->m_currentMemberCount, 0);
}
