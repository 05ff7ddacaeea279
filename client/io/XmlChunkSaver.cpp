/*
 * Writes records to XML and loads them back through one set of chunk calls, the direction being
 * fixed at set-up. Record code opens a chunk, exchanges values and closes it, while a current
 * element and a stack of its parents mark the place in the tree. Objects that records refer to are
 * kept apart: on loading they are created and filled during set-up, and on saving they are written
 * last. Nothing is printed to the stream until the saver is destroyed or its contents are dropped.
 */
#include "io/XmlChunkSaver.h"

#include "basic/ObjectFactory.h"
#include "basic/StrFmt.h"
#include "io/XmlNumbers.h"
#include "io/XmlWriter.h"
#include "nstl/Report.h"

#include <atomic>
#include <cstring>
#include <typeinfo>

namespace {

constexpr char kSource[] = "XmlChunkSaver";
constexpr char kRootName[] = "Base";
// Loading looks up this section and the two fields below by name, so renaming one cuts saved
// documents off from their shared objects.
constexpr char kSharedChunk[] = "SharedClasses";
constexpr char kClassIdField[] = "__ClassTypeID";
constexpr char kObjectIdField[] = "__ServerPtr";
constexpr std::size_t kPrintBuffer = 2048;

// One flag for the whole process, not one per saver. Relaxed access keeps the flag itself
// consistent between threads but orders no other data around it.
std::atomic<bool>& GlobalOption() {
    static std::atomic<bool> option{false};
    return option;
}

// The object must not be null. The line reported is the one in here, so the prefix is what tells
// the callers apart.
void ReportClass(const char* prefix, const CObjectBase* object) {
    const nstl::string text = StrFmt::Format("%s\"%s\"", prefix, typeid(*object).name());
    nstl::Report(kSource, __LINE__, text.c_str());
}

} // namespace

// The set-up methods use the stream without a null test, so it is tested here. A saver whose
// set-up fails is released on return and prints nothing.
ObjPtr<IXmlSaver> CreateXmlSaver(CDataStream* stream, int mode, const char* documentPath) {
    if (mode == kXmlSaverRead) {
        if (stream == nullptr || stream->Data() == nullptr || stream->GetSize() == 0) {
            nstl::Report(kSource, __LINE__, "Can't initialize saver from empty stream");
            return nullptr;
        }
        ObjPtr<CXMLChunkSaver> saver(new CXMLChunkSaver);
        if (!saver->InitRead(stream, documentPath))
            return nullptr;
        return ObjPtr<IXmlSaver>(saver.Get());
    }
    if (mode == kXmlSaverWrite) {
        if (stream == nullptr)
            return nullptr;
        ObjPtr<CXMLChunkSaver> saver(new CXMLChunkSaver);
        if (!saver->InitWrite(stream, documentPath))
            return nullptr;
        return ObjPtr<IXmlSaver>(saver.Get());
    }
    return nullptr;
}

CXMLChunkSaver::CXMLChunkSaver() : document_(std::make_unique<NLXML::CXMLDocument>()) {
    readStack_.reserve(50);
}

CXMLChunkSaver::~CXMLChunkSaver() {
    Save();
}

void CXMLChunkSaver::DestroyContents() {
    Save();
    Reset();
}

void CXMLChunkSaver::Reset() {
    reader_ = nullptr;
    readCurrent_ = nullptr;
    readStack_.clear();
    readTop_ = -1;
    document_ = std::make_unique<NLXML::CXMLDocument>();
    writeStack_.clear();
    writeCurrent_ = nullptr;
    currentFolder_.clear();
    documentPath_.clear();
    noFilePath_ = false;
    folderStack_.clear();
    sharedRead_.Clear();
    sharedIds_.Clear();
    sharedWritten_.clear();
    stringMaps_.clear();
    reading_ = false;
    stream_ = nullptr;
}

bool CXMLChunkSaver::InitRead(CDataStream* stream, const char* documentPath) {
    reading_ = true;
    const auto* data = reinterpret_cast<const char*>(stream->Data());
    reader_ = new NXml::CXmlReader(data, data + stream->GetSize());
    if (reader_->IsTooDeep()) {
        nstl::Report(kSource, __LINE__, "Document nested too deeply");
        return false;
    }
    NXml::XmlElement* root = reader_->GetRoot();
    if (root->name.empty()) {
        nstl::Report(kSource, __LINE__, "Can't find root node");
        return false;
    }
    readCurrent_ = root;
    documentPath_ = documentPath ? documentPath : "";
    // The folder must be set before the shared objects load, because they may read href
    // attributes, which are resolved against it.
    SetFilePath(documentPath_);
    ReadSharedObjects();
    return true;
}

