/*
 * Checks the two-way mapping kept by ObjectFactory: Register ties a type to an id, Create builds
 * an object from an id, and GetClassId finds the id of an object's dynamic type. The registrations
 * are static and shared by the tests, so the fixture resets them after each one. An unknown id
 * gives an empty handle and an unknown type gives -1.
 */
#include "basic/ObjectFactory.h"

#include "support/ReportCapture.h"

#include <gtest/gtest.h>

namespace {

class Record : public CObjectBase {
public:
    void DestroyContents() override {}
    int GetObjectSize() const override { return static_cast<int>(sizeof(*this)); }
};

class DerivedRecord : public Record {};

class OtherRecord : public Record {};

class ObjectFactoryTest : public testing::Test {
protected:
    void TearDown() override { ObjectFactory::Reset(); }
};

TEST_F(ObjectFactoryTest, WithoutRegisteredClassesNothingIsKnown) {
    // TearDown runs after a test, so this clears registrations made before the first one.
    ObjectFactory::Reset();
    EXPECT_FALSE(ObjectFactory::Create(0));
    EXPECT_FALSE(ObjectFactory::Create(0x12345678));
    ObjPtr<Record> record(new Record);
    EXPECT_EQ(ObjectFactory::GetClassId(record.Get()), -1);
}

TEST_F(ObjectFactoryTest, NullObjectIsReported) {
    testing_support::ReportCapture reports;
    EXPECT_EQ(ObjectFactory::GetClassId(nullptr), -1);
    ASSERT_EQ(reports.entries().size(), 1u);
    EXPECT_EQ(reports.entries()[0].source, "ObjectFactory");
    EXPECT_EQ(reports.entries()[0].text, "null object passed");
}

TEST_F(ObjectFactoryTest, RegisteredClassesAreCreatedAndIdentifiedByDynamicType) {
    ObjectFactory::Register<Record>(7);
    ObjectFactory::Register<DerivedRecord>(8);

    ObjPtr<CObjectBase> made = ObjectFactory::Create(8);
    ASSERT_TRUE(made);
    EXPECT_NE(dynamic_cast<DerivedRecord*>(made.Get()), nullptr);
    EXPECT_EQ(ObjectFactory::GetClassId(made.Get()), 8);
    // The answer comes from the cache the second time and must not change.
    EXPECT_EQ(ObjectFactory::GetClassId(made.Get()), 8);

    ObjPtr<CObjectBase> base = ObjectFactory::Create(7);
    ASSERT_TRUE(base);
    EXPECT_EQ(ObjectFactory::GetClassId(base.Get()), 7);

    ObjPtr<OtherRecord> other(new OtherRecord);
    // Its base Record is registered as 7, yet the answer is -1: the lookup wants the exact type
    // and does not fall back to a base.
    EXPECT_EQ(ObjectFactory::GetClassId(other.Get()), -1);
    EXPECT_FALSE(ObjectFactory::Create(9));
}

TEST_F(ObjectFactoryTest, RegisteringATypeAgainMovesItToTheNewId) {
    ObjectFactory::Register<Record>(1);
    ObjPtr<Record> record(new Record);
    // This lookup comes before the second Register so that an answer cached as 1 would show up
    // below.
    EXPECT_EQ(ObjectFactory::GetClassId(record.Get()), 1);
    ObjectFactory::Register<Record>(2);
    EXPECT_EQ(ObjectFactory::GetClassId(record.Get()), 2);
    EXPECT_TRUE(ObjectFactory::Create(2));
    EXPECT_FALSE(ObjectFactory::Create(1));
}

} // namespace
