/*
 * Each getter returns the address of one file-local tag, so two settings share a store exactly
 * when their tag pointers are equal.
 */
#include "basic/GlobalStorage.h"

namespace {
constinit const Global::StorageTag kTransient{1, "transient"};
constinit const Global::StorageTag kUser{1, "user"};
constinit const Global::StorageTag kHost{1, "host"};
} // namespace

const Global::StorageTag* GetTransientStorage() {
    return &kTransient;
}

const Global::StorageTag* GetUserStorage() {
    return &kUser;
}

const Global::StorageTag* GetHostStorage() {
    return &kHost;
}
