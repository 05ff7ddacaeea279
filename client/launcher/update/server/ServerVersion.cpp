/*
 * Maps the server's version documents to and from their models and loads them from a stream. Each
 * Serialize passes its fields by name to the saver, and the same code serves reading and writing.
 * PatchesTree nests through ExchangeList: its versions are one list, and each version holds a list
 * of updates. The loaders open a reading saver, fill a new model and return null when no saver
 * could be opened.
 */
#include "launcher/update/server/ServerVersion.h"

#include "io/Streams.h"
#include "io/XmlSaver.h"

namespace {

// A list field: a chunk whose children, in order, are the entries. Reading replaces the list by the
// entries found; a missing chunk leaves it empty.
template <class Item>
void ExchangeList(IXmlSaver* saver, const char* name, nstl::vector<Item>& items) {
    if (!saver->StartChunk(name, 0)) {
        // Only reading may empty the list; when writing, the caller's entries must survive a chunk
        // that does not open.
        if (saver->IsReading())
            items.clear();
        return;
    }
    if (saver->IsReading()) {
        // Clearing before the resize makes every entry a fresh one, so no field of an earlier list
        // shows through. The children are counted while the list's own chunk is open.
        items.clear();
        items.Resize(static_cast<std::size_t>(saver->CountChildren()));
    }
    // Entries are numbered from 1 in the document, so items[0] is "Item" 1. When reading, an entry
    // whose chunk does not open keeps its place with default values, so those after it do not
    // shift.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!saver->StartChunk("Item", static_cast<int>(i) + 1))
            continue;
        items[i].Serialize(saver);
        saver->FinishChunk();
    }
    saver->FinishChunk();
}

ObjPtr<IXmlSaver> OpenReader(CDataStream* stream) {
    if (stream == nullptr)
        return nullptr;
    return CreateXmlSaver(stream, kXmlSaverRead);
}

} // namespace

void CurrentVersion::Serialize(IXmlSaver* saver) {
    XmlExchange(saver, "gameVersion", gameVersion);
    XmlExchange(saver, "prepatchVersion", prepatchVersion);
    XmlExchange(saver, "launcherVersion", launcherVersion);
}

void PatchesTree::UpdateItem::Serialize(IXmlSaver* saver) {
    XmlExchange(saver, "beaten", beaten);
    XmlExchange(saver, "upkeeperID", upkeeperID);
    XmlExchange(saver, "weight", weight);
    XmlExchange(saver, "patchedTo", patchedTo);
    XmlExchange(saver, "torrentFile", torrentFile);
}

void PatchesTree::VersionItem::Serialize(IXmlSaver* saver) {
    XmlExchange(saver, "versionNumber", versionNumber);
    XmlExchange(saver, "isCritical", isCritical);
    ExchangeList(saver, "updates", updates);
}

void PatchesTree::Serialize(IXmlSaver* saver) {
    XmlExchange(saver, "ripTorrentFile", ripTorrentFile);
    XmlExchange(saver, "versionFile", versionFile);
    XmlExchange(saver, "repairInstallerFile", repairInstallerFile);
    XmlExchange(saver, "oldVersionNumber", oldVersionNumber);
    ExchangeList(saver, "versions", versions);
}

Strong<CurrentVersion> LoadCurrentVersion(CDataStream* stream) {
    ObjPtr<IXmlSaver> saver = OpenReader(stream);
    if (!saver)
        return nullptr;
    Strong<CurrentVersion> model(new CurrentVersion);
    model->Serialize(saver.Get());
    return model;
}

Strong<PatchesTree> LoadPatchesTree(CDataStream* stream) {
    ObjPtr<IXmlSaver> saver = OpenReader(stream);
    if (!saver)
        return nullptr;
    Strong<PatchesTree> tree(new PatchesTree);
    tree->Serialize(saver.Get());
    // Only these paths are required: an empty versions list or oldVersionNumber still gives a
    // tree, and callers must cope with that.
    if (tree->ripTorrentFile.empty() || tree->versionFile.empty() || tree->repairInstallerFile.empty())
        return nullptr;
    return tree;
}
