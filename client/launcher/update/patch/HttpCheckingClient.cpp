/*
 * Downloads the patch history once and holds the job's versions against it. Create lays out the
 * versions, Start sends the request, and the owner's calls to Update drive it until OnData or an
 * error handler raises an event with the outcome.
 */
#include "launcher/update/patch/HttpCheckingClient.h"

#include "io/MemoryStream.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/BodyLimits.h"
#include "launcher/update/server/PatchChain.h"
#include "launcher/update/server/ServerVersion.h"

HttpCheckingClient::HttpCheckingClient(const ServerConfig& server, nstl::vector<nstl::wstring> versions)
    : server_(server), versions_(versions) {}

Strong<HttpCheckingClient> HttpCheckingClient::Create(const ServerConfig& server,
                                                      const nstl::wstring& installedVersion,
                                                      const MultiPatch* job) {
    if (installedVersion.empty() || job == nullptr || job->patches.empty())
        return nullptr;
    // The installed version leads the list, so the step away from it is checked too: 1.0 with
    // patches to 1.1 and 1.2 gives 1.0, 1.1, 1.2.
    nstl::vector<nstl::wstring> versions;
    versions.push_back(installedVersion);
    for (const PatchDescription& description : job->patches)
        versions.push_back(description.version);
    return Strong<HttpCheckingClient>(new HttpCheckingClient(server, versions));
}

bool HttpCheckingClient::Start() {
    Request(server_, LoadResString(StringId::kPatchesHistoryFile), BodyLimit::kDocument);
    return true;
}

bool HttpCheckingClient::Update(std::uint64_t elapsedMs) {
    return Poll(elapsedMs);
}

bool HttpCheckingClient::OnData(const char* data, std::size_t length) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (length > 0)
        stream->Write(data, length);
    // Writing leaves the position behind the body, so the stream is rewound before it is parsed.
    stream->Seek(0);
    Strong<PatchesTree> tree = LoadPatchesTree(stream);
    if (!tree) {
        logicErrorEvent.Invoke(-3);
        return true;
    }
    if (IsPatchSequenceValid(*tree, versions_))
        chainValidEvent.Invoke();
    else
        chainInvalidEvent.Invoke();
    return true;
}
