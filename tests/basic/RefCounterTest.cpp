/*
 * Checks the counting that RefCounter does for Strong and Weak handles: the last Strong destroys
 * the object, and its memory block is freed once no Weak is left either. The tests watch the two
 * ends apart, the destructor through an int it increments and the block through free_watch, which
 * is given the block's start while the object is alive. Misuse is expected to show as an entry in
 * ReportCapture instead of a second destruction. Further cases reach the counter through virtual
 * bases, conversions, raw storage and several threads.
 */
#include "basic/RefCounter.h"

#include "FreeWatch.h"
#include "basic/Strong.h"
#include "basic/Weak.h"
#include "support/ReportCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ReportCapture;

// An object that tells when its contents are destroyed and can run a test's code inside its destructor.
struct Tracked : RefCounter {
    explicit Tracked(int* destroyed) : destroyed(destroyed) {}
    // The hook runs in the destructor body, so the members, self included, are still intact for
    // it; they are destroyed after the body ends.
    ~Tracked() override {
        ++*destroyed;
        if (onDestroy)
            onDestroy(this);
    }
    int* destroyed;
    std::function<void(Tracked*)> onDestroy;
    // Lets an object hold a weak handle to itself, which is dropped during its own destruction at
    // the latest.
    Weak<Tracked> self;
};

struct Derived : Tracked {
    using Tracked::Tracked;
    // Longer than the inline buffer of the common string implementations, so it owns heap memory
    // that a skipped destructor would leak.
    std::string payload = "contents that must be released";
};

// Stream-like interfaces reach the counter through a virtual base, so the counter part does not start the
// object's memory block.
struct IReader : virtual RefCounter {
    virtual int Read() = 0;
};
// Stands first among Reader's bases and so pushes the IReader part away from the start of the
// object.
struct Padding {
    virtual ~Padding() = default;
    long long filler[3] = {1, 2, 3};
};
struct Reader : Padding, IReader {
    explicit Reader(int* destroyed) : destroyed(destroyed) {}
    ~Reader() override { ++*destroyed; }
    int Read() override { return 42; }
    int* destroyed;
};

// An interface that only sits on the data-less root; the implementation brings the counter.
struct IView : RefBase {
    virtual int Id() = 0;
};
struct View : IView, RefCounter {
    explicit View(int* destroyed) : destroyed(destroyed) {}
    ~View() override { ++*destroyed; }
    int Id() override { return 7; }
    int* destroyed;
};

// A dynamic_cast to void pointer gives the start of the most derived object, which is the address
// that new returned, whichever base is passed in. It reads the object's type information, so it
// must be called before the object is destroyed.
const void* BlockOf(const RefBase* object) {
    return dynamic_cast<const void*>(object);
}

TEST(RefCounterTest, FreshObjectIsOwnedByNobodyUntilTheFirstStrongHandle) {
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    free_watch::Watch(BlockOf(object));
    // Counting starts at 0, not 1: a new object has no owner until a Strong takes it, and it still
    // counts as alive because dead is a separate state, kDead.
    EXPECT_EQ(object->GetStrongCount(), 0);
    EXPECT_TRUE(object->IsAlive());

    Strong<Tracked> first(object);
    EXPECT_EQ(object->GetStrongCount(), 1);
    {
        Strong<Tracked> second = first;
        EXPECT_EQ(object->GetStrongCount(), 2);
    }
    EXPECT_EQ(object->GetStrongCount(), 1);
    EXPECT_EQ(destroyed, 0);

    first.Reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(free_watch::Frees(), 1);
    EXPECT_EQ(first.Get(), nullptr);
}

