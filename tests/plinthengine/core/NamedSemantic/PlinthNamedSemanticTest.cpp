/*
 * Checks the named-semantic registries. Each kind derived from PNamedSemantic keeps its registered
 * values linked through m_next, newest first, and finds them by exact name. Kinds derived from
 * PNamedSemanticDynamic also look names up ignoring case, and create missing values on demand in
 * slots taken from free lists of values and of 64-byte names. Failures are reported through PError
 * and the print channels. Descriptors expose each kind to the type registry, naming, resolving and
 * listing its values. Registries are static per kind and shared between tests, so each test
 * removes what it adds: stack values leave when destroyed, and the fixture releases channels
 * created on demand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectModel/PlinthTypeRegistry.h"
#include "PlinthNamedSemantic.h"
#include "support/PrintCapture.h"

using namespace Plinth;

namespace NamedSemanticTest
{

// A kind with exact look-up.
struct Colour : PNamedSemantic<Colour>
{
    static constexpr const char* kSemanticName = "Colour";
    // Constructing a Colour does not register it; tests call RegisterObject explicitly.
    explicit Colour(const char* name, uint32_t rgb = 0) : PNamedSemantic(name), m_rgb(rgb) {}
    uint32_t m_rgb;
};

// A dynamic kind with virtual operations: its name follows the table pointer.
struct Channel : PNamedSemanticDynamic<Channel>
{
    static constexpr const char* kSemanticName = "Channel";
    // createdOnDemand is 0 for built-in values; values made by FindOrCreateDynamic carry 1.
    Channel(const char* name, uint32_t createdOnDemand)
        : PNamedSemanticDynamic(name, createdOnDemand)
    {
    }
    virtual ~Channel() = default;
    // The virtual lets tests confirm that values created on demand dispatch virtual calls
    // correctly.
    virtual int weight() const { return 1; }
};

// A dynamic kind that only the warning test creates values of.
struct Signal : PNamedSemanticDynamic<Signal>
{
    static constexpr const char* kSemanticName = "Signal";
    Signal(const char* name, uint32_t createdOnDemand)
        : PNamedSemanticDynamic(name, createdOnDemand)
    {
    }
};

// A built-in signal, registered before the free lists exist and so destroyed
// after them at exit: by then the signals created on demand must have left
// the registry, or its destructor would walk freed values.
Signal g_idle("Idle", 0);

}  // namespace NamedSemanticTest

using NamedSemanticTest::Channel;
using NamedSemanticTest::Colour;
using NamedSemanticTest::Signal;

namespace
{

// Walks the Colour registry from GetFirstObject through GetNextObject until null, which gives the
// names newest first.
std::vector<std::string> ColourNames()
{
    std::vector<std::string> names;
    for (Colour* colour = PNamedSemantic<Colour>::GetFirstObject(); colour != nullptr;
         colour = PNamedSemantic<Colour>::GetNextObject(colour))
    {
        names.emplace_back(colour->getName());
    }
    return names;
}

// Each test starts and ends without channels created on demand.
class PNamedSemanticDynamicTest : public ::testing::Test
{
protected:
    // Releasing at the start as well clears anything an earlier test left behind.
    void SetUp() override { PNamedSemanticDynamic<Channel>::ReleaseDynamicObjects(); }
    void TearDown() override
    {
        // Clears any allocation filter first, so a test that stopped early on a failed assertion
        // cannot starve the tests after it.
        SetAllocationFilter(nullptr);
        PNamedSemanticDynamic<Channel>::ReleaseDynamicObjects();
    }
};

}  // namespace

TEST(PNamedSemantic, RegistersNewestFirstAndFindsExactNames)
{
    Colour red("Red", 0xFF0000), green("Green", 0x00FF00), blue("Blue", 0x0000FF);
    ASSERT_EQ(PNamedSemantic<Colour>::RegisterObject(&red), PE_NO_ERROR);
    ASSERT_EQ(PNamedSemantic<Colour>::RegisterObject(&green), PE_NO_ERROR);
    ASSERT_EQ(PNamedSemantic<Colour>::RegisterObject(&blue), PE_NO_ERROR);

    // Registering puts each value at the front, so Blue, registered last, comes first.
    EXPECT_EQ(ColourNames(), (std::vector<std::string>{"Blue", "Green", "Red"}));
    EXPECT_EQ(PNamedSemantic<Colour>::FindObject("Green"), &green);
    // Lookup is exact: a different case or a prefix finds nothing, and so does a null name.
    EXPECT_EQ(PNamedSemantic<Colour>::FindObject("green"), nullptr);
    EXPECT_EQ(PNamedSemantic<Colour>::FindObject("GREEN"), nullptr);
    EXPECT_EQ(PNamedSemantic<Colour>::FindObject("Gree"), nullptr);
    EXPECT_EQ(PNamedSemantic<Colour>::FindObject(nullptr), nullptr);

    // Unregistering from the middle keeps the order of the rest and clears
    // the link; a second time does nothing.
    PNamedSemantic<Colour>::UnregisterObject(&green);
    EXPECT_EQ(green.m_next, nullptr);
    EXPECT_EQ(ColourNames(), (std::vector<std::string>{"Blue", "Red"}));
    PNamedSemantic<Colour>::UnregisterObject(&green);
    EXPECT_EQ(ColourNames(), (std::vector<std::string>{"Blue", "Red"}));

    // A value leaves the registry when it is destroyed.
    {
        Colour cyan("Cyan");
        ASSERT_EQ(PNamedSemantic<Colour>::RegisterObject(&cyan), PE_NO_ERROR);
        // The three are Blue, Red and Cyan; Green was unregistered above.
        EXPECT_EQ(PNamedSemantic<Colour>::GetObjectCount(), 3u);
    }
    EXPECT_EQ(ColourNames(), (std::vector<std::string>{"Blue", "Red"}));
}

TEST(PNamedSemantic, RefusesUnnamedAndDuplicateValuesWithReports)
{
    Colour red("Red"), secondRed("Red"), unnamed(nullptr), lowerRed("red");
    ASSERT_EQ(PNamedSemantic<Colour>::RegisterObject(&red), PE_NO_ERROR);

    const std::string function =
        "Plinth::PNamedSemantic<class NamedSemanticTest::Colour>::RegisterObject";
    struct Case
    {
        Colour* object;
        PResult result;
        std::string lastError;
    };
    // A second object with a taken name is refused, and so is registering the same object again.
    // The unnamed object fails with a different result and message.
    const Case cases[] = {
        {&secondRed, PE_ALREADY_EXISTS,
         "include\\PlinthNamedSemantic(74): " + function + ": Duplicate object defined (Red)"},
        {&red, PE_ALREADY_EXISTS,
         "include\\PlinthNamedSemantic(74): " + function + ": Duplicate object defined (Red)"},
        {&unnamed, PE_INSUFFICIENT_DATA,
         "include\\PlinthNamedSemantic(71): " + function + ": Unnamed object"},
    };
    for (const Case& c : cases)
    {
        // Each case gets a fresh capture, so the printed text is only that case's output.
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(PNamedSemantic<Colour>::RegisterObject(c.object), c.result);
        EXPECT_EQ(PError::GetLastError(), c.lastError);
        // The same message is stored as the last error and printed on the error channel with a
        // trailing newline.
        EXPECT_EQ(capture.text(PRINT_ERROR), c.lastError + "\n");
    }

    // The refused values stayed out; a name differing in case is another name.
    EXPECT_EQ(ColourNames(), (std::vector<std::string>{"Red"}));
    // Exact matching means "red" does not collide with "Red", so both can be registered and found
    // separately.
    EXPECT_EQ(PNamedSemantic<Colour>::RegisterObject(&lowerRed), PE_NO_ERROR);
    EXPECT_EQ(PNamedSemantic<Colour>::FindObject("Red"), &red);
    EXPECT_EQ(PNamedSemantic<Colour>::FindObject("red"), &lowerRed);
}

TEST_F(PNamedSemanticDynamicTest, FindsIgnoringCaseAndCreatesOnDemand)
{
    Channel builtIn("Master", 0);
    // Constructing a dynamic value registers it. Lookup ignores case, so "MASTER" finds it without
    // creating anything and the count stays 1.
    EXPECT_EQ(PNamedSemanticDynamic<Channel>::FindOrCreateDynamic("MASTER"), &builtIn);
    EXPECT_EQ(PNamedSemantic<Channel>::GetObjectCount(), 1u);

    // A writable buffer lets the test change the caller's text afterwards, showing that the stored
    // name is a copy.
    char name[] = "Door";
    Channel* door = PNamedSemanticDynamic<Channel>::FindOrCreateDynamic(name);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->m_createdOnDemand, 1u);
    EXPECT_EQ(door->weight(), 1);
    // The name was copied into a slot of its own.
    EXPECT_NE(door->getName(), name);
    name[0] = 'F';
    EXPECT_STREQ(door->getName(), "Door");

    EXPECT_EQ(PNamedSemanticDynamic<Channel>::FindOrCreateDynamic("DOOR"), door);
    EXPECT_EQ(PNamedSemanticDynamic<Channel>::FindOrCreateDynamic("door"), door);
    // The base FindObject stays exact even for a dynamic kind; only FindOrCreateDynamic ignores
    // case.
    EXPECT_EQ(PNamedSemantic<Channel>::FindObject("Door"), door);
    EXPECT_EQ(PNamedSemantic<Channel>::FindObject("DOOR"), nullptr);
    // A null name yields null and creates nothing.
    EXPECT_EQ(PNamedSemanticDynamic<Channel>::FindOrCreateDynamic(nullptr), nullptr);
    EXPECT_EQ(PNamedSemantic<Channel>::GetFirstObject(), door);
    EXPECT_EQ(PNamedSemantic<Channel>::GetObjectCount(), 2u);

    // Releasing destroys what was created on demand and keeps the rest.
    PNamedSemanticDynamic<Channel>::ReleaseDynamicObjects();
    EXPECT_EQ(PNamedSemantic<Channel>::GetFirstObject(), &builtIn);
    EXPECT_EQ(PNamedSemantic<Channel>::GetObjectCount(), 1u);
    EXPECT_EQ(builtIn.m_next, nullptr);
}

TEST(PNamedSemanticDynamic, WarnsOnceForTheFirstValueCreatedOnDemand)
{
    PlinthTest::PrintCapture capture;
    // Only the first creation warns, because that is when the free list is allocated. "Stop"
    // reuses the existing list, and "START" finds "Start" ignoring case.
    ASSERT_NE(PNamedSemanticDynamic<Signal>::FindOrCreateDynamic("Start"), nullptr);
    ASSERT_NE(PNamedSemanticDynamic<Signal>::FindOrCreateDynamic("Stop"), nullptr);
    ASSERT_NE(PNamedSemanticDynamic<Signal>::FindOrCreateDynamic("START"), nullptr);
    EXPECT_EQ(capture.lines(), (std::vector<std::pair<int, std::string>>{
                                   {PRINT_WARNING,
                                    "PNamedSemanticDynamic::FindOrCreateDynamic : Performance "
                                    "warning - allocating freelist on demand for 'Start'.\n"}}));
    // The signals created here stay until exit (see g_idle).
}

TEST_F(PNamedSemanticDynamicTest, RefusesNamesThatDoNotFitTheirSlot)
{
    // A name slot is 64 bytes: 63 characters plus the terminator fit, while 64 characters do not.
    const std::string longest(63, 'a');
    const std::string tooLong(64, 'b');
    const std::string muchTooLong(1000, 'c');

    Channel* fits = PNamedSemanticDynamic<Channel>::FindOrCreateDynamic(longest.c_str());
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->getName(), longest);

    auto* descriptor = PNamedSemanticDescriptorForDynamicType<Channel>::getInstance();
    for (const std::string& name : {tooLong, muchTooLong})
    {
        PlinthTest::PrintCapture capture;
        EXPECT_EQ(PNamedSemanticDynamic<Channel>::FindOrCreateDynamic(name.c_str()), nullptr);
        const std::string lastError = PError::GetLastError();
        EXPECT_EQ(lastError.rfind("include\\PlinthNamedSemantic(", 0), 0u) << lastError;
        // The message shortens the name to its first 63 characters followed by "...".
        EXPECT_NE(lastError.find("): Plinth::PNamedSemanticDynamic<class "
                                 "NamedSemanticTest::Channel>::FindOrCreateDynamic: Unable to "
                                 "create a Channel named '" +
                                 name.substr(0, 63) + "...': names are limited to 63 characters"),
                  std::string::npos)
            << lastError;
        EXPECT_TRUE(capture.contains(PRINT_ERROR, "names are limited to 63 characters"));
        // resolved starts non-null, to show that a failed resolve sets it to null.
        void* resolved = fits;
        EXPECT_EQ(
            descriptor->resolveName(&resolved, name.c_str(), uint32_t(name.size() + 1), nullptr),
            PE_NOT_FOUND);
        EXPECT_EQ(resolved, nullptr);
    }
    // Only the 63-character channel was created; the refused names left nothing behind.
    EXPECT_EQ(PNamedSemantic<Channel>::GetObjectCount(), 1u);
}

TEST_F(PNamedSemanticDynamicTest, YieldsNullWhenMemoryRunsOutAndLosesNoSlot)
{
    // Refuses the block of name slots only (256 x 64 bytes); the value blocks
    // are smaller.
    SetAllocationFilter([](size_t size, size_t) { return size < 256 * 64; });
    EXPECT_EQ(PNamedSemanticDynamic<Channel>::FindOrCreateDynamic("Vent"), nullptr);
    void* resolved = nullptr;
    EXPECT_EQ(PNamedSemanticDescriptorForDynamicType<Channel>::getInstance()->resolveName(
                  &resolved, "Vent", 5, nullptr),
              PE_NOT_FOUND);
    EXPECT_EQ(PNamedSemantic<Channel>::GetObjectCount(), 0u);

    // The value slot taken for the failed attempt went back to its list.
    void* firstFree = PNamedSemanticDynamic<Channel>::GetObjectFreeList().getFreeChain();
    ASSERT_NE(firstFree, nullptr);
    SetAllocationFilter(nullptr);
    // Once memory is available again, creating "Vent" takes that same slot first, so no slot was
    // lost.
    EXPECT_EQ(static_cast<void*>(PNamedSemanticDynamic<Channel>::FindOrCreateDynamic("Vent")),
              firstFree);
}

TEST(PNamedSemanticDescriptor, DescribesTheKindAndResolvesNamesExactly)
{
    Colour red("Red"), green("Green"), blue("Blue");
    for (Colour* colour : {&red, &green, &blue})
    {
        ASSERT_EQ(PNamedSemantic<Colour>::RegisterObject(colour), PE_NO_ERROR);
    }
    auto* descriptor = PNamedSemanticDescriptorForType<Colour>::getInstance();
    // getInstance returns the same descriptor every time.
    EXPECT_EQ(PNamedSemanticDescriptorForType<Colour>::getInstance(), descriptor);
    EXPECT_STREQ(descriptor->m_name, "Colour");
    EXPECT_EQ(descriptor->m_size, sizeof(Colour));
    EXPECT_EQ(descriptor->m_alignment, alignof(Colour));
    EXPECT_EQ(descriptor->asNamedSemanticDescriptor(), descriptor);
    EXPECT_EQ(descriptor->asClassDescriptor(), nullptr);
    EXPECT_FALSE(descriptor->endianSwap(&red, true));
    EXPECT_TRUE(PNamedSemanticDescriptor::GetDescriptorList().contains(descriptor));
    EXPECT_TRUE(PTypeRegistry::getInstance().registerType(descriptor));
    EXPECT_EQ(PTypeRegistry::getInstance().find("Colour"), descriptor);

    EXPECT_STREQ(descriptor->getName(&green), "Green");
    EXPECT_EQ(descriptor->getName(nullptr), nullptr);
    EXPECT_EQ(descriptor->find("Green"), &green);
    EXPECT_EQ(descriptor->find("GREEN"), nullptr);

    const char* name = nullptr;
    uint32_t byteCount = 0;
    EXPECT_EQ(
        descriptor->m_writeNameCallback(reinterpret_cast<const PType*>(&green), &name, &byteCount),
        PE_NO_ERROR);
    EXPECT_STREQ(name, "Green");
    EXPECT_EQ(byteCount, 6u);

    void* resolved = nullptr;
    EXPECT_EQ(descriptor->resolveName(&resolved, "Blue", 5, nullptr), PE_NO_ERROR);
    EXPECT_EQ(resolved, &blue);
    // The descriptor of a non-dynamic kind resolves exactly, so "blue" fails and resolved is set
    // to null.
    EXPECT_EQ(descriptor->resolveName(&resolved, "blue", 5, nullptr), PE_NOT_FOUND);
    EXPECT_EQ(resolved, nullptr);

    // Exactly three entries, newest first, whatever the array held.
    PArray<void*> objects;
    // Pre-sizing the array to 7 shows that listObjects replaces its contents rather than appending
    // to them.
    ASSERT_EQ(objects.resize(7), PE_NO_ERROR);
    ASSERT_EQ(descriptor->listObjects(objects), PE_NO_ERROR);
    ASSERT_EQ(objects.getCount(), 3u);
    EXPECT_EQ(objects[0], &blue);
    EXPECT_EQ(objects[1], &green);
    EXPECT_EQ(objects[2], &red);
}

TEST(PNamedSemanticDescriptor, ListingReportsWhenTheArrayCannotGrow)
{
    Colour red("Red");
    ASSERT_EQ(PNamedSemantic<Colour>::RegisterObject(&red), PE_NO_ERROR);
    PArray<void*> objects;
    PlinthTest::PrintCapture capture;
    // Every allocation is refused, so the array cannot grow. listObjects then returns out of
    // memory, leaves the count at 0, and prints the error.
    SetAllocationFilter([](size_t, size_t) { return false; });
    const PResult result =
        PNamedSemanticDescriptorForType<Colour>::getInstance()->listObjects(objects);
    SetAllocationFilter(nullptr);
    EXPECT_EQ(result, PE_OUT_OF_MEMORY);
    EXPECT_EQ(objects.getCount(), 0u);
    EXPECT_TRUE(capture.contains(PRINT_ERROR, "Insufficient memory to resize array"));
}

TEST_F(PNamedSemanticDynamicTest, DynamicDescriptorFindsOrCreates)
{
    auto* descriptor = PNamedSemanticDescriptorForDynamicType<Channel>::getInstance();
    EXPECT_STREQ(descriptor->m_name, "Channel");
    EXPECT_EQ(descriptor->asNamedSemanticDescriptor(), descriptor);
    // Newest descriptors come first in the global list.
    EXPECT_EQ(PNamedSemanticDescriptor::GetDescriptorList().first()->get(), descriptor);

    void* resolved = nullptr;
    // The dynamic descriptor's resolveName creates a missing name, and find does the same: "Lever"
    // did not exist before it was called.
    ASSERT_EQ(descriptor->resolveName(&resolved, "Hatch", 6, nullptr), PE_NO_ERROR);
    ASSERT_NE(resolved, nullptr);
    EXPECT_STREQ(descriptor->getName(resolved), "Hatch");
    EXPECT_EQ(descriptor->find("HATCH"), resolved);
    Channel* lever = static_cast<Channel*>(descriptor->find("Lever"));
    ASSERT_NE(lever, nullptr);

    PArray<void*> objects;
    ASSERT_EQ(descriptor->listObjects(objects), PE_NO_ERROR);
    // Two values, newest first: Lever, created by find, and then Hatch.
    ASSERT_EQ(objects.getCount(), 2u);
    EXPECT_EQ(objects[0], lever);
    EXPECT_EQ(objects[1], resolved);
}
