// A module of the game installation that the launcher process has loaded.
extern "C" int CheckModuleAnswer() {
    return 42;
}
