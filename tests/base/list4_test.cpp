// Tests of the intrusive lists. Every step is followed by a check of the
// ring: next and prev agree, the count matches, and a walk with l4next gives
// the expected order.

#include "engine/engine4.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The link has to stay the first member: the list functions take and return the node's own
// address, and walk casts that one pointer both to LINK4 and to Node.
struct Node
{
    LINK4 link;
    char name;
};

// The names in l4next order, after checking the ring's invariants.
std::string walk(const LIST4& list)
{
    std::string names;
    int count = 0;
    // l4next gives the first node for null and null after the last, so the loop goes round the
    // ring once.
    for (void* on = l4next(&list, nullptr); on != nullptr; on = l4next(&list, on))
    {
        const LINK4* link = static_cast<LINK4*>(on);
        // In a ring even a single node has neighbours, namely itself, so next and prev can be
        // followed without a null check.
        EXPECT_EQ(link->next->prev, link);
        EXPECT_EQ(link->prev->next, link);
        names += static_cast<Node*>(on)->name;
        // A damaged ring might never reach its end. The tests link at most four nodes, so the cap
        // stops only such a walk, and the count check below then reports it.
        if (++count > 100) break;
    }
    EXPECT_EQ(count, list.n_link);
    std::string backwards;
    // Stops as soon as it holds more names than the forward walk, so a damaged prev chain cannot
    // loop for ever. Inserting at the front turns the visits d, c, b, a into "abcd", which must
    // equal the forward order.
    for (void* on = l4prev(&list, nullptr); on != nullptr && backwards.size() <= names.size();
         on = l4prev(&list, on))
        backwards.insert(backwards.begin(), static_cast<Node*>(on)->name);
    EXPECT_EQ(backwards, names);
    return names;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty list and four
// unlinked nodes. The nodes belong to the fixture, and the list merely links them.
struct ListTest : ::testing::Test
{
    LIST4 list{};
    Node a{{}, 'a'}, b{{}, 'b'}, c{{}, 'c'}, d{{}, 'd'};
};

TEST_F(ListTest, EmptyList)
{
    EXPECT_EQ(l4first(&list), nullptr);
    EXPECT_EQ(l4last(&list), nullptr);
    EXPECT_EQ(l4next(&list, nullptr), nullptr);
    EXPECT_EQ(l4prev(&list, nullptr), nullptr);
    EXPECT_EQ(l4pop(&list), nullptr);
    l4remove(&list, nullptr);
    EXPECT_EQ(l4seek(&list, &a), 0);
    EXPECT_EQ(walk(list), "");
}

TEST_F(ListTest, InsertionPlaces)
{
    l4add(&list, &b);
    EXPECT_EQ(walk(list), "b");
    l4add_before(&list, &b, &a); // before the first: a new first, last unchanged
    EXPECT_EQ(walk(list), "ab");
    EXPECT_EQ(l4last(&list), &b);
    l4add_after(&list, &b, &d); // after the last: appends
    EXPECT_EQ(walk(list), "abd");
    EXPECT_EQ(l4last(&list), &d);
    l4add_after(&list, &b, &c); // after another node: last unchanged
    EXPECT_EQ(walk(list), "abcd");
    EXPECT_EQ(l4last(&list), &d);
    EXPECT_EQ(l4first(&list), &a);
    EXPECT_EQ(l4next(&list, &d), nullptr);
    EXPECT_EQ(l4prev(&list, &a), nullptr);
}

// An empty list has no node to serve as anchor, so null is passed, and both calls must give the
// same one-node ring with last set.
TEST_F(ListTest, InsertIntoEmptyListWithAnyAnchor)
{
    l4add_after(&list, nullptr, &a);
    EXPECT_EQ(walk(list), "a");
    LIST4 other{};
    l4add_before(&other, nullptr, &b);
    EXPECT_EQ(walk(other), "b");
    EXPECT_EQ(l4last(&other), &b);
}

TEST_F(ListTest, RemovingTheOnlyNodeEmptiesTheList)
{
    l4add(&list, &a);
    // The only node is its own predecessor in the ring, so moving selected back would leave it on
    // the removed node; it has to become null instead.
    list.selected = &a.link;
    l4remove(&list, &a);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(list.selected, nullptr);
    EXPECT_EQ(list.n_link, 0);
}

TEST_F(ListTest, RemovalMovesLastAndSelectedToThePredecessor)
{
    for (Node* n : {&a, &b, &c, &d})
        l4add(&list, n);
    // The predecessor of c is b, so selected must step back to b rather than stay on a node that
    // has left the ring.
    list.selected = &c.link;
    l4remove(&list, &c);
    EXPECT_EQ(list.selected, &b.link);
    EXPECT_EQ(walk(list), "abd");
    l4remove(&list, &d);
    EXPECT_EQ(l4last(&list), &b);
    EXPECT_EQ(walk(list), "ab");
    list.selected = &a.link; // the first node's predecessor is the last
    l4remove(&list, &a);
    EXPECT_EQ(list.selected, &b.link);
    EXPECT_EQ(walk(list), "b");
}

TEST_F(ListTest, PopIsLastInFirstOut)
{
    for (Node* n : {&a, &b, &c})
        l4add(&list, n);
    EXPECT_EQ(l4pop(&list), &c);
    EXPECT_EQ(l4pop(&list), &b);
    // The list now holds a and d, so d comes out before a although a has been in it longer.
    l4add(&list, &d);
    EXPECT_EQ(l4pop(&list), &d);
    EXPECT_EQ(l4pop(&list), &a);
    EXPECT_EQ(l4pop(&list), nullptr);
    EXPECT_EQ(list.n_link, 0);
}

TEST_F(ListTest, WalkerMayRemoveTheNodeItStandsOn)
{
    for (Node* n : {&a, &b, &c, &d})
        l4add(&list, n);
    void* next = nullptr;
    for (void* on = l4first(&list); on != nullptr; on = next)
    {
        // The successor is fetched first, because once l4remove has taken the node out of the ring
        // there is no place left to continue from. With a, b and d removed in turn, only c
        // remains.
        next = l4next(&list, on);
        if (static_cast<Node*>(on)->name != 'c') l4remove(&list, on);
    }
    EXPECT_EQ(walk(list), "c");
}

TEST_F(ListTest, SeekFindsMembersOnly)
{
    l4add(&list, &a);
    l4add(&list, &b);
    EXPECT_EQ(l4seek(&list, &a), 1);
    EXPECT_EQ(l4seek(&list, &b), 1);
    // c is a valid node but was not linked, so the answer depends on membership in this list.
    EXPECT_EQ(l4seek(&list, &c), 0);
}
} // namespace
