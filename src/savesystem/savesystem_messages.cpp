#include "src/savesystem/savesystem_messages.h"

#include <atomic>

#include "PlinthPrint.h"
#include "src/savesystem/platform_windows_utility.h"

namespace savesystem::win32
{

namespace
{

int32_t printMessageBox(const char* caption, const char* text, uint32_t /*flags*/)
{
    Plinth::Print(Plinth::PRINT_ERROR, "%s: %s\n", caption, text);
    return kButtonNone;
}

std::atomic<MessageBoxHook>& currentHook()
{
    static std::atomic<MessageBoxHook> hook{printMessageBox};
    return hook;
}

void showGroupMessage(int32_t group, int32_t code, int32_t kind)
{
    const SaveSystemTexts& texts = platform::windows::Utility::getSaveSystemTexts();
    // A kind outside the table takes the load caption.
    const int32_t column = kind >= 0 && kind < kMessageKindCount ? kind : kMessageLoad;
    showMessageBox(texts.captions[group][column], texts.textFor(code),
                   kMessageBoxOk | kMessageBoxIconExclamation);
}

}  // namespace

void setMessageBoxHook(MessageBoxHook hook)
{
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

const char* SaveSystemTexts::textFor(int32_t code) const
{
    if (code <= kSaveIoError && code >= kSaveAccessDenied)
    {
        return resultTexts[-code - 1];
    }
    return unexpectedText;
}

void showGeneralMessage(int32_t code)
{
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
