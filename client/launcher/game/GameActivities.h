#pragma once

// Puts the game step (command 70) into the main state's activities.

#include "launcher/game/GameFunctor.h"

#include <functional>

void RegisterGameActivities();

// What the game step reads of the installed version file when it is made: from the installed version
// model (empty facts without one) unless a reader is set; tests put in their own.
using GameVersionFactsReader = std::function<GameVersionFacts()>;
void SetGameVersionFactsReader(GameVersionFactsReader reader);
GameVersionFacts ReadGameVersionFacts();
