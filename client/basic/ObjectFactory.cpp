/*
 * Maps class ids to creator functions and dynamic types back to class ids. Register fills a
 * registry made on first use, Create and GetClassId look things up in it, and Reset drops it. One
 * mutex guards the registry throughout, but creators run outside it.
 */
#include "basic/ObjectFactory.h"

#include "nstl/HashMap.h"
#include "nstl/Report.h"
#include "nstl/Vector.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace {

struct RegisteredType {
    const std::type_info* type;
    std::uint32_t classId;
};

struct Registry {
    nstl::hash_map<std::uint32_t, ObjectFactory::Creator> creators;
    // Keyed by the address of a type identity: a cache in front of the list below, because two identities
    // of one type may be distinct objects (types seen from different modules).
    nstl::hash_map<std::uintptr_t, std::uint32_t> classIds;
    nstl::vector<RegisteredType> types;
};

// A function-local static is built on first use, so registrations made during static
// initialisation find the lock ready.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<Registry>& TheRegistry() {
    static std::unique_ptr<Registry> registry;
    return registry;
}

// The caller must hold RegistryLock: even a lookup may write to the cache.
int LookupClassId(const std::type_info& type) {
    Registry* registry = TheRegistry().get();
    if (registry == nullptr)
        return -1;
    const auto key = reinterpret_cast<std::uintptr_t>(&type);
    if (const auto* cached = registry->classIds.Find(key))
        return static_cast<int>(cached->value);
    // On a cache miss, types are compared by equality and a match is cached under this address.
    // Unknown types are not cached, so a later registration is still noticed.
    for (const RegisteredType& entry : registry->types) {
        if (*entry.type == type) {
            registry->classIds.Insert(key, entry.classId);
            return static_cast<int>(entry.classId);
        }
    }
    return -1;
}

} // namespace

ObjPtr<CObjectBase> ObjectFactory::Create(std::uint32_t classId) {
    Creator creator = nullptr;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        Registry* registry = TheRegistry().get();
        if (registry == nullptr)
            return nullptr;
        const auto* found = registry->creators.Find(classId);
        if (found == nullptr)
            return nullptr;
        // Copied out so that the creator runs unlocked; the mutex is not recursive, and a
        // constructor that called the factory would otherwise deadlock.
        creator = found->value;
    }
    return ObjPtr<CObjectBase>(creator());
}

int ObjectFactory::GetClassId(const CObjectBase* object) {
    if (object == nullptr) {
        nstl::Report("ObjectFactory", __LINE__, "null object passed");
        // The null type is never registered.
        return -1;
    }
    std::lock_guard<std::mutex> guard(RegistryLock());
    return LookupClassId(typeid(*object));
}

void ObjectFactory::Register(std::uint32_t classId, const std::type_info& type, Creator creator) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    std::unique_ptr<Registry>& registry = TheRegistry();
    if (!registry)
        registry = std::make_unique<Registry>();
    for (RegisteredType& entry : registry->types) {
        if (*entry.type == type) {
            // Moving a type from id 5 to 9 erases creator 5, so Create(5) then gives null.
            if (entry.classId != classId)
                registry->creators.Erase(entry.classId);
            entry.classId = classId;
            // Cached addresses may still map to the old id.
            registry->classIds.Clear();
            registry->creators[classId] = creator;
            return;
        }
    }
    registry->creators[classId] = creator;
    registry->types.push_back(RegisteredType{&type, classId});
}

void ObjectFactory::Reset() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    TheRegistry().reset();
}
