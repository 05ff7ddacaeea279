/*
 * Keeps each value in a map under its key and name together, so what WriteDword stores ReadDword
 * returns for the life of the object.
 */
#pragma once

#include "platform/gui/WindowPlacement.h"

#include <map>
#include <string>
#include <utility>

namespace testing_support {

// The window-position store kept in memory.
class MemoryPositionStore : public page_host::IWindowPositionStore {
public:
    std::optional<std::uint32_t> ReadDword(const std::string& key, const std::string& name) override {
        // An absent pair gives nullopt, which keeps it apart from a stored 0.
        const auto it = values.find({key, name});
        return it == values.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
    }
    bool WriteDword(const std::string& key, const std::string& name, std::uint32_t value) override {
        values[{key, name}] = value;
        return true;
    }

    std::map<std::pair<std::string, std::string>, std::uint32_t> values;
};

} // namespace testing_support
