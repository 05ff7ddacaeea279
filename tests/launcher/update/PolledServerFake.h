#pragma once

// A server client that a step polls, driven by the test: the next poll runs the action the test put in
// `onUpdate`, once; starts and polls are counted, and their answers are the test's to set.

#include <cstdint>
#include <functional>
#include <utility>

namespace update_test {

template <class Interface>
class PolledServerFake final : public Interface {
public:
    bool Start() override {
        ++starts;
        return startResult;
    }
    bool Update(std::uint64_t) override {
        ++polls;
        if (onUpdate) {
            auto action = std::move(onUpdate);
            onUpdate = nullptr;
            action(*this);
        }
        return updateResult;
    }

    std::function<void(PolledServerFake&)> onUpdate;
    bool startResult = true;
    bool updateResult = true;
    int starts = 0;
    int polls = 0;
};

} // namespace update_test
