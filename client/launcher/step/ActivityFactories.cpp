/*
 * Keeps two process-wide tables, one for steps and one for containers, that map a page command to
 * the factory creating its activity. Setting and finding go through the same function-local maps,
 * which are built on first use and so are ready even for a registration during static
 * initialisation.
 */
#include "launcher/step/ActivityFactories.h"

#include <map>
#include <utility>

namespace Activities {
namespace {

std::map<int, StepFactory>& Steps() {
    static std::map<int, StepFactory> factories;
    return factories;
}

std::map<int, ContainerFactory>& Containers() {
    static std::map<int, ContainerFactory> factories;
    return factories;
}

template <class Map, class Factory>
void Put(Map& map, int command, Factory factory) {
    if (factory)
        map[command] = std::move(factory);
    else
        map.erase(command);
}

} // namespace

void SetStepFactory(int command, StepFactory factory) {
    Put(Steps(), command, std::move(factory));
}

void SetContainerFactory(int command, ContainerFactory factory) {
    Put(Containers(), command, std::move(factory));
}

// The pointer refers into the map: it survives registrations for other commands, but not the
// removal of this one.
const StepFactory* FindStepFactory(int command) {
    const auto found = Steps().find(command);
    return found == Steps().end() ? nullptr : &found->second;
}

const ContainerFactory* FindContainerFactory(int command) {
    const auto found = Containers().find(command);
    return found == Containers().end() ? nullptr : &found->second;
}

} // namespace Activities
