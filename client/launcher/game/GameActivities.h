#pragma once

// Puts the game step (command 70) and the portal-client container (command 3700) into the main
// state's activities, the portal client's hand-over into the launcher's start, and the real link
// with the portal client into the progressive download.

#include "launcher/game/GameFunctor.h"

#include <functional>

void RegisterGameActivities();

// What the game step reads of the installed version file when it is made: from the installed version
// model (empty facts without one) unless a reader is set; tests put in their own.
using GameVersionFactsReader = std::function<GameVersionFacts()>;
void SetGameVersionFactsReader(GameVersionFactsReader reader);
GameVersionFacts ReadGameVersionFacts();