TEST(RefCounterTest, WeakHandlesKeepTheBlockOfADeadObjectUntilTheLastGoes) {
    for (int weakCount : {1, 2, 5}) {
        SCOPED_TRACE(weakCount);
        ReportCapture reports;
        int destroyed = 0;
        auto* object = new Derived(&destroyed);
        // Frees is expected to begin at 0 again after each Watch, although the previous pass ended
        // with 1.
        free_watch::Watch(BlockOf(object));
        Strong<Derived> strong(object);
        // The temporary handle is counted too while the vector copies it. For weakCount 2 the
        // count goes to 1, then 3, and back to 2 when the temporary goes.
        std::vector<Weak<Derived>> weaks(weakCount, Weak<Derived>(object));
        EXPECT_EQ(object->GetWeakCount(), weakCount);
        EXPECT_TRUE(weaks.front().IsValid());
        EXPECT_EQ(weaks.front().Get(), object);

        strong.Reset();
        EXPECT_EQ(destroyed, 1) << "contents go with the last strong handle";
        EXPECT_EQ(free_watch::Frees(), 0);
        // The counter lies in the block, so it may be read here as long as one weak handle is
        // left. GetCounter still returns it although Get already answers null.
        const RefCounts* counter = weaks.front().GetCounter();
        EXPECT_EQ(counter->GetStrongCount(), RefCounter::kDead);
        EXPECT_EQ(counter->GetWeakCount(), weakCount);
        EXPECT_FALSE(weaks.front().IsValid());
        EXPECT_EQ(weaks.front().Get(), nullptr);

        while (weaks.size() > 1) {
            weaks.pop_back();
            EXPECT_EQ(free_watch::Frees(), 0);
        }
        weaks.clear();
        EXPECT_EQ(free_watch::Frees(), 1);
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(reports.entries().empty());
    }
}

TEST(RefCounterTest, DestructorDroppingWeakHandlesToItsOwnObject) {
    struct Case {
        const char* name;
        bool outsideWeak; // a weak handle that outlives the destruction
    };
    for (const Case& c : {Case{"only the object's own weak handle", false}, Case{"and one outside", true}}) {
        SCOPED_TRACE(c.name);
        ReportCapture reports;
        int destroyed = 0;
        auto* object = new Tracked(&destroyed);
        free_watch::Watch(BlockOf(object));
        // The weak count becomes 1 from inside the object; with outside set as well it is 2.
        object->self = object;
        Weak<Tracked> outside;
        if (c.outsideWeak)
            outside = object;
        int freesSeenInDestructor = -1;
        object->onDestroy = [&](Tracked* dying) {
            // Without an outside handle this drops the last weak handle while the destructor is
            // still running. Freeing the block at that moment would pull the memory from under the
            // rest of the destruction.
            dying->self.Reset();
            freesSeenInDestructor = free_watch::Frees();
        };

        // The temporary takes the strong count from 0 to 1, and Reset takes it back to 0, which
        // starts the destruction within this statement.
        Strong<Tracked>(object).Reset();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(freesSeenInDestructor, 0) << "the block must outlive the running destruction";
        EXPECT_EQ(free_watch::Frees(), c.outsideWeak ? 0 : 1);
        outside.Reset();
        EXPECT_EQ(free_watch::Frees(), 1);
        EXPECT_TRUE(reports.entries().empty());
    }
}

TEST(RefCounterTest, AssigningTheHeldObjectAgainKeepsItAlive) {
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    Strong<Tracked> strong(object);
    Weak<Tracked> weak(object);

    // Through references, as self-assignment happens in real code.
    const Strong<Tracked>& same = strong;
    const Weak<Tracked>& sameWeak = weak;
    strong = same;
    strong = object;
    strong = strong.Get();
    Strong<Tracked>& alias = strong;
    // Moving a handle into itself must neither empty it nor release its hold. The alias hides the
    // self-move from compiler warnings.
    strong = std::move(alias);
    weak = sameWeak;
    weak = object;

    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->GetStrongCount(), 1);
    EXPECT_EQ(object->GetWeakCount(), 1);
    EXPECT_EQ(strong.Get(), object);
}

TEST(RefCounterTest, AssignmentStoresTheNewObjectBeforeTheOldOneIsDestroyed) {
    int destroyed = 0;
    auto* first = new Tracked(&destroyed);
    auto* second = new Tracked(&destroyed);
    Strong<Tracked> holder(first);
    Tracked* seenDuringDestruction = nullptr;
    // The hook looks at holder in the middle of the assignment below. A handle that released first
    // and stored afterwards would still show first, an object already in its destructor.
    first->onDestroy = [&](Tracked*) { seenDuringDestruction = holder.Get(); };

    holder = second;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(seenDuringDestruction, second);
}

