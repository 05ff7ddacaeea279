#pragma once

#include "clientforge/worker/Filters.h"
#include "clientforge/worker/WorkerEvents.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>
#include <wx/stream.h>
#include <wx/string.h>

namespace Worker::Settings {

enum FilterKind { kIncludeFilters = 0, kExcludeFilters = 1, kCriticalFilters = 2 };
enum PathKind { kSourcePath = 0, kDestinationPath = 1 };

class IWorkerSettings {
public:
    // Kind 1 the exclude list, 2 the critical list, any other the include list; each may be null.
    virtual Filters::FiltersPtr Filters(int kind) const = 0;
    // Kind 1 the destination folder, any other the source folder.
    virtual wxString Path(int kind) const = 0;
    // Null when no window takes the events.
    virtual std::shared_ptr<WorkerEventSink> EventSink() const = 0;
    virtual ~IWorkerSettings() = default;

    // The free space of the destination's disk in bytes; 0 when it cannot be read.
    virtual double FreeSpace(const std::filesystem::path& destination) const = 0;
    // The launcher written into the copy.
    virtual std::unique_ptr<wxInputStream> LauncherStream() const = 0;
};

class wxWorkerSettings : public IWorkerSettings {
public:
    // Loads the include, exclude and critical lists, each from its override file in the program's
    // folder (any letter case) when there is one, else from the copy the program carries. An empty
    // override file wins and gives an empty list.
    wxWorkerSettings(const wxString& destination, std::shared_ptr<WorkerEventSink> sink,
                     const wxString& source, const std::filesystem::path& programFolder = ProgramFolder());

    Filters::FiltersPtr Filters(int kind) const override;
    wxString Path(int kind) const override;
    std::shared_ptr<WorkerEventSink> EventSink() const override { return sink_; }
    double FreeSpace(const std::filesystem::path& destination) const override;
    std::unique_ptr<wxInputStream> LauncherStream() const override;

    // In place of the disk's figure and the carried launcher.
    void SetFreeSpace(std::optional<double> bytes) { freeSpace_ = bytes; }
    void SetLauncherBytes(std::optional<std::vector<char>> bytes) { launcher_ = std::move(bytes); }

    // The folder of the running program.
    static std::filesystem::path ProgramFolder();

private:
    wxString source_;
    wxString destination_;
    Filters::FiltersPtr include_;
    Filters::FiltersPtr exclude_;
    Filters::FiltersPtr critical_;
    std::shared_ptr<WorkerEventSink> sink_;
    std::optional<double> freeSpace_;
    std::optional<std::vector<char>> launcher_;
};

} // namespace Worker::Settings
