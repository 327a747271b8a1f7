/*
 * Checks the message boxes shown for save system result codes. Each case calls the show function
 * for one group (general, common or world), with a kind (load, save or erase) and a code. A
 * MessageRecorder catches the single box so its caption, text and flags can be checked. With the
 * hook cleared, the box goes to the error log as caption, colon and text.
 */
#include <gtest/gtest.h>

#include "savesystem_test_support.h"
#include "src/savesystem/savesystem_messages.h"
#include "support/PrintCapture.h"

namespace
{

using namespace savesystem::win32;
using savetest::MessageRecorder;

TEST(SaveSystemMessages, CaptionsAndTextsByGroupKindAndCode)
{
    struct Case
    {
        void (*show)(int32_t code);
        int32_t code;
        const char* caption;
        const char* text;
    };
    // The caption comes from the group and kind alone; codes 12, 22 and -6 have no text of their
    // own and all give the unexpected-error text.
    const Case cases[] = {
        {[](int32_t code) { showGeneralMessage(code); }, -1, "Save Data",
         "An unknown I/O error occurred."},
        {[](int32_t code) { showCommonMessage(code, kMessageLoad); }, -2, "Load Common Save Data",
         "The save data is corrupt."},
        {[](int32_t code) { showCommonMessage(code, kMessageSave); }, 12, "Save Common Save Data",
         "An unexpected error occurred."},
        {[](int32_t code) { showCommonMessage(code, kMessageErase); }, -5, "Erase Common Save Data",
         "Access to the save data was not permitted by the operating system."},
        {[](int32_t code) { showWorldMessage(code, kMessageLoad); }, -3, "Load World Save Data",
         "The save data could not be found."},
        {[](int32_t code) { showWorldMessage(code, kMessageSave); }, -4, "Save World Save Data",
         "There is insufficient free space available for the save data."},
        {[](int32_t code) { showWorldMessage(code, kMessageErase); }, 22, "Erase World Save Data",
         "An unexpected error occurred."},
        {[](int32_t code) { showWorldMessage(code, kMessageErase); }, -6, "Erase World Save Data",
         "An unexpected error occurred."},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.caption);
        MessageRecorder recorder;
        test.show(test.code);
        const auto boxes = recorder.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, test.caption);
        EXPECT_EQ(boxes[0].text, test.text);
        // The flags are the same for every group, kind and code in these cases.
        EXPECT_EQ(boxes[0].flags, 0x30u);
    }
}

// Without a display the boxes go to the log.
TEST(SaveSystemMessages, TheDefaultBoxPrintsAnError)
{
    setMessageBoxHook(nullptr);
    PlinthTest::PrintCapture capture;
    showWorldMessage(-2, kMessageLoad);
    EXPECT_EQ(capture.text(Plinth::PRINT_ERROR),
              "Load World Save Data: The save data is corrupt.\n");
    // With no hook, showMessageBox returns kButtonNone, even for a yes/no/cancel box.
    EXPECT_EQ(showMessageBox("a", "b", kMessageBoxYesNoCancel), kButtonNone);
}

}  // namespace
