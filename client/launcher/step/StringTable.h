#pragma once

// The launcher's string table: the texts the player sees, several file names, paths and server
// settings, fetched by their numeric id. The table is compiled into the program as UTF-8.

#include "nstl/String.h"

#include <memory>

// The text of an entry; empty for an id the table does not hold.
nstl::wstring LoadResString(int id);

// Message box styles and answers, in the values the launcher's callers pass and test.
namespace MessageBoxStyle {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kOkCancel = 0x1;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
} // namespace MessageBoxStyle

namespace MessageBoxAnswer {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;
} // namespace MessageBoxAnswer

// A message box without an owner window. The program puts in the desktop's; tests put in a fake.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    // Shows the text under the caption and answers the button chosen (MessageBoxAnswer).
    virtual int Show(const nstl::wstring& text, const nstl::wstring& caption, unsigned style) = 0;
};

// The message box that ShowResMessage uses; null: none, the text goes to the internal report and the
// answer is kOk.
void SetMessageBox(std::shared_ptr<IMessageBox> box);
std::shared_ptr<IMessageBox> GetMessageBox();

// The caption of the launcher's own message boxes.
inline constexpr char16_t kMessageCaption[] = u"Launcher.exe";

// Shows entry `id` in a message box with the launcher's caption and the given style; the answer.
int ShowResMessage(int id, unsigned style);
// The same with a text already formatted from an entry (entries that carry a "%s").
int ShowTextMessage(const nstl::wstring& text, unsigned style);
