#pragma once

#include "basic/RefCounter.h"
#include "basic/Strong.h"
#include "io/Streams.h"
#include "io/XmlDocument.h"
#include "io/XmlReader.h"
#include "io/XmlSaver.h"
#include "nstl/HashMap.h"
#include "nstl/List.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstdint>
#include <memory>

// The one saver: it writes through the XML document model and reads through the light reader. Use
// CreateXmlSaver (io/XmlSaver.h) to make one.
class CXMLChunkSaver : public IXmlSaver {
public:
    // Name-to-text maps that record code may stack while it exchanges fields.
    class StringMap : public RefCounter {
    public:
        nstl::hash_map<nstl::string, nstl::string> entries;
    };

    CXMLChunkSaver();
    ~CXMLChunkSaver() override;

    // Set-up of a new saver; false (after a report) when the stream or the document cannot be used.
    bool InitRead(CDataStream* stream, const char* documentPath);
    bool InitWrite(CDataStream* stream, const char* documentPath);

    void DestroyContents() override;
    int GetObjectSize() const override { return static_cast<int>(sizeof(*this)); }

    bool StartChunk(const char* name, int index) override;
    void FinishChunk() override;

    bool DataChunkGUID(const char* name, Guid& guid, int index) override;
    bool DataChunkBool(const char* name, bool& value) override;
    bool DataChunkFloat(const char* name, float& value) override;
    bool DataChunkDouble(const char* name, double& value) override;
    bool DataChunkInt64(const char* name, std::int64_t& value) override;
    bool DataChunkInt(const char* name, int& value) override;
    bool DataChunkBinary(const char* name, void* data, int length, int index) override;
    bool DataChunkWString(nstl::wstring& text) override;
    bool DataChunkString(nstl::string& text) override;
    bool DataChunkObject(CObjectBase* object) override;
    CObjectBase* GetObjectRef() override;

    int CountChildren() override;
    bool GetChild(int index, nstl::string* name, nstl::string* text) override;

    bool GetGlobalOption() override;
    void SetGlobalOption(bool flag) override;
    bool IsReading() const override { return reading_; }

    void SetFilePath(const nstl::string& path) override;
    void PushFilePath(const nstl::string& path) override;
    void PopFilePath() override;
    void SetNoFilePath(bool flag) override { noFilePath_ = flag; }
    void GetDocumentPath(nstl::string& out) const override { out = documentPath_; }

    bool AttributeWString(const char* name, nstl::wstring& value) override;
    bool AttributeString(const char* name, nstl::string& value) override;
    bool AttributeDouble(const char* name, double& value) override;
    bool AttributeFloat(const char* name, float& value) override;
    bool AttributeInt(const char* name, int& value) override;
    bool AttributeBool(const char* name, bool& value) override;

    void PushStringMap() override;
    void SetMapString(const nstl::string& name, const nstl::string& text) override;
    bool GetMapString(const nstl::string& name, nstl::string& text) const override;
    void PopStringMap() override;

    void GetSharedObjects(nstl::vector<ObjPtr<CObjectBase>>& out) const override;

private:
    enum class ValueKind { Bool, Integer, Real };
    enum class Lookup { Found, Absent, KeepField };

    // Where a value named `name` is found in the current chunk (see the value operations).
    Lookup FindValue(const char* name, ValueKind kind, NXml::Slice* text);
    bool ReadInteger(const char* name, int bits, std::int64_t* value);
    bool ReadReal(const char* name, bool single, double* value);
    void WriteValue(const char* name, const nstl::string& text);
    // The raw value of an attribute of the current chunk, in read mode; null when absent.
    NXml::XmlAttribute* ReadAttribute(const char* name);
    bool WriteAttribute(const char* name, const nstl::string& value);
    // The text of the current chunk with entities decoded; false without a current chunk.
    bool ReadText(nstl::string& text);
    bool WriteText(const nstl::string& text);
    nstl::string ResolveHref(const nstl::string& value) const;
    void SetCurrentFolder(const nstl::string& path, bool reset);

    void ReadSharedObjects();
    void WriteSharedObjects();
    nstl::string ObjectIdText(CObjectBase* object);
    // Writes the document to the stream, once.
    void Save();
    void Reset();

    ObjPtr<NXml::CXmlReader> reader_;
    NXml::XmlElement* readCurrent_ = nullptr;
    nstl::vector<NXml::XmlElement*> readStack_;
    int readTop_ = -1;

    std::unique_ptr<NLXML::CXMLDocument> document_;
    nstl::list<NLXML::CXMLElement*> writeStack_;
    NLXML::CXMLElement* writeCurrent_ = nullptr;

    nstl::string currentFolder_;
    nstl::string documentPath_;
    bool noFilePath_ = false;
    nstl::list<nstl::string> folderStack_;

    nstl::hash_map<nstl::string, ObjPtr<CObjectBase>> sharedRead_;
    nstl::hash_map<std::uintptr_t, std::uint32_t> sharedIds_;
    nstl::vector<ObjPtr<CObjectBase>> sharedWritten_;

    nstl::vector<Strong<StringMap>> stringMaps_;

    bool reading_ = false;
    Strong<CDataStream> stream_;
    bool saved_ = false;
};
