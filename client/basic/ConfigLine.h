#pragma once

// One line of a configuration file ("Profiles/Launcher.cfg", "Personal/Global.cfg", the settings
// text of the global override): a comment, an assignment "name = value" or a command
// "name arguments". This is the grammar; executing a line into the settings is the store's job
// (StorageLoader::ExecuteLine).

#include "basic/GlobalValue.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

namespace Config {

struct Line {
    nstl::wstring raw;      // the line as read
    bool isComment = false; // blank, or starting with ";", "#" or "//"
    bool isAssignment = false;
    nstl::wstring name;
    nstl::wstring value;                // after "=", or a command's argument text
    nstl::vector<nstl::wstring> tokens; // the value split into tokens
};

// Takes a line apart; always succeeds.
bool ParseLine(const nstl::wstring& text, Line* line);

enum class ValueType { Invalid, Text, Boolean, Number };

// The value of an assignment: a quoted text (outer quotes removed, nothing escaped), exactly
// "true" or "false", or a number read as "%lf" reads it. Invalid when it is none of these (an
// empty value, or one that does not start with a number); value is then left alone.
ValueType TypeValue(const nstl::wstring& text, Global::Value* value);

// The integer text of a number that is whole to within 1e-8 and fits in 64 bits, its "%g" text
// otherwise (so NaN and the infinities read "nan", "inf" and "-inf").
nstl::wstring FormatNumber(double number);

// The saved form of a setting: "name = 12", "name = 0.5" or "name = \"text\"". Empty (no line) for
// NONE, for a text that holds a line break, which could not be read back as one line and would add
// lines of its own, and for a name that begins with a byte-order mark, which the line readers drop
// (both reported).
nstl::wstring FormatLine(const Global::Value& value, const nstl::wstring& name);

} // namespace Config