bool CXMLChunkSaver::InitWrite(CDataStream* stream, const char* documentPath) {
    reading_ = false;
    if (!stream->IsWritable()) {
        nstl::Report(kSource, __LINE__, "Read only stream passed");
        return false;
    }
    document_->AddChild(std::make_unique<NLXML::CXMLDeclaration>());
    writeCurrent_ = document_->AddElement(kRootName);
    stream_ = stream;
    documentPath_ = documentPath ? documentPath : "";
    SetFilePath(documentPath_);
    return true;
}

// ---- chunks ----

bool CXMLChunkSaver::StartChunk(const char* name, int index) {
    // Each successful start needs one FinishChunk; a failed one needs none, as it pushes nothing.
    // An index of 1 or more overrides the name. With neither name nor index the current element is
    // pushed and also stays current, so the pairing still holds.
    if (!reading_) {
        if (writeCurrent_ == nullptr)
            return false;
        writeStack_.push_back(writeCurrent_);
        if (index >= 1)
            writeCurrent_ = writeCurrent_->AddElement("Item");
        else if (name != nullptr)
            writeCurrent_ = writeCurrent_->AddElement(name);
        return true;
    }
    if (readCurrent_ == nullptr)
        return false;
    NXml::XmlElement* next = readCurrent_;
    if (index < 1) {
        if (name != nullptr) {
            next = NXml::CXmlReader::FindChild(readCurrent_, name);
            if (next == nullptr)
                return false;
        }
    } else {
        // Items count from 1 over all children, whatever their names: index 3 needs at least three
        // children and takes children[2].
        if (static_cast<std::size_t>(index) > readCurrent_->children.size())
            return false;
        next = readCurrent_->children[static_cast<std::size_t>(index) - 1];
        if (!next->name.Equals("Item") && !next->name.Equals("item")) {
            const nstl::string name = next->name.ToString();
            const nstl::string text =
                StrFmt::Format("Wrong %dth item of container (%s)", index, name.c_str());
            nstl::Report(kSource, __LINE__, text.c_str());
        }
        // A marked item keeps its place in the numbering but cannot be opened. ReadSharedObjects
        // tests the same spelling.
        for (const NXml::XmlAttribute* attribute : next->attributes) {
            if (attribute->name.Equals("skiped"))
                return false;
        }
    }
    readStack_.push_back(readCurrent_);
    ++readTop_;
    readCurrent_ = next;
    return true;
}

void CXMLChunkSaver::FinishChunk() {
    if (reading_) {
        // When reading, one finish too many leaves no current element, so later reads find
        // nothing. When writing, it is reported and the position stays.
        if (readTop_ < 0) {
            readCurrent_ = nullptr;
            return;
        }
        readCurrent_ = readStack_.back();
        readStack_.pop_back();
        --readTop_;
        return;
    }
    if (writeStack_.empty()) {
        nstl::Report(kSource, __LINE__, "Finishing a chunk that was not started");
        return;
    }
    writeCurrent_ = writeStack_.back();
    writeStack_.pop_back();
}

int CXMLChunkSaver::CountChildren() {
    if (reading_)
        return readCurrent_ ? static_cast<int>(readCurrent_->children.size()) : 0;
    return writeCurrent_ ? static_cast<int>(writeCurrent_->ChildCount()) : 0;
}

// Works only when reading and counts from 0, so index 0 is the child StartChunk opens with 1. The
// text is raw, with entities not decoded.
bool CXMLChunkSaver::GetChild(int index, nstl::string* name, nstl::string* text) {
    if (!reading_ || readCurrent_ == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= readCurrent_->children.size())
        return false;
    const NXml::XmlElement* child = readCurrent_->children[static_cast<std::size_t>(index)];
    if (name != nullptr)
        *name = child->name.ToString();
    if (text != nullptr)
        *text = child->text.ToString();
    return true;
}

