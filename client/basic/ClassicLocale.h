#pragma once

// Numbers are written and read in the classic "C" form (a full stop as the decimal point) whatever
// locale the process was given: configuration files and server texts depend on it, and GUI toolkits
// may switch the process locale to the user's at start-up.

#include <locale.h>

// The classic locale as a locale object, created once and kept for the life of the process.
locale_t ClassicLocale();

// Makes the calling thread use the classic locale while it lives, then restores the thread's
// previous locale. Other threads are not affected.
class ClassicLocaleScope {
public:
    ClassicLocaleScope();
    ~ClassicLocaleScope();
    ClassicLocaleScope(const ClassicLocaleScope&) = delete;
    ClassicLocaleScope& operator=(const ClassicLocaleScope&) = delete;

private:
    locale_t previous_;
};