TEST(RefCounterTest, WeakHandleToADeadObjectIsNullAndCountsNothing) {
    ReportCapture reports;
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    Strong<Tracked> strong(object);
    Weak<Tracked> keeper(object);
    strong.Reset();
    ASSERT_EQ(keeper.GetCounter()->GetStrongCount(), RefCounter::kDead);

    // The raw pointer can be used here just because keeper holds the block: the contents are gone,
    // but the counter can still be read and says kDead.
    Weak<Tracked> fromRaw(object);
    Weak<Tracked> copied(keeper);
    Weak<Tracked> assigned;
    assigned = keeper;
    Weak<Tracked> assignedRaw;
    assignedRaw = object;

    for (const Weak<Tracked>* weak : {&fromRaw, &copied, &assigned, &assignedRaw}) {
        EXPECT_EQ(weak->GetCounter(), nullptr);
        EXPECT_FALSE(weak->IsValid());
    }
    // The count is keeper's own 1; the four refused handles added nothing and will release
    // nothing.
    EXPECT_EQ(keeper.GetCounter()->GetWeakCount(), 1);
    EXPECT_TRUE(reports.entries().empty()) << "a dead object is refused without a report";
}

TEST(RefCounterTest, NullHandlesCountNothing) {
    ReportCapture reports;
    Strong<Tracked> strong(nullptr);
    Strong<Tracked> copy = strong;
    strong = nullptr;
    Weak<Tracked> weak(static_cast<Tracked*>(nullptr));
    weak = strong;
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_FALSE(weak.IsValid());
    EXPECT_TRUE(reports.entries().empty());
}

// Misuse is reported with its fixed position, and nothing is destroyed or freed twice.
TEST(RefCounterTest, MisuseIsReportedAndNeverDestroysTwice) {
    // The strong count before the misuse is 0 for Unheld, 1 for Held and kDead for Dead.
    enum class Before { Unheld, Held, Dead };
    struct Case {
        const char* name;
        Before before;
        bool weakHolder; // a weak handle exists (it keeps a dead object's block)
        // A plain function pointer, so the lambdas in the table cannot capture and work on nothing
        // but the counts passed in.
        void (*misuse)(RefCounts&);
        const char* source;
        // The place and text of a report are compared literally, so a change to either in the
        // counting code needs the same change in this table.
        unsigned line;
        const char* text;
    };
    const Case cases[] = {
        {"hold a dead object", Before::Dead, true, [](RefCounts& c) { c.AddRef(); }, "RefBase.h", 15,
         "Trying to hold invalid object"},
        {"release an object nobody holds", Before::Unheld, true, [](RefCounts& c) { c.Release(); },
         "RefBase.h", 16, "Releasing not valid object"},
        {"release a dead object", Before::Dead, true, [](RefCounts& c) { c.Release(); }, "RefBase.h", 16,
         "Releasing not valid object"},
        {"final release of a held object", Before::Held, true, [](RefCounts& c) { c.FinalRelease(); },
         "RefBase.cpp", 6, "object already deleted"},
        {"final release of a dead object", Before::Dead, true, [](RefCounts& c) { c.FinalRelease(); },
         "RefBase.cpp", 6, "object already deleted"},
        {"weak release without weak holders", Before::Held, false, [](RefCounts& c) { c.ReleaseWeak(); },
         "RefBase.h", 18, "Releasing already deleted object"},
        {"weak release without weak holders, unheld", Before::Unheld, false,
         [](RefCounts& c) { c.ReleaseWeak(); }, "RefBase.h", 18, "Releasing already deleted object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int destroyed = 0;
        auto* object = new Tracked(&destroyed);
        free_watch::Watch(BlockOf(object));
        Strong<Tracked> holder;
        if (c.before != Before::Unheld)
            holder = object;
        // The weak handle has to be taken before the object is made dead: a dead object refuses
        // new weak handles, and without one the block would be freed along with the contents.
        Weak<Tracked> keeper;
        if (c.weakHolder)
            keeper = object;
        // Fetched while the object is alive. In the Dead cases the reference stays usable after
        // holder.Reset because keeper still holds the block.
        RefCounts& counts = object->Counts();
        if (c.before == Before::Dead)
            holder.Reset();
        const int strongBefore = counts.GetStrongCount();
        const int weakBefore = counts.GetWeakCount();
        const int destroyedBefore = destroyed;

        // Opened after the setup, so the single entry expected below can come from nothing but the
        // misuse.
        ReportCapture reports;
        c.misuse(counts);
        const auto entries = reports.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].source, c.source);
        EXPECT_EQ(entries[0].line, c.line);
        EXPECT_EQ(entries[0].text, c.text);
        EXPECT_EQ(counts.GetStrongCount(), strongBefore) << "a reported misuse changes no count";
        EXPECT_EQ(counts.GetWeakCount(), weakBefore);
        EXPECT_EQ(destroyed, destroyedBefore);
        EXPECT_EQ(free_watch::Frees(), 0);

        // The object still ends normally, once.
        if (c.before == Before::Unheld)
            holder = object;
        // In the Dead cases holder is already empty and this does nothing, and keeper.Reset then
        // frees the block. In the cases without a weak holder this line both destroys and frees.
        holder.Reset();
        keeper.Reset();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(free_watch::Frees(), 1);
        EXPECT_EQ(reports.entries().size(), 1u);
    }
}

