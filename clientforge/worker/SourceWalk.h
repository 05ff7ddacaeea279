#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Worker {

// One file of the source as the copy takes it, both paths relative to the source.
struct SourceFile {
    std::filesystem::path listed; // where the walk met it
    std::filesystem::path read;   // the file itself, or the file a link inside the source names
};

// True when `inner` is `outer` or lies below it; both are compared part by part as given.
bool LiesWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Every file below `source`, hidden ones included, in the order the walk gives. Links are never followed
// out of the source: a link to a file inside it stands for that file, every other link (to a folder,
// to something outside, dangling) is left out and handed to `skipped` with the reason.
std::vector<SourceFile>
ListSource(const std::filesystem::path& source,
           const std::function<void(const std::filesystem::path& link, const std::string& reason)>& skipped);

} // namespace Worker
