/*
 * Tests the registries of input names: keys, pad buttons, axes, mouse buttons and input types.
 * RegisterInputSemantics fills each kind into its own list, which is walked with GetFirstObject
 * and GetNextObject and searched by FindObject. The tests check counts, list order and ids,
 * exact-name look-up, and the refusal of unnamed and duplicate values together with the error
 * texts they report. They also check each kind's descriptor, which enumerates, writes and resolves
 * names. A child process checks that at exit every value leaves its list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "PlinthError.h"
#include "framework/PlinthInputSemantics.h"
#include "support/ChildProcess.h"
#include "support/PrintCapture.h"

using namespace Plinth;
using namespace Plinth::PFramework;

namespace
{

template <class T>
std::vector<std::string> NamesInListOrder()
{
    // Walks the list from its first value until GetNextObject gives null, so the names come out in
    // list order.
    std::vector<std::string> names;
    for (T* object = PNamedSemantic<T>::GetFirstObject(); object != nullptr;
         object = PNamedSemantic<T>::GetNextObject(object))
    {
        names.emplace_back(object->getName());
    }
    return names;
}

template <class T>
std::vector<std::string> FirstNames(size_t count)
{
    std::vector<std::string> names = NamesInListOrder<T>();
    // The min keeps a count larger than the list from padding the result with empty strings.
    names.resize(std::min(count, names.size()));
    return names;
}

template <class T>
std::string LastName()
{
    const std::vector<std::string> names = NamesInListOrder<T>();
    // An empty list gives an empty string, so the comparison fails instead of calling back() on an
    // empty vector.
    return names.empty() ? std::string() : names.back();
}

class PInputSemanticsTest : public ::testing::Test
{
protected:
    // Every test registers again; the first test shows that a repeated registration neither adds
    // nor reorders anything.
    void SetUp() override { RegisterInputSemantics(); }
};

}  // namespace

TEST_F(PInputSemanticsTest, RegistriesHoldEveryNameNewestFirst)
{
    // Registering again changes nothing.
    RegisterInputSemantics();

    // 97 keys: one for each id from 27 to 122 (122 - 27 + 1 = 96), plus "Empty".
    EXPECT_EQ(PNamedSemantic<PInputKeySemantic>::GetObjectCount(), 97u);
    EXPECT_EQ(FirstNames<PInputKeySemantic>(3),
              (std::vector<std::string>{"Key_A", "Key_B", "Key_C"}));
    EXPECT_EQ(LastName<PInputKeySemantic>(), "Empty");

    // 44 pad button names over 16 ids, because several names share an id (Button_0, Button_Square
    // and Button_X all use 11), plus "Empty".
    EXPECT_EQ(PNamedSemantic<PInputJoypadButtonSemantic>::GetObjectCount(), 44u);
    EXPECT_EQ(FirstNames<PInputJoypadButtonSemantic>(7),
              (std::vector<std::string>{"Button_0", "Button_Square", "Button_X", "Button_1",
                                        "Button_Cross", "Button_A", "Button_2"}));
    EXPECT_EQ(LastName<PInputJoypadButtonSemantic>(), "Empty");

    // Unlike keys and pad buttons, the axis list runs from the highest id down, from Gyro (10) to
    // XAxis_0 (1), and it holds no "Empty".
    EXPECT_EQ(NamesInListOrder<PInputAxisSemantic>(),
              (std::vector<std::string>{"Gyro", "ZAxis_2", "YAxis_2", "XAxis_2", "ZAxis_1",
                                        "YAxis_1", "XAxis_1", "ZAxis_0", "YAxis_0", "XAxis_0"}));

    // Mouse buttons run LeftMB 11, MiddleMB 12, RightMB 13, with "Empty" (0) last.
    EXPECT_EQ(
        NamesInListOrder<PInputMouseButtonSemantic>(),
        (std::vector<std::string>{"Button_LeftMB", "Button_MiddleMB", "Button_RightMB", "Empty"}));

    EXPECT_EQ(NamesInListOrder<PInputTypeSemantic>(),
              (std::vector<std::string>{"MotionLinearAccelerationZ",
                                        "MotionLinearAccelerationY",
                                        "MotionLinearAccelerationX",
                                        "MotionAngularVelocityZ",
                                        "MotionAngularVelocityY",
                                        "MotionAngularVelocityX",
                                        "MotionQuatW",
                                        "MotionQuatZ",
                                        "MotionQuatY",
                                        "MotionQuatX",
                                        "TouchRotate",
                                        "TouchPinch",
                                        "TouchTwoFingerDragY",
                                        "TouchTwoFingerDragX",
                                        "TouchDragY",
                                        "TouchDragX",
                                        "MouseDeltaY",
                                        "MouseDeltaX",
                                        "MouseButton",
                                        "JoypadAxis",
                                        "JoypadButton",
                                        "Key"}));
}

TEST_F(PInputSemanticsTest, KeysAndPadButtonsRunByRisingIdsInTheirLists)
{
    // The keys list runs 27, 28, ... 122, then "Empty" 0: every named id once.
    std::vector<int32_t> keyIds;
    for (PInputKeySemantic* key = PNamedSemantic<PInputKeySemantic>::GetFirstObject();
         key != nullptr; key = PNamedSemantic<PInputKeySemantic>::GetNextObject(key))
    {
        keyIds.push_back(key->getValue());
    }
    std::vector<int32_t> expectedKeyIds;
    for (int32_t id = 27; id <= 122; ++id)
    {
        expectedKeyIds.push_back(id);
    }
    // "Empty" has id 0 and comes after every named key.
    expectedKeyIds.push_back(0);
    EXPECT_EQ(keyIds, expectedKeyIds);

    // Pad buttons: ids 11 to 26 rising, every name unique, 0 last.
    std::vector<int32_t> buttonIds;
    std::set<std::string> buttonNames;
    for (PInputJoypadButtonSemantic* button =
             PNamedSemantic<PInputJoypadButtonSemantic>::GetFirstObject();
         button != nullptr;
         button = PNamedSemantic<PInputJoypadButtonSemantic>::GetNextObject(button))
    {
        buttonIds.push_back(button->getValue());
        buttonNames.insert(button->getName());
    }
    // The set has as many names as the list has entries, which shows no name appears twice.
    EXPECT_EQ(buttonNames.size(), 44u);
    ASSERT_EQ(buttonIds.size(), 44u);
    EXPECT_EQ(buttonIds.front(), 11);
    EXPECT_EQ(buttonIds[buttonIds.size() - 2], 26);
    EXPECT_EQ(buttonIds.back(), 0);
    // The last entry is left out of the sorted check because its id 0 would break the rising
    // order.
    EXPECT_TRUE(std::is_sorted(buttonIds.begin(), buttonIds.end() - 1));
}

TEST_F(PInputSemanticsTest, FindsNamesExactlyWithTheirIds)
{
    struct Case
    {
        const char* name;
        int32_t id;
    };
    // clang-format off
    const Case keys[] = {
        {"Empty", 0}, {"Key_A", 27}, {"Key_Z", 52}, {"Key_1", 53}, {"Key_9", 61}, {"Key_0", 62},
        {"Key_Escape", 63}, {"Key_F1", 64}, {"Key_F12", 75}, {"Key_Enter", 76},
        {"Key_Backspace", 77}, {"Key_Tab", 78}, {"Key_Space", 79}, {"Key_Minus", 80},
        {"Key_Apostrophe", 86}, {"Key_Slash", 89}, {"Key_Left", 90}, {"Key_Down", 93},
        {"Key_Home", 94}, {"Key_PageUp", 96}, {"Key_Delete", 99}, {"Key_Numpad_1", 100},
        {"Key_Numpad_0", 109}, {"Key_Numpad_Slash", 110}, {"Key_Numpad_Period", 115},
        {"Key_Left_Control", 116}, {"Key_Right_Alt", 121}, {"Key_AccentGrave", 122},
    };
    // Aliases are separate values that share one id, such as the three names for 11 and Select and
    // Back for 19.
    const Case buttons[] = {
        {"Empty", 0}, {"Button_X", 11}, {"Button_Square", 11}, {"Button_0", 11},
        {"Button_Cross", 12}, {"Button_Triangle", 14}, {"Button_L2", 17}, {"Button_Select", 19},
        {"Button_Back", 19}, {"Button_Start", 20}, {"Button_9", 20}, {"Button_R3", 22},
        {"Button_11", 22}, {"Button_Up", 23}, {"Button_Left", 26}, {"Button_15", 26},
    };
    // Axes are checked through m_id, since the axis cases compare that field rather than a
    // getValue().
    const Case axes[] = {{"XAxis_0", 1}, {"ZAxis_1", 6}, {"ZAxis_2", 9}, {"Gyro", 10}};
    const Case mouseButtons[] = {
        {"Empty", 0}, {"Button_LeftMB", 11}, {"Button_MiddleMB", 12}, {"Button_RightMB", 13},
    };
    // clang-format on
    for (const Case& c : keys)
    {
        const PInputKeySemantic* key = PNamedSemantic<PInputKeySemantic>::FindObject(c.name);
        ASSERT_NE(key, nullptr) << c.name;
        EXPECT_STREQ(key->getName(), c.name);
        EXPECT_EQ(key->getValue(), c.id) << c.name;
    }
    for (const Case& c : buttons)
    {
        const auto* button = PNamedSemantic<PInputJoypadButtonSemantic>::FindObject(c.name);
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->getValue(), c.id) << c.name;
    }
    for (const Case& c : axes)
    {
        const PInputAxisSemantic* axis = PNamedSemantic<PInputAxisSemantic>::FindObject(c.name);
        ASSERT_NE(axis, nullptr) << c.name;
        EXPECT_EQ(axis->m_id, c.id) << c.name;
    }
    for (const Case& c : mouseButtons)
    {
        const auto* button = PNamedSemantic<PInputMouseButtonSemantic>::FindObject(c.name);
        ASSERT_NE(button, nullptr) << c.name;
        EXPECT_EQ(button->getValue(), c.id) << c.name;
    }
    EXPECT_NE(PNamedSemantic<PInputTypeSemantic>::FindObject("JoypadAxis"), nullptr);

    // Exact, case-sensitive names only.
    for (const char* name : {"key_a", "KEY_A", "Key_", "Key_a", "", "Key_CapsLock"})
    {
        EXPECT_EQ(PNamedSemantic<PInputKeySemantic>::FindObject(name), nullptr) << name;
    }
    // A null name gives null rather than a value.
    EXPECT_EQ(PNamedSemantic<PInputKeySemantic>::FindObject(nullptr), nullptr);
    EXPECT_EQ(PNamedSemantic<PInputJoypadButtonSemantic>::FindObject("Button_16"), nullptr);
    EXPECT_EQ(PNamedSemantic<PInputJoypadButtonSemantic>::FindObject("button_start"), nullptr);
    EXPECT_EQ(PNamedSemantic<PInputAxisSemantic>::FindObject("Empty"), nullptr);
    // Each kind searches only its own list, so a pad button name is not a mouse button.
    EXPECT_EQ(PNamedSemantic<PInputMouseButtonSemantic>::FindObject("Button_X"), nullptr);
    EXPECT_EQ(PNamedSemantic<PInputTypeSemantic>::FindObject("key"), nullptr);
}

namespace
{

// Registers a nameless value and a second value of a registered name of
// kind T, and checks both are refused with T's reports and the registry kept.
template <class T, class... Id>
void ExpectRefusals(const char* className, const char* registeredName, Id... id)
{
    SCOPED_TRACE(className);
    // Each report starts with the registering function's qualified name, written exactly as here
    // with the word "class", so the search below needs this prefix.
    const std::string function = std::string("Plinth::PNamedSemantic<class Plinth::PFramework::") +
                                 className + ">::RegisterObject";
    T* const first = PNamedSemantic<T>::FindObject(registeredName);
    ASSERT_NE(first, nullptr);
    // The count is kept to show that neither refused value is added.
    const uint32_t count = PNamedSemantic<T>::GetObjectCount();
    {
        // Both values live only in this block, so their destructors run before the checks below. A
        // kind constructed from its name alone takes no id arguments, as the type semantic does.
        T duplicate(registeredName, id...);
        T unnamed(nullptr, id...);
        // The capture collects what the refusals print, so the printed error can be checked as
        // well as the last error.
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(PNamedSemantic<T>::RegisterObject(&duplicate), PE_ALREADY_EXISTS);
        EXPECT_NE(std::string(PError::GetLastError())
                      .find(function + ": Duplicate object defined (" + registeredName + ")"),
                  std::string::npos)
            << PError::GetLastError();
        // A value with a null name is refused with PE_INSUFFICIENT_DATA, not PE_ALREADY_EXISTS.
        EXPECT_EQ(PNamedSemantic<T>::RegisterObject(&unnamed), PE_INSUFFICIENT_DATA);
        EXPECT_NE(std::string(PError::GetLastError()).find(function + ": Unnamed object"),
                  std::string::npos)
            << PError::GetLastError();
        // Only the duplicate's printed report is checked.
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "Duplicate object defined"));
    }
    // Destroying the refused values leaves the registry as it was.
    EXPECT_EQ(PNamedSemantic<T>::FindObject(registeredName), first);
    EXPECT_EQ(PNamedSemantic<T>::GetObjectCount(), count);
}

}  // namespace

TEST_F(PInputSemanticsTest, RefusesNamelessAndDuplicateValues)
{
    ExpectRefusals<PInputKeySemantic>("PInputKeySemantic", "Key_A", 27);
    ExpectRefusals<PInputJoypadButtonSemantic>("PInputJoypadButtonSemantic", "Button_Start", 20);
    ExpectRefusals<PInputAxisSemantic>("PInputAxisSemantic", "Gyro", 10);
    // "Empty" is a registered value too, so it can be refused as a duplicate.
    ExpectRefusals<PInputMouseButtonSemantic>("PInputMouseButtonSemantic", "Empty", 0);
    // PInputTypeSemantic takes no id, so only the name is passed.
    ExpectRefusals<PInputTypeSemantic>("PInputTypeSemantic", "Key");
}

namespace
{

// The descriptor of kind T: its name, look-up through its callbacks (19 for
// an unknown name), and the enumeration of the whole registry in list order.
template <class T>
void ExpectDescriptor(const char* descriptorName, const char* unknownName)
{
    SCOPED_TRACE(descriptorName);
    PNamedSemanticDescriptor* descriptor = T::GetSemanticDescriptor();
    ASSERT_NE(descriptor, nullptr);
    // A second call gives the same descriptor, so every caller shares one object per kind.
    EXPECT_EQ(T::GetSemanticDescriptor(), descriptor);
    EXPECT_STREQ(descriptor->m_name, descriptorName);
    EXPECT_EQ(descriptor->m_size, sizeof(T));
    EXPECT_EQ(descriptor->asNamedSemanticDescriptor(), descriptor);
    // The descriptor is also in the shared list of all named-semantic descriptors.
    EXPECT_TRUE(PNamedSemanticDescriptor::GetDescriptorList().contains(descriptor));

    PArray<void*> objects;
    ASSERT_EQ(descriptor->listObjects(objects), PE_NO_ERROR);
    // listObjects returns every value as a void pointer, in the same order as walking the list.
    ASSERT_EQ(objects.getCount(), PNamedSemantic<T>::GetObjectCount());
    uint32_t index = 0;
    for (T* object = PNamedSemantic<T>::GetFirstObject(); object != nullptr;
         object = PNamedSemantic<T>::GetNextObject(object), ++index)
    {
        EXPECT_EQ(objects[index], object);

        // Written out as its name with the terminator, read back as itself.
        const char* name = nullptr;
        uint32_t byteCount = 0;
        // The write callback gives a pointer to the value's name and its byte count with the
        // terminator, so "Key_A" is written as 6 bytes.
        ASSERT_EQ(descriptor->m_writeNameCallback(reinterpret_cast<const PType*>(object), &name,
                                                  &byteCount),
                  PE_NO_ERROR);
        EXPECT_STREQ(name, object->getName());
        EXPECT_EQ(byteCount, std::strlen(object->getName()) + 1);
        void* resolved = nullptr;
        // The written name and count resolve straight back to the same value.
        EXPECT_EQ(descriptor->resolveName(&resolved, name, byteCount, nullptr), PE_NO_ERROR);
        EXPECT_EQ(resolved, object);
    }

    // The output starts at a real value so the check below shows that a failed look-up sets it to
    // null.
    void* resolved = objects[0];
    EXPECT_EQ(descriptor->resolveName(&resolved, unknownName,
                                      uint32_t(std::strlen(unknownName)) + 1, nullptr),
              PE_NOT_FOUND);
    EXPECT_EQ(resolved, nullptr);
    // find gives null for the same unknown name.
    EXPECT_EQ(descriptor->find(unknownName), nullptr);
}

}  // namespace

TEST_F(PInputSemanticsTest, DescriptorsWriteResolveAndEnumerateEveryName)
{
    // The unknown names differ from known ones only by case, number or kind.
    ExpectDescriptor<PInputKeySemantic>("PInputKeySemantic", "key_a");
    ExpectDescriptor<PInputJoypadButtonSemantic>("PInputJoypadButtonSemantic", "Button_16");
    ExpectDescriptor<PInputAxisSemantic>("PInputAxisSemantic", "Empty");
    ExpectDescriptor<PInputMouseButtonSemantic>("PInputMouseButtonSemantic", "Button_X");
    ExpectDescriptor<PInputTypeSemantic>("PInputTypeSemantic", "Keyboard");

    // The key registry enumerates 97 values, "Key_A" first and "Empty" last.
    PArray<void*> keys;
    ASSERT_EQ(PInputKeySemantic::GetSemanticDescriptor()->listObjects(keys), PE_NO_ERROR);
    ASSERT_EQ(keys.getCount(), 97u);
    EXPECT_STREQ(static_cast<PInputKeySemantic*>(keys[0])->getName(), "Key_A");
    // Index 96 is the last of 97 values.
    EXPECT_STREQ(static_cast<PInputKeySemantic*>(keys[96])->getName(), "Empty");
}

namespace
{

// Runs at exit after the input names are destroyed, having been registered
// before they were built.
void ExitIfAnyInputNameIsStillRegistered()
{
    // Zero only if every value of every kind has left its list.
    const uint32_t remaining = PNamedSemantic<PInputKeySemantic>::GetObjectCount() +
                               PNamedSemantic<PInputJoypadButtonSemantic>::GetObjectCount() +
                               PNamedSemantic<PInputAxisSemantic>::GetObjectCount() +
                               PNamedSemantic<PInputMouseButtonSemantic>::GetObjectCount() +
                               PNamedSemantic<PInputTypeSemantic>::GetObjectCount();
    if (remaining != 0)
    {
        // std::_Exit ends the process with code 3 at once, without running the remaining exit
        // handlers, so the parent sees a nonzero exit code.
        std::_Exit(3);
    }
}

}  // namespace

// Runs in a child process only (see below).
TEST(PInputSemanticsAtExit, DISABLED_LeaveTheirRegistries)
{
    // The handler is registered before the names are built. Exit handlers and static destructors
    // run in reverse order of registration, so this check runs after the names are destroyed.
    ASSERT_EQ(std::atexit(ExitIfAnyInputNameIsStillRegistered), 0);
    RegisterInputSemantics();
    // The keys must be registered here, or the exit check would pass with nothing to remove.
    ASSERT_EQ(PNamedSemantic<PInputKeySemantic>::GetObjectCount(), 97u);
}

TEST(PInputSemanticsAtExit, EveryNameLeavesItsRegistryAtExit)
{
    // The disabled test runs only when it is named, so it is started alone in a child process, and
    // an exit code of 0 means every name left its list.
    EXPECT_EQ(PlinthTest::RunDisabledTestInChildProcess(
                  "PInputSemanticsAtExit.DISABLED_LeaveTheirRegistries"),
              0);
}