bool CXMLChunkSaver::GetGlobalOption() {
    return GlobalOption().load(std::memory_order_relaxed);
}

void CXMLChunkSaver::SetGlobalOption(bool flag) {
    GlobalOption().store(flag, std::memory_order_relaxed);
}

// ---- folders ----

void CXMLChunkSaver::SetCurrentFolder(const nstl::string& path, bool reset) {
    // While the flag is set neither pushes nor pops touch the stack, so it must not change between
    // a push and its pop.
    if (noFilePath_)
        return;
    nstl::string folder(path);
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    // Keeps the last slash, so that a file name can be appended directly: "ui/menu/main.xml"
    // becomes "ui/menu/", and a bare "main.xml" becomes empty.
    folder.resize(static_cast<std::size_t>(folder.FindLast('/') + 1));
    if (reset)
        folderStack_.clear();
    folderStack_.push_back(folder);
    currentFolder_ = folder;
}

void CXMLChunkSaver::SetFilePath(const nstl::string& path) {
    SetCurrentFolder(path, true);
}

void CXMLChunkSaver::PushFilePath(const nstl::string& path) {
    SetCurrentFolder(path, false);
}

void CXMLChunkSaver::PopFilePath() {
    if (noFilePath_)
        return;
    if (folderStack_.empty()) {
        nstl::Report(kSource, __LINE__, "Poping from empty stack!");
        return;
    }
    folderStack_.pop_back();
    if (folderStack_.empty())
        currentFolder_.clear();
    else
        currentFolder_ = folderStack_.back();
}

// ---- string maps ----

void CXMLChunkSaver::PushStringMap() {
    stringMaps_.push_back(Strong<StringMap>(new StringMap));
}

// Only the top map is written or read; names in the maps below are out of reach until it is
// popped. Without a map the text is dropped.
void CXMLChunkSaver::SetMapString(const nstl::string& name, const nstl::string& text) {
    if (!stringMaps_.empty())
        stringMaps_.back()->entries[name] = text;
}

bool CXMLChunkSaver::GetMapString(const nstl::string& name, nstl::string& text) const {
    if (stringMaps_.empty())
        return false;
    const auto* found = stringMaps_.back()->entries.Find(name);
    if (found == nullptr)
        return false;
    text = found->value;
    return true;
}

void CXMLChunkSaver::PopStringMap() {
    if (!stringMaps_.empty())
        stringMaps_.pop_back();
}

// ---- shared objects ----

nstl::string CXMLChunkSaver::ObjectIdText(CObjectBase* object) {
    // An object gets its id on first mention and the same one afterwards. The reference kept in
    // sharedWritten_ holds it alive, so its address, the key, cannot pass to another object.
    std::uint32_t id = 0;
    if (object != nullptr) {
        const auto key = reinterpret_cast<std::uintptr_t>(object);
        if (const auto* known = sharedIds_.Find(key)) {
            id = known->value;
        } else {
            // Ids are handed out in order rather than taken from addresses: addresses do not fit the
            // eight digits of the id on this platform and would tell the reader about our memory.
            id = static_cast<std::uint32_t>(sharedWritten_.size() + 1);
            sharedIds_.Insert(key, id);
            sharedWritten_.push_back(ObjPtr<CObjectBase>(object));
        }
    }
    // Padded with blanks to eight places: the second object gets seven blanks and a 2. By printf
    // rules a precision of zero prints 0 as no digits, so a null object becomes eight blanks,
    // which the reader passes over, and GetObjectRef takes the empty id as null.
    return StrFmt::Format("%8.x", id);
}

// Loading code uses GetObjectRef instead. An unregistered object is reported and still gets an id,
// but WriteSharedObjects leaves it out, so the reference loads as null.
bool CXMLChunkSaver::DataChunkObject(CObjectBase* object) {
    if (reading_ || writeCurrent_ == nullptr)
        return false;
    if (object != nullptr && ObjectFactory::GetClassId(object) == -1)
        ReportClass("trying to save unregistered object ", object);
    writeCurrent_->SetText(ObjectIdText(object));
    return true;
}

// Ids are compared as text, so both places must spell them alike. While shared objects are still
// loading, the one returned may not have read its fields yet.
CObjectBase* CXMLChunkSaver::GetObjectRef() {
    if (!reading_ || readCurrent_ == nullptr)
        return nullptr;
    const nstl::string id = readCurrent_->text.ToString();
    if (id.empty() || id == "00000000")
        return nullptr;
    const auto* found = sharedRead_.Find(id);
    return found ? found->value.Get() : nullptr;
}

