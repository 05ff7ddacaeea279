// A store's configuration file from any bytes: loaded and saved, again and again, it settles on one file.
#include "FuzzSupport.h"
#include "basic/StorageLoader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A store of its own, so that the program's stores stay out of it.
constinit const Global::StorageTag kFuzzStorage{1, "fuzz"};

std::string ReadBack(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Loads `path` into a fresh store and saves it again; the saved bytes, or nothing when it saved nothing.
std::string LoadAndSave(const std::string& path) {
    StorageLoader store(&kFuzzStorage);
    store.LoadFile(nstl::string(path.c_str()));
    if (!store.Save())
        return std::string();
    return ReadBack(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    const std::string path = fuzz_support::ScratchFolder() + "/Global.cfg";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
    // A number is saved in its six-digit form, which may load as a nearby number: from the second save on,
    // the file stays as it is.
    if (LoadAndSave(path).empty())
        return 0;
    const std::string second = LoadAndSave(path);
    const std::string third = LoadAndSave(path);
    FUZZ_CHECK_SHOW(third == second, second + "\n---\n" + third);
    return 0;
}