TEST(RefCounterTest, HoldingAnObjectInsideItsOwnDestructorIsRefused) {
    ReportCapture reports;
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    free_watch::Watch(BlockOf(object));
    // The hold is refused with the first report, but the handle still releases when it goes out of
    // scope, which gives the second. Neither may start another destruction.
    object->onDestroy = [](Tracked* dying) { Strong<Tracked> again(dying); };
    Strong<Tracked>(object).Reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(free_watch::Frees(), 1);
    EXPECT_EQ(reports.texts(),
              (std::vector<std::string>{"Trying to hold invalid object", "Releasing not valid object"}));
}

TEST(RefCounterTest, CounterAsAVirtualBaseFreesTheWholeBlock) {
    int destroyed = 0;
    auto* reader = new Reader(&destroyed);
    // Straight from the interface: no conversion to the virtual base, whose null test some sanitizing
    // builds take for an uninitialised read.
    const void* block = dynamic_cast<const void*>(static_cast<IReader*>(reader));
    // Proves that the setup is meaningful: the counter's address differs from the block's start,
    // so freeing by the counter's address would be wrong.
    ASSERT_NE(block, static_cast<const void*>(static_cast<RefCounter*>(reader)));
    free_watch::Watch(block);

    Strong<IReader> strong(reader);
    Weak<IReader> weak(strong);
    EXPECT_EQ(weak.Get(), static_cast<IReader*>(reader));
    EXPECT_EQ(weak->Read(), 42);

    strong.Reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(weak.Get(), nullptr);
    EXPECT_EQ(free_watch::Frees(), 0);
    // The object is destroyed by now, so its virtual base can no longer be found through it. The
    // handle must reach the counter another way, and the whole block must be freed from its real
    // start.
    weak.Reset();
    EXPECT_EQ(free_watch::Frees(), 1);
}

TEST(RefCounterTest, InterfaceOnTheRootReachesTheImplementationsCounter) {
    int destroyed = 0;
    auto* view = new View(&destroyed);
    free_watch::Watch(BlockOf(static_cast<RefCounter*>(view)));
    Strong<IView> strong(view);
    // IView has no counter of its own, so a count of 1 shows that the handle's hold went through
    // the root to the RefCounter part of View.
    EXPECT_EQ(view->GetStrongCount(), 1);
    Weak<IView> weak(strong);
    EXPECT_TRUE(weak.Refers(view));
    EXPECT_EQ(weak->Id(), 7);
    strong.Reset();
    EXPECT_EQ(destroyed, 1);
    weak.Reset();
    EXPECT_EQ(free_watch::Frees(), 1);
}

