/*
 * Splits a Windows command line into arguments and builds lines that split back the same way.
 * Splitting moves one position through the text: the program name first, then blanks and arguments
 * in turn. Joining writes the first element by the program name rule and the rest by the argument
 * rule, because backslashes count differently in the two.
 */
#include "platform/CommandLine.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads the program name from `pos`; leaves `pos` on the first character after it.
std::string ReadProgramName(std::string_view text, std::size_t& pos) {
    std::string name;
    bool quoted = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsBlank(c))
            break;
        name.push_back(c);
    }
    return name;
}

// Each round counts a run of backslashes, then lets the next character decide what they mean. For
// a\\"b c" the two backslashes before the quote give one, the quote opens quoting, the blank is
// kept, and the result is a\b c.
std::string ReadArgument(std::string_view text, std::size_t& pos) {
    std::string argument;
    bool quoted = false;
    while (pos < text.size()) {
        std::size_t backslashes = 0;
        while (pos < text.size() && text[pos] == '\\') {
            ++backslashes;
            ++pos;
        }
        if (pos < text.size() && text[pos] == '"') {
            argument.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                argument.push_back('"');
            } else if (quoted && pos + 1 < text.size() && text[pos + 1] == '"') {
                // The extra step here and the one below pass both quotes of the pair, and quoting
                // stays on.
                argument.push_back('"');
                ++pos;
            } else {
                quoted = !quoted;
            }
            ++pos;
            continue;
        }
        // Added before the end check, so that backslashes closing the text or standing before a
        // blank are kept.
        argument.append(backslashes, '\\');
        if (pos >= text.size() || (!quoted && IsBlank(text[pos])))
            break;
        argument.push_back(text[pos]);
        ++pos;
    }
    return argument;
}

void SkipBlanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
}

} // namespace

std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::size_t pos = 0;
    // The runtime does not skip leading blanks before the program name: a line that starts with a
    // blank has an empty program name.
    if (commandLine.empty())
        return arguments;
    arguments.push_back(ReadProgramName(commandLine, pos));
    for (;;) {
        // Skipping before the size check keeps trailing blanks from adding an empty argument; a
        // bare "" still yields one.
        SkipBlanks(commandLine, pos);
        if (pos >= commandLine.size())
            break;
        arguments.push_back(ReadArgument(commandLine, pos));
    }
    return arguments;
}

std::string QuoteWindowsArgument(std::string_view argument, WindowsQuoting quoting) {
    // An empty argument is always quoted, since unquoted it would vanish between the blanks.
    if (quoting == WindowsQuoting::WhenNeeded && !argument.empty() &&
        argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Doubles the run and adds one to escape the quote: one backslash before a quote
            // becomes three, which ReadArgument turns back into one backslash and a literal quote.
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // The closing quote must not be taken as escaped by the backslashes that end the argument.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

std::string QuoteWindowsProgramName(std::string_view program) {
    if (program.find('"') != std::string_view::npos)
        return {};
    if (!program.empty() && program.find_first_of(" \t") == std::string_view::npos)
        return std::string(program);
    // Backslashes are not doubled here, as ReadProgramName takes them literally.
    return "\"" + std::string(program) + "\"";
}

std::string JoinWindowsCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return {};
    std::string line = QuoteWindowsProgramName(arguments.front());
    // Only a refused name gives an empty text; an empty name comes back as two quotes.
    if (line.empty())
        return {};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        line.push_back(' ');
        line += QuoteWindowsArgument(arguments[i]);
    }
    return line;
}

} // namespace platform
