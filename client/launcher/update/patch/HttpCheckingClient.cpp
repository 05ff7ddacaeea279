#include "launcher/update/patch/HttpCheckingClient.h"

#include "io/MemoryStream.h"
#include "launcher/step/StringIds.h"
#include "launcher/step/StringTable.h"
#include "launcher/transfer/BodyLimits.h"
#include "launcher/update/server/PatchChain.h"
#include "launcher/update/server/ServerVersion.h"

HttpCheckingClient::HttpCheckingClient(const ServerConfig& server, nstl::vector<nstl::wstring> versions)
    : versions_(versions), client_(new AbstractServer::AbstractServerBase(server)) {}

Strong<HttpCheckingClient> HttpCheckingClient::Create(const ServerConfig& server,
                                                      const nstl::wstring& installedVersion,
                                                      const MultiPatch* job) {
    if (installedVersion.empty() || job == nullptr || job->patches.empty())
        return nullptr;
    nstl::vector<nstl::wstring> versions;
    versions.push_back(installedVersion);
    for (const PatchDescription& description : job->patches)
        versions.push_back(description.version);
    return Strong<HttpCheckingClient>(new HttpCheckingClient(server, versions));
}

bool HttpCheckingClient::Start() {
    client_->SetBodyLimit(BodyLimit::kDocument);
    client_->dataEvent.Connect<&HttpCheckingClient::OnData>(this);
    client_->serverErrorEvent.Connect<&HttpCheckingClient::OnServerError>(this);
    client_->logicErrorEvent.Connect<&HttpCheckingClient::OnLogicError>(this);
    client_->Request(LoadResString(StringId::kPatchesHistoryFile));
    return true;
}

bool HttpCheckingClient::Update(std::uint64_t elapsedMs) {
    Strong<HttpCheckingClient> self(this);
    Strong<AbstractServer::AbstractServerBase> client = client_;
    return client->Update(elapsedMs);
}

void HttpCheckingClient::OnData(const char* data, std::size_t length) {
    Strong<CMemoryStream> stream(new CMemoryStream);
    if (length > 0)
        stream->Write(data, length);
    stream->Seek(0);
    Strong<PatchesTree> tree = LoadPatchesTree(stream);
    if (!tree) {
        logicErrorEvent.Invoke(-3);
        return;
    }
    if (IsPatchSequenceValid(*tree, versions_))
        chainValidEvent.Invoke();
    else
        chainInvalidEvent.Invoke();
}