void CXMLChunkSaver::GetSharedObjects(nstl::vector<ObjPtr<CObjectBase>>& out) const {
    for (const auto& entry : sharedRead_)
        out.push_back(entry.value);
}

void CXMLChunkSaver::ReadSharedObjects() {
    NXml::XmlElement* shared = NXml::CXmlReader::FindChild(readCurrent_, kSharedChunk);
    if (shared == nullptr)
        return;
    struct Pending {
        NXml::XmlElement* item;
        ObjPtr<CObjectBase> object;
    };
    nstl::vector<Pending> created;
    for (NXml::XmlElement* item : shared->children) {
        NXml::XmlElement* classField = NXml::CXmlReader::FindChild(item, kClassIdField);
        NXml::XmlElement* idField = NXml::CXmlReader::FindChild(item, kObjectIdField);
        // An item passed over here, or whose class cannot be created, never enters the map, so
        // references to its id find nothing.
        if (classField == nullptr || idField == nullptr || NXml::CXmlReader::FindAttribute(item, "skiped"))
            continue;
        std::int64_t classId = 0;
        if (!NXml::ParseChunkInt(classField->text.data, classField->text.length, 32, &classId))
            continue;
        ObjPtr<CObjectBase> object = ObjectFactory::Create(static_cast<std::uint32_t>(classId));
        if (!object)
            continue;
        // When an id repeats, the later object takes its place in the map, but both are listed and
        // both load their fields.
        sharedRead_[idField->text.ToString()] = object;
        created.push_back(Pending{item, object});
    }
    // The objects read their fields only once all of them exist, so that they can refer to each other.
    NXml::XmlElement* const root = readCurrent_;
    for (const Pending& pending : created) {
        // An object that leaves chunks open must not upset the next one, so the stack is cut back
        // to this height afterwards.
        const int top = readTop_;
        readCurrent_ = pending.item;
        pending.object->SaveLoad(this);
        while (readTop_ > top) {
            readStack_.pop_back();
            --readTop_;
        }
    }
    readCurrent_ = root;
}

void CXMLChunkSaver::WriteSharedObjects() {
    if (sharedWritten_.empty())
        return;
    // Record code may have left chunks open; without a return to the root the section would land
    // inside one of them.
    writeStack_.clear();
    NLXML::CXMLElement* const root = document_->GetRoot();
    writeCurrent_ = root;
    bool chunkStarted = false;
    // Objects may refer to further objects while they write themselves: those are appended and written
    // in the same pass.
    for (std::size_t i = 0; i < sharedWritten_.size(); ++i) {
        // Copied, not bound by reference, because SaveLoad can append to the vector and move its
        // storage.
        const ObjPtr<CObjectBase> object = sharedWritten_[i];
        int classId = ObjectFactory::GetClassId(object.Get());
        if (classId == -1) {
            ReportClass("Unregistered object of type ", object.Get());
            continue;
        }
        if (!chunkStarted) {
            StartChunk(kSharedChunk, 0);
            chunkStarted = true;
        }
        StartChunk(nullptr, static_cast<int>(i) + 1);
        DataChunkInt(kClassIdField, classId);
        StartChunk(kObjectIdField, 0);
        writeCurrent_->SetText(ObjectIdText(object.Get()));
        FinishChunk();
        object->SaveLoad(this);
        FinishChunk();
    }
    writeStack_.clear();
    writeCurrent_ = root;
}

// ---- saving ----

void CXMLChunkSaver::Save() {
    // Does nothing for a reader, without a stream or on a second call, so DestroyContents and the
    // destructor can both call it.
    if (saved_ || reading_ || !stream_)
        return;
    saved_ = true;
    WriteSharedObjects();
    bool written;
    {
        // The inner block ends the writer's life before the stream itself is flushed.
        NLXML::CXMLWriter writer(stream_.Get(), kPrintBuffer);
        document_->Print(writer);
        written = writer.Flush();
    }
    stream_->Flush();
    if (!written || stream_->IsFailed())
        nstl::Report(kSource, __LINE__, "Can't write the document");
    stream_ = nullptr;
}
