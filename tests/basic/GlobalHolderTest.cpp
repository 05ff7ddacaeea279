/*
 * Checks that GlobalHolder keeps one strong reference to its current object, gives it up on
 * replacement or at its own end, and reads as null once the object has died by other means.
 * FileSystem counts destructions through a pointer to the test's counter, which must outlive the
 * objects.
 */
#include "basic/GlobalHolder.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

using testing_support::ReportCapture;

struct FileSystem : RefCounter {
    explicit FileSystem(int* destroyed) : destroyed(destroyed) {}
    ~FileSystem() override { ++*destroyed; }
    int* destroyed;
};

TEST(GlobalHolderTest, HoldsTheCurrentObjectAndReleasesItWhenReplacedOrGone) {
    int destroyed = 0;
    auto* first = new FileSystem(&destroyed);
    auto* second = new FileSystem(&destroyed);
    {
        GlobalHolder<FileSystem> holder;
        EXPECT_EQ(holder.Get(), nullptr);
        holder.Set(first);
        EXPECT_EQ(holder.Get(), first);
        // The test keeps raw pointers only, so this 1 is the holder's reference.
        EXPECT_EQ(first->GetStrongCount(), 1);

        holder.Set(first);
        EXPECT_EQ(first->GetStrongCount(), 1) << "setting the same object again keeps it";
        holder.Set(second);
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(holder.Get(), second);
    }
    EXPECT_EQ(destroyed, 2) << "the holder releases its object when it goes";
}

TEST(GlobalHolderTest, HeldObjectDestroyedBehindTheHoldersBackReadsAsNull) {
    ReportCapture reports;
    int destroyed = 0;
    auto* object = new FileSystem(&destroyed);
    {
        GlobalHolder<FileSystem> holder;
        holder.Set(object);
        // Uses up the holder's strong reference, so the object dies while the holder is still set
        // to it.
        object->Release(); // a release that was never held
        EXPECT_EQ(destroyed, 1);

        EXPECT_EQ(holder.Get(), nullptr);
        EXPECT_EQ(holder.Get(), nullptr);
        auto* next = new FileSystem(&destroyed);
        holder.Set(next);
        EXPECT_EQ(holder.Get(), next);
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(reports.entries().empty()) << "the dead object is not released again";
}

TEST(GlobalHolderTest, DeadObjectIsForgottenAtExitToo) {
    ReportCapture reports;
    int destroyed = 0;
    {
        GlobalHolder<FileSystem> holder;
        auto* object = new FileSystem(&destroyed);
        holder.Set(object);
        // No Get follows, so the holder's destructor has to notice the dead object itself.
        object->Release();
    }
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(reports.entries().empty());
}

} // namespace
