#pragma once

// The window positions kept in the launcher's registry store, under the current user.

#include "platform/RegistryStore.h"
#include "platform/gui/WindowPlacement.h"

namespace page_host {

class RegistryPositionStore final : public IWindowPositionStore {
public:
    explicit RegistryPositionStore(platform::RegistryStore store) : store(std::move(store)) {}

    std::optional<std::uint32_t> ReadDword(const std::string& key, const std::string& name) override {
        return store.GetDword(platform::RegistryHive::CurrentUser, key, name);
    }
    bool WriteDword(const std::string& key, const std::string& name, std::uint32_t value) override {
        return store.SetDword(platform::RegistryHive::CurrentUser, key, name, value);
    }

private:
    platform::RegistryStore store;
};

} // namespace page_host
