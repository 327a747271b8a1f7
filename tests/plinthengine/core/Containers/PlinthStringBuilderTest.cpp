/*
 * Tests PStringBuilder, a growable C string whose reported length counts the terminator. Appending
 * more than the capacity holds grows the buffer to the current length plus the appended characters
 * plus 128. The tests cover building from text or from nothing, append and appendInteger, the
 * marker for a null text, the growth arithmetic, and leaving the text unchanged when a buffer
 * cannot be allocated.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ContainerTestSupport.h"
#include "PlinthStringBuilder.h"
#include "support/PrintCapture.h"

namespace
{

using ContainerTests::AllocationControl;
using Plinth::PStringBuilder;

TEST(PlinthStringBuilder, BuiltFromTextWithRoomToGrow)
{
    PStringBuilder builder("abc");
    // "abc" takes 4 bytes with its terminator, plus 128 spare, giving 132.
    EXPECT_EQ(builder.getCapacity(), 132u);
    EXPECT_EQ(builder.getLength(), 4u);
    EXPECT_STREQ(builder.getText(), "abc");

    builder.appendInteger(42);
    EXPECT_STREQ(builder.getText(), "abc42");
    EXPECT_EQ(builder.getLength(), 6u);
    EXPECT_EQ(builder.getCapacity(), 132u);
}

TEST(PlinthStringBuilder, EmptyBuilders)
{
    PStringBuilder builder;
    EXPECT_EQ(builder.getText(), nullptr);
    EXPECT_EQ(builder.getLength(), 0u);
    EXPECT_EQ(builder.getCapacity(), 0u);

    builder.append("PlinthEngineWorkerThread");
    builder.appendInteger(3);
    EXPECT_STREQ(builder.getText(), "PlinthEngineWorkerThread3");
    EXPECT_EQ(builder.getLength(), 26u);
    // Growing from empty uses length 0: 0 + 24 characters + 128 = 152, after which the terminator
    // and the digit fit without growing.
    EXPECT_EQ(builder.getCapacity(), 24u + 128u);

    // Appending nothing to an empty builder gives it its terminator.
    PStringBuilder blank;
    blank.append("");
    EXPECT_STREQ(blank.getText(), "");
    // An empty append still gives an empty builder its terminator, so the length becomes 1; a
    // second empty append changes nothing.
    EXPECT_EQ(blank.getLength(), 1u);
    blank.append("");
    EXPECT_EQ(blank.getLength(), 1u);
}

TEST(PlinthStringBuilder, AppendedTexts)
{
    struct AppendCase
    {
        const char* start;
        const char* appended;  // null: the integer below instead
        int integer;
        const char* expected;
    };
    // clang-format off
    const AppendCase cases[] = {
        {"x",    nullptr, INT_MIN, "x-2147483648"},
        {"x",    nullptr, 0,       "x0"},
        {"-D",   "NAME",  0,       "-DNAME"},
        {"",     "tail",  0,       "tail"},
    };
    // clang-format on
    for (const AppendCase& appendCase : cases)
    {
        PStringBuilder builder(appendCase.start);
        if (appendCase.appended != nullptr)
        {
            builder.append(appendCase.appended);
        }
        else
        {
            builder.appendInteger(appendCase.integer);
        }
        EXPECT_STREQ(builder.getText(), appendCase.expected);
        // The reported length counts the terminator, hence the +1.
        EXPECT_EQ(builder.getLength(), std::string(appendCase.expected).size() + 1);
    }
}

TEST(PlinthStringBuilder, ANullTextAppendsAMarker)
{
    PStringBuilder builder("name: ");
    builder.append(nullptr);
    // A null text appends a fixed marker instead of failing.
    EXPECT_STREQ(builder.getText(), "name: NULL Pointer");
}

TEST(PlinthStringBuilder, GrowsPastItsCapacityKeepingTheText)
{
    PStringBuilder builder("a");
    const std::string chunk(100, 'z');
    std::string expected = "a";
    for (int i = 0; i < 5; ++i)
    {
        // Each 100-character append may grow the buffer, but capacity must always cover the
        // length.
        builder.append(chunk.c_str());
        expected += chunk;
        EXPECT_EQ(builder.getText(), expected);
        EXPECT_EQ(builder.getLength(), expected.size() + 1);
        EXPECT_GE(builder.getCapacity(), builder.getLength());
    }
    // 102 characters fit the first 130; 202 do not: length + appended + 128.
    PStringBuilder once("a");
    once.append(chunk.c_str());
    EXPECT_EQ(once.getCapacity(), 130u);
    once.append(chunk.c_str());
    EXPECT_EQ(once.getCapacity(), 102u + 100u + 128u);
}

TEST(PlinthStringBuilder, WhenTheBufferCannotGrowTheTextIsNotAppended)
{
    PStringBuilder builder("abc");
    AllocationControl allocations;
    allocations.failAll();
    PlinthTest::PrintCapture capture;
    // The 200 characters need a larger buffer, whose allocation fails, so the text stays as it
    // was; PrintCapture collects whatever is printed meanwhile.
    builder.append(std::string(200, 'q').c_str());
    EXPECT_STREQ(builder.getText(), "abc");
    EXPECT_EQ(builder.getLength(), 4u);
    builder.append("de");  // still fits without growing
    EXPECT_STREQ(builder.getText(), "abcde");

    // A builder constructed while allocations fail holds no text and has length 0.
    PStringBuilder failed("xyz");
    EXPECT_EQ(failed.getText(), nullptr);
    EXPECT_EQ(failed.getLength(), 0u);
}

}  // namespace
