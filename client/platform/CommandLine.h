#pragma once

#include <string>
#include <string_view>
#include <vector>

// Command lines in the Windows form, the one place that quotes and splits them. The launcher starts
// its peers from argument lists; a Windows-style text remains only where it is the contract: a line
// given as one text (the diagnostics tool's entry of the string table, the parameters of an elevated
// restart). This turns such a text into the argument vector a program receives, by the rules of the
// Windows C runtime, and back. The text is UTF-8: the rules only look at ASCII blanks, quotes and
// backslashes, so multi-byte characters pass through untouched.
namespace platform {

// Splits a whole command line. The first argument is the program name, read by the simpler rule
// the runtime uses for it: quotes switch quoting on and off and are dropped, backslashes are
// ordinary characters. The others follow the argument rules: 2n backslashes before a quote give n
// backslashes and the quote opens or closes quoting; 2n+1 backslashes before a quote give n
// backslashes and a literal quote; backslashes elsewhere are literal; inside quotes a doubled quote
// gives one literal quote. Blanks and tabs outside quotes separate arguments.
std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

// Whether an argument that needs no quotes gets them all the same (a line whose form is fixed, such
// as a folder always written between quotes).
enum class WindowsQuoting { WhenNeeded, Always };

// The form of one argument (not the program name) that SplitWindowsCommandLine reads back as the
// same text: unchanged when it needs no quoting (and `quoting` allows), otherwise between quotes with
// the backslashes before a quote doubled.
std::string QuoteWindowsArgument(std::string_view argument,
                                 WindowsQuoting quoting = WindowsQuoting::WhenNeeded);

// The form of a program name: between quotes when it holds a blank or a tab or is empty. A program
// name cannot hold a quote in this form; one that does is refused with an empty result.
std::string QuoteWindowsProgramName(std::string_view program);

// Joins a vector into one command line that splits back into the same vector; empty when the
// program name cannot be written (see QuoteWindowsProgramName).
std::string JoinWindowsCommandLine(const std::vector<std::string>& arguments);

} // namespace platform
