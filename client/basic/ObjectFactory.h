#pragma once

#include "basic/ObjectBase.h"

#include <cstdint>
#include <typeinfo>

// The process-wide registry of classes that can be created by a numeric class id. The XML chunk saver
// writes the class id of every object it shares and creates such objects again when it reads them.
// The registry exists only once a class has registered; until then every lookup answers "unknown".
class ObjectFactory {
public:
    using Creator = CObjectBase* (*)();

    // A new object of the class, or null when the class id is not registered.
    static ObjPtr<CObjectBase> Create(std::uint32_t classId);
    // The class id of the object's dynamic type, or -1 when that type is not registered. A null object is
    // reported ("null object passed") and gives -1.
    static int GetClassId(const CObjectBase* object);

    // Registers a class under an id; a later registration of the same id or type replaces the earlier one.
    static void Register(std::uint32_t classId, const std::type_info& type, Creator creator);
    template <class T>
    static void Register(std::uint32_t classId) {
        Register(classId, typeid(T), []() -> CObjectBase* { return new T; });
    }
    // Forgets every class and frees the registry (used at exit and by tests).
    static void Reset();
};
