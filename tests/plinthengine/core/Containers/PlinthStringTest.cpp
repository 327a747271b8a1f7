/*
 * Checks PString, a string the size of one pointer that either owns a heap copy of its text or
 * borrows a caller's 2-byte-aligned buffer. The tests drive it through set, setToExternalBuffer,
 * copying and comparison with a C string. They check that an out-of-memory set keeps the old text
 * and prints nothing, that an odd buffer is refused with a printed error report, and that a copy
 * owns its text even when the source borrows. The last test puts strings in a PArray so the
 * sanitizers can see each text freed once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ContainerTestSupport.h"
#include "PlinthArray.h"
#include "PlinthString.h"
#include "support/PrintCapture.h"

namespace
{

using ContainerTests::AllocationControl;
using ContainerTests::WithoutLine;
using Plinth::PE_INVALID_ARGUMENT;
using Plinth::PE_NO_ERROR;
using Plinth::PE_OUT_OF_MEMORY;
using Plinth::PString;

TEST(PlinthString, IsOneWord)
{
    // Checked at compile time, so any extra field breaks the build rather than a test.
    static_assert(sizeof(PString) == sizeof(void*));
}

TEST(PlinthString, SetCopiesTheTextTwoByteAligned)
{
    PString text;
    // A default string has no text at all: a null pointer, not an empty string.
    EXPECT_EQ(text.c_str(), nullptr);
    char source[] = "mineral";
    ASSERT_EQ(text.set(source), PE_NO_ERROR);
    EXPECT_NE(text.c_str(), source);
    EXPECT_STREQ(text.c_str(), "mineral");
    // An owned copy starts on an even address, the same alignment a borrowed buffer is required to
    // have.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(text.c_str()) % 2, 0u);
    EXPECT_FALSE(text.isExternal());

    // The source points into the string's own text, three characters past "min". Getting "eral"
    // shows the text was copied before the old text was released.
    ASSERT_EQ(text.set(text.c_str() + 3), PE_NO_ERROR);  // its own text
    EXPECT_STREQ(text.c_str(), "eral");
    // Setting null clears the text and still reports success.
    ASSERT_EQ(text.set(nullptr), PE_NO_ERROR);
    EXPECT_EQ(text.c_str(), nullptr);
}

TEST(PlinthString, AFailedSetKeepsTheOldTextAndReportsNothing)
{
    PString text;
    ASSERT_EQ(text.set("old"), PE_NO_ERROR);
    // From here allocations are made to fail, so the set below cannot get memory.
    AllocationControl allocations;
    allocations.failAll();
    PlinthTest::PrintCapture capture;
    EXPECT_EQ(text.set("new"), PE_OUT_OF_MEMORY);
    EXPECT_STREQ(text.c_str(), "old");
    // The PE_OUT_OF_MEMORY result is the only sign of the failure. Nothing is printed, unlike the
    // odd buffer in the next test.
    EXPECT_EQ(capture.all(), "");

    PString copy(text);  // a copy without memory has no text
    EXPECT_EQ(copy.c_str(), nullptr);
}

TEST(PlinthString, ExternalBuffersAreBorrowed)
{
    // alignas(2) meets the borrowing rule; the next test shows an odd address is refused.
    alignas(2) char buffer[] = "borrowed";
    PString text;
    ASSERT_EQ(text.set("owned"), PE_NO_ERROR);
    ASSERT_EQ(text.setToExternalBuffer(buffer), PE_NO_ERROR);  // frees the owned text
    EXPECT_TRUE(text.isExternal());
    EXPECT_EQ(text.c_str(), buffer);

    // A copy owns its text, also of a borrowed one.
    PString copy(text);
    EXPECT_FALSE(copy.isExternal());
    EXPECT_NE(copy.c_str(), buffer);
    EXPECT_STREQ(copy.c_str(), "borrowed");
    copy = text;
    EXPECT_FALSE(copy.isExternal());

    // Borrowing null clears the string and also drops the external mark.
    ASSERT_EQ(text.setToExternalBuffer(nullptr), PE_NO_ERROR);
    EXPECT_EQ(text.c_str(), nullptr);
    EXPECT_FALSE(text.isExternal());
    // Borrows again so that the destructor runs on a borrowed string.
    ASSERT_EQ(text.setToExternalBuffer(buffer), PE_NO_ERROR);
    // Destroying it leaves the buffer alone (ASan would see a bad free).
}

TEST(PlinthString, AnOddExternalBufferIsRefusedAndReported)
{
    alignas(2) char buffer[] = "xodd";
    PString text;
    ASSERT_EQ(text.set("kept"), PE_NO_ERROR);
    PlinthTest::PrintCapture capture;
    // buffer is 2-aligned, so buffer + 1 is odd. The call fails and the owned "kept" text stays.
    EXPECT_EQ(text.setToExternalBuffer(buffer + 1), PE_INVALID_ARGUMENT);
    EXPECT_STREQ(text.c_str(), "kept");
    char expected[200];
    std::snprintf(expected, sizeof(expected),
                  "include\\PlinthString(#): Plinth::PString::setToExternalBuffer: "
                  "The specified external array (%p) is not 2 byte aligned.\n",
                  static_cast<void*>(buffer + 1));
    // The expected report has # where the source line number would be. WithoutLine is applied to
    // the captured error-level text so the two can be compared.
    EXPECT_EQ(WithoutLine(capture.text(Plinth::PRINT_ERROR)), expected);
}

TEST(PlinthString, EqualityWithACString)
{
    alignas(2) char shared[] = "same";
    PString owned;
    ASSERT_EQ(owned.set("same"), PE_NO_ERROR);
    PString external;
    ASSERT_EQ(external.setToExternalBuffer(shared), PE_NO_ERROR);
    const PString empty;

    // Each case pairs a string with a C text and the result operator== should give for them.
    struct EqualityCase
    {
        const PString* string;
        const char* text;
        bool equal;
    };
    // clang-format off
    const EqualityCase cases[] = {
        {&empty,    nullptr,  true},   // both null
        {&empty,    "",       false},  // no text is not the empty text
        {&owned,    nullptr,  false},
        {&owned,    "same",   true},
        {&owned,    "sam",    false},  // the terminator is compared too
        {&owned,    "samey",  false},
        {&external, shared,   true},   // the same pointer
        {&external, "same",   true},
        {&external, "Same",   false},
    };
    // clang-format on
    for (const EqualityCase& equalityCase : cases)
    {
        // Labels any failure with the text being compared, or "(null)" for a null pointer.
        SCOPED_TRACE(equalityCase.text != nullptr ? equalityCase.text : "(null)");
        EXPECT_EQ(*equalityCase.string == equalityCase.text, equalityCase.equal);
    }
}

TEST(PlinthString, ArraysOfStringsOwnEachText)
{
    Plinth::PArray<PString> names;
    ASSERT_EQ(names.resize(2), PE_NO_ERROR);
    ASSERT_EQ(names[0].set("first"), PE_NO_ERROR);
    ASSERT_EQ(names[1].set("second"), PE_NO_ERROR);
    PString third;
    ASSERT_EQ(third.set("third"), PE_NO_ERROR);
    ASSERT_EQ(names.add(third), PE_NO_ERROR);
    ASSERT_EQ(names.resizeWithPreserve(2), PE_NO_ERROR);

    Plinth::PArray<PString> copy;
    copy = names;
    EXPECT_NE(copy[0].c_str(), names[0].c_str());
    EXPECT_TRUE(copy[1] == "second");
    // Every text is freed exactly once: LeakSanitizer and ASan check it.
}

}  // namespace