TEST(RefCounterTest, ConversionsAndMovesKeepTheCount) {
    int destroyed = 0;
    auto* object = new Derived(&destroyed);
    Strong<Derived> derived(object);
    Strong<Tracked> base = derived;
    EXPECT_EQ(object->GetStrongCount(), 2);
    // A move passes the hold on, so the count stays 2 and the source is left empty. A copy that
    // forgot to clear the source would release once too often later.
    Strong<Tracked> moved = std::move(base);
    EXPECT_EQ(base.Get(), nullptr);
    EXPECT_EQ(object->GetStrongCount(), 2);
    Strong<Tracked> movedUp = std::move(derived);
    EXPECT_EQ(derived.Get(), nullptr);
    EXPECT_EQ(object->GetStrongCount(), 2);

    Weak<Derived> weakDerived(object);
    Weak<Tracked> weakBase = weakDerived;
    Weak<Tracked> weakMoved = std::move(weakBase);
    EXPECT_EQ(weakBase.GetCounter(), nullptr);
    // Two weak handles remain, weakDerived and weakMoved, as weakBase gave its share away.
    EXPECT_EQ(object->GetWeakCount(), 2);
    EXPECT_TRUE(weakMoved == weakDerived);

    // The count of 2 is now movedUp's hold plus one that belongs to the raw pointer, which
    // somebody must release by hand.
    Tracked* detached = moved.Detach();
    EXPECT_EQ(object->GetStrongCount(), 2) << "detaching hands the hold over";
    Strong<Tracked> adopt;
    // Adopt adds a hold of its own, giving 3. The manual Release makes it 2, the empty moved
    // changes nothing, movedUp leaves 1, and clearing adopt reaches 0.
    adopt = detached;
    detached->Release();
    moved = nullptr;
    movedUp = nullptr;
    EXPECT_EQ(destroyed, 0);
    adopt = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCounterTest, RangeHelpersHoldAndReleaseEachHandle) {
    int destroyed = 0;
    auto* first = new Tracked(&destroyed);
    auto* second = new Tracked(&destroyed);
    // The array holds first twice and second once, so their strong counts start at 2 and 1;
    // copying the range doubles them to 4 and 2.
    Strong<Tracked> strongs[] = {first, second, first};
    Weak<Tracked> weaks[] = {first, second};

    // Raw aligned bytes with no handles in them yet. The range helper has to construct in place,
    // since an assignment would try to release whatever the bytes happen to contain.
    alignas(Strong<Tracked>) unsigned char strongStorage[sizeof(strongs)];
    alignas(Weak<Tracked>) unsigned char weakStorage[sizeof(weaks)];
    auto* strongCopies = reinterpret_cast<Strong<Tracked>*>(strongStorage);
    auto* weakCopies = reinterpret_cast<Weak<Tracked>*>(weakStorage);
    CopyConstructRange(strongCopies, std::begin(strongs), std::end(strongs));
    CopyConstructRange(weakCopies, std::begin(weaks), std::end(weaks));
    EXPECT_EQ(first->GetStrongCount(), 4);
    EXPECT_EQ(second->GetStrongCount(), 2);
    EXPECT_EQ(first->GetWeakCount(), 2);
    EXPECT_EQ(strongCopies[2].Get(), first);

    // The storage arrays have no destructors that know of the handles, so without these calls the
    // copied holds would stay and the objects would never end.
    DestroyRange(strongCopies, strongCopies + 3);
    DestroyRange(weakCopies, weakCopies + 2);
    EXPECT_EQ(first->GetStrongCount(), 2);
    EXPECT_EQ(second->GetStrongCount(), 1);
    EXPECT_EQ(second->GetWeakCount(), 1);
    EXPECT_EQ(destroyed, 0);
}

TEST(RefCounterTest, HandlesCopiedOnSeveralThreadsCountExactly) {
    int destroyed = 0;
    auto* object = new Tracked(&destroyed);
    free_watch::Watch(BlockOf(object));
    Strong<Tracked> shared(object);
    Weak<Tracked> observer(object);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // The four threads make 80000 strong and 80000 weak copies together, each adding one
            // and taking it away again. A count that was not atomic would lose some updates and
            // not return to 1. The shared handles themselves are just read.
            for (int i = 0; i < 20000; ++i) {
                Strong<Tracked> copy = shared;
                Weak<Tracked> weak = observer;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(object->GetStrongCount(), 1);
    EXPECT_EQ(object->GetWeakCount(), 1);

    // The last strong and the last weak handle go on different threads.
    std::thread strongSide([&] { shared.Reset(); });
    // Either side may finish first. If the strong one does, the weak one frees the block;
    // otherwise the strong one both destroys and frees.
    std::thread weakSide([&] { observer.Reset(); });
    strongSide.join();
    weakSide.join();
    // Destroyed is a plain int written on another thread, so it may be read only after the joins.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(free_watch::Frees(), 1);
}

} // namespace
