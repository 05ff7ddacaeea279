// Configuration lines from any bytes, read by the memory line reader as the global override's settings
// text is read: every line is taken apart and typed, and a setting written back in its saved form reads
// back as the same setting.
#include "basic/ConfigLine.h"

#include "FuzzSupport.h"
#include "basic/ConfigFile.h"

#include <cmath>

namespace {

// A number is saved in its short form, which may read back as a nearby number ("%g" keeps six digits);
// that number, saved again, must read back as itself.
double SavedTwice(double number) {
    Global::Value once;
    Global::Value twice;
    FUZZ_CHECK(Config::TypeValue(Config::FormatNumber(number), &once) != Config::ValueType::Invalid);
    FUZZ_CHECK(Config::TypeValue(Config::FormatNumber(once.number), &twice) != Config::ValueType::Invalid);
    FUZZ_CHECK(std::isnan(once.number) || twice.number == once.number);
    return once.number;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    Strong<Config::ILineReader> reader = Config::CreateMemStreamLineReader(data, size);
    if (!reader)
        return 0;
    bool badText = false;
    nstl::wstring text;
    std::size_t lines = 0;
    while (reader->ReadLine(&badText, &text)) {
        FUZZ_CHECK(++lines <= size + 1);
        Config::Line line;
        Config::ParseLine(text, &line);
        if (!line.isAssignment)
            continue;
        Global::Value value;
        if (Config::TypeValue(line.value, &value) == Config::ValueType::Invalid)
            continue;
        const nstl::wstring saved = Config::FormatLine(value, line.name);
        if (saved.empty())
            continue;
        Config::Line again;
        Config::ParseLine(saved, &again);
        FUZZ_CHECK(again.isAssignment && again.name == line.name);
        Global::Value back;
        FUZZ_CHECK(Config::TypeValue(again.value, &back) != Config::ValueType::Invalid);
        FUZZ_CHECK(back.kind == value.kind);
        if (value.kind == Global::Value::STRING)
            FUZZ_CHECK(back.text == value.text);
        else
            FUZZ_CHECK(std::isnan(back.number) || SavedTwice(value.number) == back.number);
    }
    return 0;
}
