// The patch server's "CurrentVersion.xdb" answer, read as the version check reads it.
#include "RecordRoundTrip.h"
#include "launcher/update/server/ServerVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_support::QuietReports();
    Strong<CMemoryStream> body = fuzz_support::StreamOf(data, size);
    Strong<CurrentVersion> model = LoadCurrentVersion(body.Get());
    // Input that yields no model is a normal outcome and ends the run; only a loaded record has to
    // survive the round trip.
    if (!model)
        return 0;
    Strong<CMemoryStream> written = fuzz_support::WriteRecord(*model);
    CurrentVersion again;
    // What the writer produced must be readable again, into a fresh record, before the three
    // versions are compared with the first reading.
    FUZZ_CHECK_SHOW(fuzz_support::ReadRecord(written.Get(), again), fuzz_support::Shown(written.Get()));
    FUZZ_CHECK_SHOW(again.gameVersion == model->gameVersion &&
                        again.prepatchVersion == model->prepatchVersion &&
                        again.launcherVersion == model->launcherVersion,
                    fuzz_support::Shown(written.Get()));
    return 0;
}
