/*
 * Drives CObjectBase objects to their end through two handle kinds: ObjPtr holds an object
 * strongly, ObjRef keeps just its memory. A Record writes the steps of its end into the fixture's
 * log, so a test drops handles in a chosen order and compares the log with the expected sequence.
 * If no ObjRef is left when the last ObjPtr goes, the destructor runs alone; otherwise
 * DestroyContents runs first and the destructor follows with the last ObjRef. An end set off
 * inside another one waits in a queue until the running one is finished.
 */
#include "basic/ObjectBase.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using testing_support::ReportCapture;

// A record that logs its destruction steps and may hold other records.
struct Record : CObjectBase {
    Record(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    ~Record() override {
        log->push_back(name + " freed");
        // Releasing between the two log lines exposes nesting: a destructor run on the spot would
        // put "B freed" between "A freed" and "A freed, end".
        next = nullptr;
        log->push_back(name + " freed, end");
    }
    // Drops both handles but leaves log and name alone, because the destructor still writes with
    // them later.
    void DestroyContents() override {
        log->push_back(name + " contents");
        next = nullptr;
        reference = nullptr;
    }
    int GetObjectSize() const override { return sizeof(*this); }

    // Borrowed from the fixture, and written to from destructors, so it must outlive the handles
    // of a test.
    std::vector<std::string>* log;
    std::string name;
    ObjPtr<Record> next;
    ObjRef<Record> reference;
};

struct ObjectBaseTest : testing::Test {
    std::vector<std::string> log;
    Record* Make(const char* name) { return new Record(&log, name); }
};

TEST_F(ObjectBaseTest, DestructionReleasingAnotherObjectIsQueuedBehindIt) {
    Record* a = Make("A");
    Record* b = Make("B");
    ObjPtr<Record> holder(a);
    a->next = b;

    holder = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"A freed", "A freed, end", "B freed", "B freed, end"}));
    // The queue is emptied before the assignment returns, so no destruction is left pending here.
    EXPECT_FALSE(CObjectBase::IsDestroying());
}

TEST_F(ObjectBaseTest, LongChainIsReleasedWithoutRecursion) {
    // Recursion would go 10000 destructors deep; the queue keeps every destructor at the same depth,
    // which the records check by comparing their stack positions.
    struct Link : CObjectBase {
        explicit Link(std::vector<const void*>* depths) : depths(depths) {}
        ~Link() override {
            int marker = 0;
            // The address is kept just for comparison and must not be read through, since marker
            // is gone when the destructor returns.
            depths->push_back(&marker);
            next = nullptr;
        }
        void DestroyContents() override { next = nullptr; }
        int GetObjectSize() const override { return sizeof(*this); }
        std::vector<const void*>* depths;
        ObjPtr<Link> next;
    };
    std::vector<const void*> depths;
    depths.reserve(10000);
    ObjPtr<Link> head(new Link(&depths));
    Link* tail = head;
    for (int i = 1; i < 10000; ++i) {
        tail->next = new Link(&depths);
        tail = tail->next;
    }
    head = nullptr;
    ASSERT_EQ(depths.size(), 10000u);
    // Starts at depths[1] because the head's destruction is the one that opens the queue and may
    // sit at another depth.
    EXPECT_EQ(depths[1], depths.back()) << "every queued destruction runs at the same stack depth";
}

TEST_F(ObjectBaseTest, ReferenceHolderKeepsTheMemoryAfterTheContents) {
    Record* object = Make("X");
    ObjPtr<Record> strong(object);
    ObjRef<Record> reference(object);

    strong = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"X contents"}));
    EXPECT_TRUE(object->IsContentsDestroyed());
    // The whole word equals the bit, which shows that no strong count remains beside it.
    EXPECT_EQ(object->GetStrongWord(), CObjectBase::kDestroyedBit);
    EXPECT_EQ(object->GetRefCount(), 1);

    reference = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"X contents", "X freed", "X freed, end"}));
}

TEST_F(ObjectBaseTest, LastReferenceOfAStronglyHeldObjectChangesNothingElse) {
    Record* object = Make("Y");
    ObjPtr<Record> strong(object);
    {
        ObjRef<Record> reference(object);
        ObjRef<Record> second = reference;
        EXPECT_EQ(object->GetRefCount(), 2);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->GetStrongWord(), 1u);
    EXPECT_EQ(object->GetRefCount(), 0);
    strong = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"Y freed", "Y freed, end"}));
}

TEST_F(ObjectBaseTest, ContentsDestroyedDuringAnotherDestructionAreQueued) {
    // A holds B strongly; C holds a reference to B. Freeing A drops B's last strong hold while A's
    // destruction runs: B's contents are destroyed after A is gone, and B's memory stays for C.
    Record* a = Make("A");
    Record* b = Make("B");
    ObjRef<Record> c(b);
    a->next = b;
    ObjPtr<Record> holder(a);

    holder = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"A freed", "A freed, end", "B contents"}));
    EXPECT_TRUE(b->IsContentsDestroyed());
    EXPECT_EQ(b->GetRefCount(), 1);
    c = nullptr;
    EXPECT_EQ(log.back(), "B freed, end");
}

TEST_F(ObjectBaseTest, ContentsDestructionReleasingTheLastReferenceOfItsOwnObject) {
    // The record's contents hold the only reference to the record itself.
    Record* object = Make("S");
    ObjPtr<Record> strong(object);
    // Strong and reference counts are now both 1. Dropping strong starts DestroyContents, which
    // clears this last reference while it is still running, so freeing has to wait until it
    // returns.
    object->reference = object;
    strong = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"S contents", "S freed", "S freed, end"}));
}

TEST_F(ObjectBaseTest, AssignmentOfTheHeldObjectKeepsIt) {
    Record* object = Make("Z");
    ObjPtr<Record> strong(object);
    ObjRef<Record> reference(object);
    // Through references, as self-assignment happens in real code.
    const ObjPtr<Record>& sameStrong = strong;
    const ObjRef<Record>& sameReference = reference;
    // An assignment that released first would take the strong count from 1 to 0 and end the object
    // before holding it again.
    strong = sameStrong;
    strong = object;
    reference = sameReference;
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->GetStrongWord(), 1u);
    EXPECT_EQ(object->GetRefCount(), 1);
}

TEST_F(ObjectBaseTest, DrainWithoutADestructionInProgressReports) {
    ReportCapture reports;
    CObjectBase::DrainDestroyQueue();
    const auto entries = reports.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].source, "Basic");
    EXPECT_EQ(entries[0].line, 94u);
    EXPECT_EQ(entries[0].text, "???");
    EXPECT_FALSE(CObjectBase::IsDestroying());
}

TEST_F(ObjectBaseTest, BaseSerialisationOperationsAnswerZero) {
    Record* object = Make("R");
    ObjPtr<Record> strong(object);
    CObjectBase& base = *object;
    // Record overrides none of the three operations that answer zero, so these are the base's own
    // answers; GetObjectSize is overridden and gives the size of Record through the base
    // reference.
    EXPECT_EQ(base.GetTypeId(), 0);
    EXPECT_EQ(base.SaveLoad(nullptr), 0);
    EXPECT_EQ(base.GetRevision(), 0);
    EXPECT_EQ(base.GetObjectSize(), static_cast<int>(sizeof(Record)));
}

} // namespace
