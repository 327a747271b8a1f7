/*
 * Holds one global copy of the English texts, looked up by group, caption kind and result code.
 * Every message box goes through an atomic hook that starts as a function printing at error level.
 * The show functions pick the caption by group and kind, turn the code into text with textFor,
 * then block in the hook until it returns.
 */
#include "src/savesystem/savesystem_messages.h"

#include <atomic>

#include "PlinthPrint.h"

namespace savesystem::win32
{

namespace
{

// The texts every culture gets.
// clang-format off
constexpr SaveSystemTexts kEnglishTexts = {
    {
        // load (0)                 save (1)                  erase (2)
        {"Save Data",              "Save Data",              "Save Data"},               // general (0)
        {"Load Common Save Data",  "Save Common Save Data",  "Erase Common Save Data"},  // common (1)
        {"Load World Save Data",   "Save World Save Data",   "Erase World Save Data"},   // world (2)
    },
    {
        "An unknown I/O error occurred.",                                       // -1
        "The save data is corrupt.",                                            // -2
        "The save data could not be found.",                                    // -3
        "There is insufficient free space available for the save data.",       // -4
        "Access to the save data was not permitted by the operating system.",  // -5
    },
    "An unexpected error occurred.",
    "Save Data",
};
// clang-format on
static_assert(sizeof(kEnglishTexts.resultTexts) / sizeof(kEnglishTexts.resultTexts[0]) ==
              -kSaveAccessDenied);

// Copied from the English table on first use, so getSaveSystemTexts works even before
// setupSaveSystemTexts runs.
SaveSystemTexts& globalTexts()
{
    static SaveSystemTexts texts = kEnglishTexts;
    return texts;
}

// Flags are ignored; answering kButtonNone tells callers that no button was pressed.
int32_t printMessageBox(const char* caption, const char* text, uint32_t /*flags*/)
{
    Plinth::Print(Plinth::PRINT_ERROR, "%s: %s\n", caption, text);
    return kButtonNone;
}

std::atomic<MessageBoxHook>& currentHook()
{
    // Atomic because worker threads call showMessageBox while the application may be installing
    // its hook.
    static std::atomic<MessageBoxHook> hook{printMessageBox};
    return hook;
}

void showGroupMessage(int32_t group, int32_t code, int32_t kind)
{
    const SaveSystemTexts& texts = getSaveSystemTexts();
    // A kind outside the table takes the load caption.
    const int32_t column = kind >= 0 && kind < kMessageKindCount ? kind : kMessageLoad;
    showMessageBox(texts.captions[group][column], texts.textFor(code),
                   kMessageBoxOk | kMessageBoxIconExclamation);
}

}  // namespace

void setMessageBoxHook(MessageBoxHook hook)
{
    // Null is replaced by the default, so showMessageBox can call the loaded hook without a check.
    currentHook().store(hook != nullptr ? hook : printMessageBox);
}

MessageBoxHook getMessageBoxHook()
{
    return currentHook().load();
}

int32_t showMessageBox(const char* caption, const char* text, uint32_t flags)
{
    return currentHook().load()(caption, text, flags);
}

void setupSaveSystemTexts(const char* /*culture*/)
{
    // The culture is ignored, and each call overwrites the record with the English texts.
    globalTexts() = kEnglishTexts;
}

const SaveSystemTexts& getSaveSystemTexts()
{
    return globalTexts();
}

const char* SaveSystemTexts::textFor(int32_t code) const
{
    // Codes -1 to -5 map by -code - 1 to indexes 0 to 4; for example, -3 gives index 2, the
    // not-found text. 0, positive codes and codes below -5 get unexpectedText.
    if (code <= kSaveIoError && code >= kSaveAccessDenied)
    {
        return resultTexts[-code - 1];
    }
    return unexpectedText;
}

void showGeneralMessage(int32_t code)
{
    // General messages have no save or erase variants, so the general row always uses the load
    // column.
    showGroupMessage(kMessageGeneral, code, kMessageLoad);
}

void showCommonMessage(int32_t code, int32_t kind)
{
    showGroupMessage(kMessageCommon, code, kind);
}

void showWorldMessage(int32_t code, int32_t kind)
{
    showGroupMessage(kMessageWorld, code, kind);
}

}  // namespace savesystem::win32
