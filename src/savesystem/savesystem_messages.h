// What the save system tells the user: the captions and texts of its message
// boxes, shown from the save operations' worker threads, and the replaceable
// message box behind them. The save system itself never opens a window: the
// application framework installs a box that can, and until it does every box
// is written to the engine's print at level 3.
#pragma once

#include <cstdint>

#include "src/savesystem/savesystem_results.h"

namespace savesystem::win32
{

// Caption kinds of the common and world groups.
enum MessageKind : int32_t
{
    kMessageLoad = 0,
    kMessageSave = 1,
    kMessageErase = 2,
};
constexpr int32_t kMessageKindCount = 3;

// Caption groups.
enum MessageGroup : int32_t
{
    kMessageGeneral = 0,  // listing worlds and the checks built on it
    kMessageCommon = 1,   // the common folder
    kMessageWorld = 2,    // a world's folder
};
constexpr int32_t kMessageGroupCount = 3;

// Message box flags: buttons in the low nibble, then the icon, then modality.
constexpr uint32_t kMessageBoxOk = 0x0;
constexpr uint32_t kMessageBoxOkCancel = 0x1;
constexpr uint32_t kMessageBoxYesNoCancel = 0x3;
constexpr uint32_t kMessageBoxButtonMask = 0xF;
constexpr uint32_t kMessageBoxIconExclamation = 0x30;
constexpr uint32_t kMessageBoxIconInformation = 0x40;
constexpr uint32_t kMessageBoxSystemModal = 0x1000;

// Buttons a box answers with; 0 when it was not answered.
enum MessageBoxButton : int32_t
{
    kButtonNone = 0,
    kButtonOk = 1,
    kButtonCancel = 2,
    kButtonYes = 6,
    kButtonNo = 7,
};

// Shows a blocking box with the caption, the text and the buttons and icon of
// flags; returns the button pressed. Called from worker threads, several at
// once: an implementation must be safe to call from any thread.
using MessageBoxHook = int32_t (*)(const char* caption, const char* text, uint32_t flags);

// Installs a box; null puts back the default, which prints "caption: text"
// at level 3 and answers kButtonNone.
void setMessageBoxHook(MessageBoxHook hook);
MessageBoxHook getMessageBoxHook();

// Shows a box through the current hook.
int32_t showMessageBox(const char* caption, const char* text, uint32_t flags);

// The captions and texts of the save system's boxes. One global record,
// written before any thread exists and only read afterwards.
struct SaveSystemTexts
{
    const char* captions[kMessageGroupCount][kMessageKindCount];
    const char* resultTexts[5];  // codes -1 to -5
    const char* unexpectedText;  // every other code
    const char* messageCaption;  // the show-message operation's boxes

    // The text for a result code.
    const char* textFor(int32_t code) const;
};

// The global texts; every culture gets the same texts. The application's
// culture module sets them up once, before the engine starts.
void setupSaveSystemTexts(const char* culture);
const SaveSystemTexts& getSaveSystemTexts();

// The text of code under the group's caption for kind, OK button, exclamation
// icon; returns once the box is dismissed.
void showGeneralMessage(int32_t code);
void showCommonMessage(int32_t code, int32_t kind);
void showWorldMessage(int32_t code, int32_t kind);

}  // namespace savesystem::win32
