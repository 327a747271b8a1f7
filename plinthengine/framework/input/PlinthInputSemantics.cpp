#include "framework/PlinthInputSemantics.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "PlinthInputKeyTable.h"

namespace Plinth::PFramework
{

namespace
{

struct PNamedId
{
    const char* name;
    int32_t id;
};

// Pad buttons by id; most ids have several names, registered in row order.
struct PPadButtonRow
{
    std::array<const char*, 3> names;
};

constexpr int32_t kFirstPadButtonId = 11;

// Indexed by pad button id minus 11.
// clang-format off
constexpr PPadButtonRow kPadButtons[] = {
    {{"Button_X", "Button_Square", "Button_0"}},     // 11
    {{"Button_A", "Button_Cross", "Button_1"}},      // 12
    {{"Button_B", "Button_Circle", "Button_2"}},     // 13
    {{"Button_Y", "Button_Triangle", "Button_3"}},   // 14
    {{"Button_LB", "Button_L1", "Button_4"}},        // 15
    {{"Button_RB", "Button_R1", "Button_5"}},        // 16
    {{"Button_LT", "Button_L2", "Button_6"}},        // 17
    {{"Button_RT", "Button_R2", "Button_7"}},        // 18
    {{"Button_Back", "Button_Select", "Button_8"}},  // 19
    {{"Button_Start", "Button_9"}},                  // 20
    {{"Button_LS", "Button_L3", "Button_10"}},       // 21
    {{"Button_RS", "Button_R3", "Button_11"}},       // 22
    {{"Button_Up", "Button_12"}},                    // 23
    {{"Button_Right", "Button_13"}},                 // 24
    {{"Button_Down", "Button_14"}},                  // 25
    {{"Button_Left", "Button_15"}},                  // 26
};
// clang-format on
static_assert(std::size(kPadButtons) == 16);

// In id order, which is also their registration order; there is no "Empty"
// axis.
// clang-format off
constexpr std::array<PNamedId, 10> kAxes = {{
    {"XAxis_0", 1},  // 0
    {"YAxis_0", 2},  // 1
    {"ZAxis_0", 3},  // 2
    {"XAxis_1", 4},  // 3
    {"YAxis_1", 5},  // 4
    {"ZAxis_1", 6},  // 5
    {"XAxis_2", 7},  // 6
    {"YAxis_2", 8},  // 7
    {"ZAxis_2", 9},  // 8
    {"Gyro", 10},    // 9
}};
// clang-format on

// clang-format off
constexpr std::array<PNamedId, 4> kMouseButtons = {{
    {"Empty", 0},             // 0
    {"Button_LeftMB", 11},    // 1
    {"Button_MiddleMB", 12},  // 2
    {"Button_RightMB", 13},   // 3
}};
// clang-format on

// One per input-source kind, in registration order.
// clang-format off
constexpr std::array<const char*, 22> kInputTypes = {
    "Key",                             // 0
    "JoypadButton",                    // 1
    "JoypadAxis",                      // 2
    "MouseButton",                     // 3
    "MouseDeltaX",                     // 4
    "MouseDeltaY",                     // 5
    "TouchDragX",                      // 6
    "TouchDragY",                      // 7
    "TouchTwoFingerDragX",             // 8
    "TouchTwoFingerDragY",             // 9
    "TouchPinch",                      // 10
    "TouchRotate",                     // 11
    "MotionQuatX",                     // 12
    "MotionQuatY",                     // 13
    "MotionQuatZ",                     // 14
    "MotionQuatW",                     // 15
    "MotionAngularVelocityX",          // 16
    "MotionAngularVelocityY",          // 17
    "MotionAngularVelocityZ",          // 18
    "MotionLinearAccelerationX",       // 19
    "MotionLinearAccelerationY",       // 20
    "MotionLinearAccelerationZ",       // 21
};
// clang-format on

// Keys, pad buttons and mouse buttons register "Empty" first, then by id from
// the highest down, the names of one id in their table order: a stable sort
// of the id-ordered list.
template <size_t N>
constexpr std::array<PNamedId, N> InRegistrationOrder(std::array<PNamedId, N> values)
{
    const auto registersBefore = [](const PNamedId& a, const PNamedId& b)
    { return a.id == 0 ? b.id != 0 : b.id != 0 && a.id > b.id; };
    for (size_t index = 1; index < N; ++index)
    {
        const PNamedId value = values[index];
        size_t slot = index;
        for (; slot > 0 && registersBefore(value, values[slot - 1]); --slot)
        {
            values[slot] = values[slot - 1];
        }
        values[slot] = value;
    }
    return values;
}

constexpr std::array<PNamedId, 1 + kNamedKeyCount> KeysInIdOrder()
{
    std::array<PNamedId, 1 + kNamedKeyCount> keys{};
    keys[0] = {"Empty", 0};
    for (uint32_t index = 0; index < kNamedKeyCount; ++index)
    {
        keys[1 + index] = {PInputKeyTable::kKeys[index].name, kFirstKeyId + int32_t(index)};
    }
    return keys;
}

constexpr size_t CountPadButtonNames()
{
    size_t count = 1;
    for (const PPadButtonRow& row : kPadButtons)
    {
        for (const char* name : row.names)
        {
            count += name != nullptr ? 1 : 0;
        }
    }
    return count;
}

constexpr size_t kPadButtonNameCount = CountPadButtonNames();
static_assert(kPadButtonNameCount == 44);

constexpr std::array<PNamedId, kPadButtonNameCount> PadButtonsInIdOrder()
{
    std::array<PNamedId, kPadButtonNameCount> buttons{};
    buttons[0] = {"Empty", 0};
    size_t next = 1;
    for (size_t index = 0; index < std::size(kPadButtons); ++index)
    {
        for (const char* name : kPadButtons[index].names)
        {
            if (name != nullptr)
            {
                buttons[next++] = {name, kFirstPadButtonId + int32_t(index)};
            }
        }
    }
    return buttons;
}

// A value of kind T from its table row.
template <class T>
T MakeSemantic(const PNamedId& row)
{
    return T(row.name, row.id);
}

template <class T>
T MakeSemantic(const char* name)
{
    return T(name);
}

// N values of kind T, built and registered in the order of their rows; being
// one array, they are destroyed, and so unregistered, in the reverse order.
template <class T, class Row, size_t N>
class PRegisteredSemantics
{
public:
    explicit PRegisteredSemantics(const std::array<Row, N>& rows)
        : m_objects(Build(rows, std::make_index_sequence<N>()))
    {
        for (T& object : m_objects)
        {
            // The tables hold no nameless or repeated names, so nothing is
            // refused.
            (void)PNamedSemantic<T>::RegisterObject(&object);
        }
    }

private:
    template <size_t... Index>
    static std::array<T, N> Build(const std::array<Row, N>& rows, std::index_sequence<Index...>)
    {
        return {MakeSemantic<T>(rows[Index])...};
    }

    std::array<T, N> m_objects;
};

template <class T, class Row, size_t N>
void RegisterOnce(const std::array<Row, N>& rows)
{
    static const PRegisteredSemantics<T, Row, N> s_semantics(rows);
}

constexpr auto kKeyRegistration = InRegistrationOrder(KeysInIdOrder());
constexpr auto kPadButtonRegistration = InRegistrationOrder(PadButtonsInIdOrder());
constexpr auto kMouseButtonRegistration = InRegistrationOrder(kMouseButtons);

}  // namespace

void RegisterInputSemantics()
{
    RegisterOnce<PInputKeySemantic>(kKeyRegistration);
    RegisterOnce<PInputJoypadButtonSemantic>(kPadButtonRegistration);
    RegisterOnce<PInputAxisSemantic>(kAxes);
    RegisterOnce<PInputMouseButtonSemantic>(kMouseButtonRegistration);
    RegisterOnce<PInputTypeSemantic>(kInputTypes);
}

}  // namespace Plinth::PFramework
