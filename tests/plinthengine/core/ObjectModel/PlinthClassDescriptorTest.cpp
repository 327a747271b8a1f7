/*
 * Tests of the class descriptor: members are checked against the class size and against names
 * already taken, annotations join a single member, and isTypeOf walks parents. Layout tests cover
 * a base part that sits away from the object start, the validation and write masks, and endian
 * swapping. Further tests cover teardown, declaring twice, the descriptor of descriptors, and
 * passing object pointers through a Lua stack. LocalDescriptor builds standalone descriptors for
 * the checks on one class; the other tests use the shared test classes. Refusals are read back
 * through PError::GetLastError and the printed lines caught by PrintCapture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <lua5.2/lua.hpp>

#include "ObjectModelTestClasses.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace ObjectModelTest;

namespace
{

// Plain only gives LocalDescriptor a concrete type; the tests pass their own class sizes rather
// than sizeof(Plain).
struct Plain : PBase
{
    uint32_t m_a = 0;
    uint32_t m_b = 0;
};

// A descriptor outside any namespace, for tests of one descriptor alone.
struct LocalDescriptor : PClassDescriptorConcrete<Plain>
{
    // Size and parent come from the caller, while alignment is fixed at 4 and flags at 0, so a
    // test can declare any size it needs to probe the range checks.
    LocalDescriptor(const char* name, uint32_t size, PClassDescriptor* parent)
        : PClassDescriptorConcrete<Plain>(nullptr, name, size, 4, parent, 0)
    {
    }
};

// Every member built below takes this type, so each spans four bytes unless a pointer flag or an
// element count widens it.
PType* UInt32()
{
    return PGetType<uint32_t>();
}

}  // namespace

TEST(PClassDescriptor, MemberEndingAtTheClassSizeIsAcceptedOneByteMoreIsRefused)
{
    LocalDescriptor descriptor("Small", 8, PBase::GetClassDescriptor());
    PlinthTest::PrintCapture capture;
    // Offset 4 plus four bytes ends exactly at 8, the class size, so the member is linked and
    // nothing is printed.
    PClassDataMember atEnd(&descriptor, UInt32(), "m_atEnd", 4, 0);
    EXPECT_EQ(descriptor.findDataMember("m_atEnd"), &atEnd);
    EXPECT_TRUE(capture.lines().empty());

    // Offset 5 gives the range 5 to 9, one byte past the class size of 8: the member stays
    // unlinked, lookup fails and the error text quotes that range.
    PClassDataMember past(&descriptor, UInt32(), "m_past", 5, 0);
    EXPECT_FALSE(static_cast<PSimpleDoubleListElement<PClassMember>&>(past).isLinked());
    EXPECT_EQ(descriptor.findDataMember("m_past"), nullptr);
    EXPECT_STREQ(
        PError::GetLastError(),
        "ObjectModel\\PlinthClassDescriptor(1065): Plinth::PClassDescriptor::addDataMember: "
        "PClassDescriptor::addMember: Not adding data member \"m_past\" to class \"Small\" "
        "since its range (5 to 9) exceeds the size (8 bytes) of the class");
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "range (5 to 9)"));

    // A pointer occupies a native pointer; a fixed array all its elements.
    LocalDescriptor wide("Wide", 16, PBase::GetClassDescriptor());
    // Flagged as a pointer, the member at offset 8 spans one native pointer, which this test
    // expects to fit in 16 bytes.
    PClassDataMember pointer(&wide, UInt32(), "m_pointer", 8, PMEMBER_FLAG_POINTER);
    EXPECT_NE(wide.findDataMember("m_pointer"), nullptr);
    // Four elements of four bytes from offset 4 end at 20, past 16, so the whole array is refused
    // even though its first element would fit.
    PClassDataMemberArrayFixedSize array(&wide, UInt32(), "m_array", 4, 0, 4);
    EXPECT_EQ(wide.findDataMember("m_array"), nullptr);
    EXPECT_NE(std::string(PError::GetLastError()).find("range (4 to 20)"), std::string::npos);
}

TEST(PClassDescriptor, DuplicateNamesOfMembersAndMethods)
{
    LocalDescriptor parent("Parent", 8, PBase::GetClassDescriptor());
    LocalDescriptor child("Child", 8, &parent);
    PlinthTest::PrintCapture capture;

    PClassDataMember parentValue(&parent, UInt32(), "m_value", 0, 0);
    PClassCallableMember parentRun(&parent, "run", 0, PMEMBER_LIST_METHODS);
    EXPECT_EQ(parent.findMethod("run"), &parentRun);

    // A data member may not take a name of an ancestor's data member.
    PClassDataMember childValue(&child, UInt32(), "m_value", 4, 0);
    // The child's m_value is refused, so a lookup through the child still reaches the parent's
    // member at offset 0.
    EXPECT_EQ(child.findDataMember("m_value"), &parentValue);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("include\\ObjectModel/PlinthClassDescriptor(364): "
                        "Plinth::PClassDescriptor::addMemberToList: PClassDescriptor::"
                        "addMemberToList: Not adding object with duplicate name \"m_value\" "
                        "from the array for class \"Child\""),
              std::string::npos)
        << PError::GetLastError();

    // A method may repeat a parent's method, not one of its own class.
    PClassCallableMember childRun(&child, "run", 0);
    // Shadowing a parent's method is accepted.
    EXPECT_EQ(child.addMemberToList(&childRun, PMEMBER_LIST_METHODS), PE_NO_ERROR);
    PClassCallableMember secondRun(&child, "run", 0);
    // A second method of the same name in the same class returns PE_ALREADY_EXISTS.
    EXPECT_EQ(child.addMemberToList(&secondRun, PMEMBER_LIST_METHODS), PE_ALREADY_EXISTS);
    PClassCallableMember function(&child, "run", 0);
    // The functions list is checked apart from the methods list, so the same name is accepted
    // there.
    EXPECT_EQ(child.addMemberToList(&function, PMEMBER_LIST_FUNCTIONS), PE_NO_ERROR);

    PClassCallableMember unnamed(&child, nullptr, 0);
    // A member without a name is refused with PE_NOT_INITIALIZED before any duplicate check.
    EXPECT_EQ(child.addMemberToList(&unnamed, PMEMBER_LIST_METHODS), PE_NOT_INITIALIZED);
    EXPECT_NE(std::string(PError::GetLastError())
                  .find("(358): Plinth::PClassDescriptor::addMemberToList: PClassDescriptor::"
                        "addMemberToList: Not adding unnamed object to class \"Child\""),
              std::string::npos);
}

// An annotation joins one member only; the report names where it was made,
// not the context of an earlier report.
TEST(PClassDescriptor, AnnotationAddedTwiceIsReported)
{
    LocalDescriptor descriptor("Annotated", 8, PBase::GetClassDescriptor());
    PClassDataMember first(&descriptor, UInt32(), "m_first", 0, 0);
    PClassDataMember second(&descriptor, UInt32(), "m_second", 4, 0);
    PClassDataMember outside(&descriptor, UInt32(), "m_outside", 8, 0);  // an earlier report
    PAnnotationWithValue<uint32_t> mask(GetWriteMaskAnnotationKind(), 0xFFu);
    // Only this first attach succeeds; the same annotation object is then refused on this member
    // and on every other one.
    EXPECT_TRUE(first.addAnnotation(&mask));
    PlinthTest::PrintCapture capture;
    EXPECT_FALSE(first.addAnnotation(&mask));
    EXPECT_FALSE(second.addAnnotation(&mask));
    EXPECT_EQ(first.findAnnotation(GetWriteMaskAnnotationKind()), &mask);
    // The refused attach leaves the second member without the annotation.
    EXPECT_EQ(second.findAnnotation(GetWriteMaskAnnotationKind()), nullptr);
    const std::string report = PError::GetLastError();
    EXPECT_NE(report.find("Plinth::PClassDataMember::addAnnotation: Annotation already added "
                          "for 'm_second'"),
              std::string::npos)
        << report;
    // The last error must come from the annotation refusal, not from the earlier refusal of
    // m_outside, whose text named addDataMember.
    EXPECT_EQ(report.find("addDataMember"), std::string::npos) << report;
}

TEST(PClassDescriptor, IsTypeOfWalksTheParentChain)
{
    PClassDescriptor* base = PBase::GetClassDescriptor();
    PClassDescriptor* described = Described::GetClassDescriptor();
    PClassDescriptor* widget = Widget::GetClassDescriptor();
    // A class counts as its own type and as each of its ancestors, never as a descendant, and
    // never as a null descriptor.
    EXPECT_TRUE(widget->isTypeOf(widget));
    EXPECT_TRUE(widget->isTypeOf(described));
    EXPECT_TRUE(widget->isTypeOf(base));
    EXPECT_FALSE(described->isTypeOf(widget));
    EXPECT_FALSE(base->isTypeOf(described));
    EXPECT_TRUE(base->isTypeOf(base));
    EXPECT_FALSE(widget->isTypeOf(nullptr));
}

TEST(PClassDescriptor, BasePartAwayFromTheObjectStart)
{
    PClassDescriptor* descriptor = Widget::GetClassDescriptor();
    descriptor->getDefaultBuffer();
    Widget widget;
    PBase* base = PToBase(&widget);
    const int32_t basePosition =
        int32_t(reinterpret_cast<uint8_t*>(base) - reinterpret_cast<uint8_t*>(&widget));
    // Widget's base part sits after some leading bytes, so all three offset fields must equal that
    // gap, and getBlockStart must step back by it to reach the Widget.
    ASSERT_GT(basePosition, 0);
    EXPECT_EQ(descriptor->m_offsetFromParent, basePosition);
    EXPECT_EQ(descriptor->m_offsetToBase, basePosition);
    EXPECT_EQ(descriptor->m_offsetToBaseInAllocatedBlock, basePosition);
    EXPECT_EQ(descriptor->getBlockStart(base), reinterpret_cast<uint8_t*>(&widget));

    EXPECT_EQ(descriptor->findDataMember("m_small")->getFieldAddress(base), &widget.m_small);
    // An inherited member is found through the parent with the same base.
    EXPECT_EQ(descriptor->findDataMember("m_parentValue")->getFieldAddress(base),
              &widget.m_parentValue);
    // The default object is the base part inside the default buffer, not the start of that buffer.
    EXPECT_EQ(descriptor->getDefaultObject(), descriptor->getDefaultBuffer() + basePosition);

    // The masks sit where the members are: the virtual-table pointer and the
    // unreflected base's data are not covered.
    const uint8_t* validation = descriptor->getValidationBuffer();
    const uint8_t* mask = descriptor->getWriteMaskBuffer();
    const size_t small = size_t(PLINTH_OFFSET_OF(Widget, m_small));
    // Byte 0 lies outside every reflected member and is marked 0xFF in the validation buffer,
    // while bytes that belong to members read 0.
    EXPECT_EQ(validation[0], 0xFF);
    EXPECT_EQ(validation[small], 0);
    EXPECT_EQ(mask[small], 0xFF);
    const size_t parentValue = size_t(basePosition);
    EXPECT_EQ(validation[parentValue], 0);
    // The inherited member starts at the base position, and the write mask covers all four of its
    // bytes, up to +3.
    EXPECT_EQ(mask[parentValue + 3], 0xFF);
    const size_t pointer = size_t(PLINTH_OFFSET_OF(Widget, m_pointer));
    EXPECT_EQ(validation[pointer], 0);
    EXPECT_EQ(mask[pointer], 0);
}

TEST(PClassDescriptor, EndianSwapSkipsPointersInEitherOrder)
{
    PClassDescriptor* descriptor = Widget::GetClassDescriptor();
    descriptor->getDefaultBuffer();
    Widget forward;
    forward.m_small = 0x0102;
    forward.m_parentValue = 0x01020304;
    forward.m_pointer = &forward;
    forward.m_floats[2] = 1.0f;
    Widget backward;
    backward.m_small = 0x0102;
    backward.m_parentValue = 0x01020304;
    backward.m_pointer = &forward;
    backward.m_floats[2] = 1.0f;

    EXPECT_TRUE(descriptor->endianSwap(static_cast<Widget*>(&forward), true));
    EXPECT_TRUE(descriptor->endianSwap(static_cast<Widget*>(&backward), false));
    EXPECT_EQ(forward.m_small, 0x0201);
    EXPECT_EQ(forward.m_parentValue, 0x04030201u);
    // The pointer member is not swapped and still holds its own address.
    EXPECT_EQ(forward.m_pointer, &forward);
    uint32_t bits = 0;
    std::memcpy(&bits, &forward.m_floats[2], 4);
    // 1.0f is 0x3F800000, so after its bytes are reversed a native read gives 0x0000803F.
    EXPECT_EQ(bits, 0x0000803Fu);
    // m_interfaceData keeps its value of 5, because the swap does not touch it.
    EXPECT_EQ(forward.m_interfaceData, 5);
    // Swapping in either direction must produce identical bytes from m_small up to one pointer
    // short of the object's end.
    EXPECT_EQ(
        std::memcmp(&forward.m_small, &backward.m_small,
                    sizeof(Widget) - size_t(PLINTH_OFFSET_OF(Widget, m_small)) - sizeof(void*)),
        0);
    EXPECT_EQ(forward.m_parentValue, backward.m_parentValue);
}

TEST(PClassDescriptor, DestroyedDescriptorLeavesItsMembersUnlinked)
{
    auto* descriptor = new LocalDescriptor("Doomed", 8, PBase::GetClassDescriptor());
    auto* member = new PClassDataMember(descriptor, UInt32(), "m_a", 0, 0);
    auto* owned = new PClassCallableMember(descriptor, "owned", PMEMBER_FLAG_OWNED_NAME,
                                           PMEMBER_LIST_METHODS);
    ASSERT_EQ(descriptor->findMethod("owned"), owned);
    // An owned name is copied, so the stored pointer differs from the literal it was built from.
    EXPECT_NE(owned->m_name, static_cast<const char*>("owned"));
    // The owned method entry goes with its class; the member outlives it.
    delete descriptor;
    // Deleting the descriptor unlinks its remaining members, so deleting the member afterwards
    // does not touch freed list nodes.
    EXPECT_FALSE(static_cast<PSimpleDoubleListElement<PClassMember>*>(member)->isLinked());
    delete member;
}

TEST(PClassDescriptor, DeclaringTwiceKeepsOneOfEverything)
{
    PClassDescriptor* descriptor = Virtual::GetClassDescriptor();
    // Declaring again, members included, must still leave a single registry entry, namespace entry
    // and data member.
    descriptor->declare();
    descriptor->DeclareMembers();
    EXPECT_TRUE(descriptor->isDeclared());
    EXPECT_EQ(PTypeRegistry::getInstance().find("TestVirtual"), descriptor);
    EXPECT_EQ(PNamespace::GetGlobalNamespace()->findClass("TestVirtual"), descriptor);
    int members = 0;
    for (auto* e = descriptor->m_dataMembers.first(); e != descriptor->m_dataMembers.end();
         e = e->next())
    {
        ++members;
    }
    EXPECT_EQ(members, 1);
    int entries = 0;
    PNamespace* global = PNamespace::GetGlobalNamespace();
    for (auto* e = global->m_classes.first(); e != global->m_classes.end(); e = e->next())
    {
        entries += e->get() == descriptor ? 1 : 0;
    }
    EXPECT_EQ(entries, 1);
}

TEST(PClassDescriptor, DescriptorOfDescriptors)
{
    PClassDescriptor* descriptor = PClassDescriptor::GetClassDescriptor();
    descriptor->declare();
    EXPECT_STREQ(descriptor->m_name, "PClassDescriptor");
    EXPECT_TRUE(descriptor->isAbstract());
    EXPECT_EQ(descriptor->m_alignment, 16u);
    EXPECT_EQ(descriptor->m_parent, PBase::GetClassDescriptor());
    EXPECT_NE(descriptor->findMethod("isTypeOf"), nullptr);
    // m_offsetFromParent equals the gap between a descriptor's start and its own PBase part.
    const int32_t basePosition = int32_t(reinterpret_cast<uint8_t*>(PToBase(descriptor)) -
                                         reinterpret_cast<uint8_t*>(descriptor));
    EXPECT_EQ(descriptor->m_offsetFromParent, basePosition);

    // A pointer to a class is stored by its name; a dynamic class cannot be.
    const char* name = nullptr;
    uint32_t byteCount = 0;
    EXPECT_EQ(descriptor->m_writeNameCallback(Widget::GetClassDescriptor(), &name, &byteCount),
              PE_NO_ERROR);
    EXPECT_STREQ(name, "TestWidget");
    // "TestWidget" has 10 characters, and the byte count of 11 includes the terminating zero.
    EXPECT_EQ(byteCount, 11u);
    LocalDescriptor dynamic("Dynamic", 8, PBase::GetClassDescriptor());
    dynamic.m_descriptorFlags |= PCLASS_FLAG_DYNAMIC;
    // A dynamic class cannot be written by name; the callback of the type type reports
    // PE_ALREADY_EXISTS for the same descriptor.
    EXPECT_EQ(descriptor->m_writeNameCallback(&dynamic, &name, &byteCount), PE_WRONG_TYPE);
    EXPECT_EQ(GetTypeType()->m_writeNameCallback(&dynamic, &name, &byteCount), PE_ALREADY_EXISTS);
}

namespace
{

// Called from Lua with one object argument; when that object is of the wrong class, the read
// raises a Lua error instead of returning, so the boolean is never pushed.
int TakeWidgetPointer(lua_State* state)
{
    Widget* widget = nullptr;
    Widget::GetClassDescriptor()->getPointerFromScriptContext(state, &widget);
    lua_pushboolean(state, widget != nullptr);
    return 1;
}

}  // namespace

TEST(PClassDescriptor, ObjectPointersCrossTheScriptStack)
{
    lua_State* state = luaL_newstate();
    // The PlinthObject metatable is registered first, and settop drops the table that
    // luaL_newmetatable leaves on the stack.
    luaL_newmetatable(state, "PlinthObject");
    lua_settop(state, 0);
    Widget widget;
    Widget* source = &widget;
    PClassDescriptor* descriptor = Widget::GetClassDescriptor();
    descriptor->getDefaultBuffer();

    // The pushed script object refers to the Widget's base part, not to the Widget's start.
    descriptor->putPointerToScriptContext(state, &source);
    const PScripting::PScriptObject* object = PScripting::CheckPlinthObject(state, -1);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->m_object, PToBase(&widget));
    Widget* taken = nullptr;
    // Reading the pointer back pops the object, which leaves the stack empty.
    descriptor->getPointerFromScriptContext(state, &taken);
    EXPECT_EQ(taken, &widget);
    EXPECT_EQ(lua_gettop(state), 0);

    // A Described is not a Widget: the script error names both classes.
    Described described;
    Described* describedPointer = &described;
    Described::GetClassDescriptor()->putPointerToScriptContext(state, &describedPointer);
    lua_pushcfunction(state, TakeWidgetPointer);
    // The Described object moves below the function, so pcall calls TakeWidgetPointer with it as
    // its single argument.
    lua_insert(state, -2);
    EXPECT_NE(lua_pcall(state, 1, 1, 0), 0);
    EXPECT_NE(std::string(lua_tostring(state, -1))
                  .find("Object pointer obtained from script was of type \"TestDescribed\" when "
                        "an object of type \"TestWidget\" was required."),
              std::string::npos);
    lua_settop(state, 0);

    Widget* null = nullptr;
    // A null pointer is pushed as nil, and reading nil back sets the output to null even when it
    // held a value before.
    descriptor->putPointerToScriptContext(state, &null);
    EXPECT_EQ(lua_type(state, -1), LUA_TNIL);
    taken = &widget;
    descriptor->getPointerFromScriptContext(state, &taken);
    EXPECT_EQ(taken, nullptr);
    lua_close(state);
}
