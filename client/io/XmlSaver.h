#pragma once

#include "basic/ObjectBase.h"
#include "io/Guid.h"
#include "nstl/String.h"
#include "nstl/Vector.h"

#include <cstddef>
#include <cstdint>

class CDataStream;

// The serialiser of records: one object, made either for reading or for writing a document, through which
// a record exchanges its fields. A record's exchange code is written once; in write mode each call adds to
// the document, in read mode the same call fills the field from it (a field whose value is absent keeps
// its previous content).
//
// The document form: a UTF-8 XML document with the root element "Base"; a chunk is an element, a named
// chunk a child element with that name, and the entries of a container are child elements named "Item",
// one per entry, in order. Scalars are child elements named after the value, holding the value as text.
class IXmlSaver : public CObjectBase {
public:
    // Enters a chunk: with an index of 1 or more the index-th child (an "Item"), otherwise the child with
    // that name (a null name stays in the current chunk). False when the chunk is absent; nothing was
    // entered then, so FinishChunk must not be called.
    virtual bool StartChunk(const char* name, int index) = 0;
    virtual void FinishChunk() = 0;

    virtual bool DataChunkGUID(const char* name, Guid& guid, int index) = 0;
    virtual bool DataChunkBool(const char* name, bool& value) = 0;
    virtual bool DataChunkFloat(const char* name, float& value) = 0;
    virtual bool DataChunkDouble(const char* name, double& value) = 0;
    virtual bool DataChunkInt64(const char* name, std::int64_t& value) = 0;
    virtual bool DataChunkInt(const char* name, int& value) = 0;
    virtual bool DataChunkBinary(const char* name, void* data, int length, int index) = 0;
    // The text of the current chunk.
    virtual bool DataChunkWString(nstl::wstring& text) = 0;
    virtual bool DataChunkString(nstl::string& text) = 0;
    // A reference to a shared object, written as its id (write mode only).
    virtual bool DataChunkObject(CObjectBase* object) = 0;
    // The shared object whose id is the current chunk's text, or null (read mode).
    virtual CObjectBase* GetObjectRef() = 0;

    virtual int CountChildren() = 0;
    // Name and raw text of the index-th (from 0) child of the current chunk (read mode).
    virtual bool GetChild(int index, nstl::string* name, nstl::string* text) = 0;

    // A process-wide option flag; nothing sets it, so it reads off.
    virtual bool GetGlobalOption() = 0;
    virtual void SetGlobalOption(bool flag) = 0;
    virtual bool IsReading() const = 0;

    // The folder that "href" attributes are relative to.
    virtual void SetFilePath(const nstl::string& path) = 0;
    virtual void PushFilePath(const nstl::string& path) = 0;
    virtual void PopFilePath() = 0;
    virtual void SetNoFilePath(bool flag) = 0;
    virtual void GetDocumentPath(nstl::string& out) const = 0;

    virtual bool AttributeWString(const char* name, nstl::wstring& value) = 0;
    virtual bool AttributeString(const char* name, nstl::string& value) = 0;
    virtual bool AttributeDouble(const char* name, double& value) = 0;
    virtual bool AttributeFloat(const char* name, float& value) = 0;
    virtual bool AttributeInt(const char* name, int& value) = 0;
    virtual bool AttributeBool(const char* name, bool& value) = 0;

    virtual void PushStringMap() = 0;
    virtual void SetMapString(const nstl::string& name, const nstl::string& text) = 0;
    virtual bool GetMapString(const nstl::string& name, nstl::string& text) const = 0;
    virtual void PopStringMap() = 0;

    virtual void GetSharedObjects(nstl::vector<ObjPtr<CObjectBase>>& out) const = 0;
};

enum XmlSaverMode : int {
    kXmlSaverRead = 1,
    kXmlSaverWrite = 2,
};

// A saver over a stream. Reading needs a stream that holds data; writing needs a writable stream, and the
// document is written to it when the saver is released (so the stream must outlive the saver, which keeps
// it held meanwhile). The document path is the base of "href" paths. Null when the saver cannot be made.
ObjPtr<IXmlSaver> CreateXmlSaver(CDataStream* stream, int mode, const char* documentPath = nullptr);

// The two-way exchange of a named field that record code uses, so that an int is only written back when
// the saver found it.
inline bool XmlExchange(IXmlSaver* saver, const char* name, int& field) {
    int copy = field;
    const bool done = saver->DataChunkInt(name, copy);
    if (done && saver->IsReading())
        field = copy;
    return done;
}

// A named text field: a chunk holding the text. In read mode a missing chunk leaves the field as it is.
inline bool XmlExchange(IXmlSaver* saver, const char* name, nstl::wstring& field) {
    if (!saver->StartChunk(name, 0))
        return false;
    const bool done = saver->DataChunkWString(field);
    saver->FinishChunk();
    return done;
}

inline bool XmlExchange(IXmlSaver* saver, const char* name, nstl::string& field) {
    if (!saver->StartChunk(name, 0))
        return false;
    const bool done = saver->DataChunkString(field);
    saver->FinishChunk();
    return done;
}

inline bool XmlExchange(IXmlSaver* saver, const char* name, bool& field) {
    return saver->DataChunkBool(name, field);
}
