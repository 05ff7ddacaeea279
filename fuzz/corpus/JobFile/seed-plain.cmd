  "/game/patches/1.0-1.1.pak" "/game/patches/game.version"
