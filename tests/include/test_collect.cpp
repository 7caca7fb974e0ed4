// The typed view of the pointer list declared in the shared header.
#include "PCollect.h"
#include "support/AssertCatch.h"

#include <gtest/gtest.h>

namespace {
struct Item {
    int v;
};
} // namespace

TEST(TypedPtrList, TypedViewOfPointers) {
    Item a{1}, b{2}, c{3};
    PTypedPtrList<PPtrList, Item*> l;
    l.AddTail(&b);
    l.AddHead(&a);
    POSITION pb = l.GetTailPosition();
    l.InsertAfter(pb, &c);
    int sum = 0, order = 0;
    for (POSITION p = l.GetHeadPosition(); p;) {
        Item* i = l.GetNext(p);
        order = order * 10 + i->v;
        sum += i->v;
    }
    EXPECT_EQ(order, 123);
    EXPECT_EQ(sum, 6);
    EXPECT_EQ(l.GetHead(), &a);
    EXPECT_EQ(l.GetTail(), &c);
    EXPECT_EQ(l.RemoveTail(), &c);
    EXPECT_EQ(l.RemoveHead(), &a);
    EXPECT_EQ(l.GetCount(), 1);
    // The list never owns what it points to; a copy shares the pointers.
    PTypedPtrList<PPtrList, Item*> copy(l);
    EXPECT_EQ(copy.GetHead(), &b);
    EXPECT_EQ(FailedCheck([&] {
                  POSITION p = nullptr;
                  copy.GetNext(p);
              }),
              "pp != (POSITION) NULL");
}
