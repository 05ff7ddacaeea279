/*
 * Gathers what a copy run needs: its paths, filter lists, event sink, free space and launcher
 * bytes. The lists are loaded once, in the constructor, and handed out from then on, so later
 * changes to the override files are not seen. Free space and the launcher are instead fetched at
 * each call, unless a value was set in their place.
 */
#include "clientforge/worker/WorkerSettings.h"

#include "clientforge/resources/Resources.h"
#include "clientforge/resources/StringTable.h"
#include "clientforge/worker/TrueCase.h"

#include <sys/statvfs.h>
#include <wx/mstream.h>

namespace Worker::Settings {
namespace {

Filters::FiltersPtr LoadList(int id, const std::filesystem::path& programFolder) {
    const wxString name = StringTable::Text(id);
    // An override that is found but yields no list falls through to the carried copy.
    if (const auto file = FindAnyCase(programFolder, name.utf8_string())) {
        if (auto filters = Filters::CreateFiltersFromFile(wxString::FromUTF8(file->string())))
            return filters;
    }
    const auto stream = Resources::GetStreamResource(id, Resources::kFilterType);
    return Filters::CreateFiltersFromStream(*stream);
}

} // namespace

wxWorkerSettings::wxWorkerSettings(const wxString& destination, std::shared_ptr<WorkerEventSink> sink,
                                   const wxString& source, const std::filesystem::path& programFolder)
    : source_(source), destination_(destination), sink_(std::move(sink)) {
    include_ = LoadList(Resources::kIncludeFiltersId, programFolder);
    exclude_ = LoadList(Resources::kExcludeFiltersId, programFolder);
    critical_ = LoadList(Resources::kCriticalFiltersId, programFolder);
}

Filters::FiltersPtr wxWorkerSettings::Filters(int kind) const {
    switch (kind) {
    case kExcludeFilters:
        return exclude_;
    case kCriticalFilters:
        return critical_;
    default:
        return include_;
    }
}

wxString wxWorkerSettings::Path(int kind) const {
    return kind == kDestinationPath ? destination_ : source_;
}

double wxWorkerSettings::FreeSpace(const std::filesystem::path& destination) const {
    // A set value of 0 counts as set and is returned; only an empty optional asks the disk.
    if (freeSpace_)
        return *freeSpace_;
    struct statvfs disk {};
    if (::statvfs(destination.c_str(), &disk) != 0)
        return 0;
    // Counts the blocks open to unprivileged users, in fragment-size units: 1000 blocks of 4096
    // give 4096000 bytes. Converting before multiplying avoids integer overflow.
    return static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
}

std::unique_ptr<wxInputStream> wxWorkerSettings::LauncherStream() const {
    // The stream reads launcher_ in place without copying it, so these settings must outlive the
    // stream and the bytes must not be replaced while it is read.
    if (launcher_)
        return std::make_unique<wxMemoryInputStream>(launcher_->data(), launcher_->size());
    return Resources::GetStreamResource(Resources::kLauncherId, Resources::kAppType);
}

std::filesystem::path wxWorkerSettings::ProgramFolder() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

} // namespace Worker::Settings
