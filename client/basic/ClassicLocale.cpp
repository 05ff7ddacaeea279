/*
 * Creates the "C" locale object on first use and swaps it in per thread.
 */
#include "basic/ClassicLocale.h"

locale_t ClassicLocale() {
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return classic;
}

ClassicLocaleScope::ClassicLocaleScope() : previous_(static_cast<locale_t>(0)) {
    if (const locale_t classic = ClassicLocale())
        previous_ = uselocale(classic);
}

ClassicLocaleScope::~ClassicLocaleScope() {
    // Zero means the constructor switched nothing, so there is nothing to restore.
    if (previous_)
        uselocale(previous_);
}
