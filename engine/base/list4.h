// list4.h: the engine's one kind of list, LIST4 of LINK4 nodes: circular,
// doubly linked, with the links embedded at the start of each node. Part of
// the foundation (base4.h includes it); a header of its own so that records
// declared before the engine context (the cache's, opt4.h) can hold lists.
// The code is in engine/base/list4.cpp.
#pragma once

#include <cstdint>

// Lists: circular, doubly linked, with the links embedded at the start of each
// node (a record that sits in a list begins with its LINK4, so a pointer to the
// record is a pointer to its node). A LIST4 filled with zeros is empty.

// A node's links, the first member of a record kept in a list.
struct LINK4
{
    LINK4* next; // following node; the last node's next is the first
    LINK4* prev; // preceding node; the first node's prev is the last
};

// A list of nodes.
struct LIST4
{
    LINK4* last;     // last node; nullptr when empty; the first is last->next
    LINK4* selected; // the owner's current node; moves to its predecessor on removal
    uint16_t n_link; // number of nodes
};

void l4add(LIST4* list, void* node);                      // append at the end
void l4add_after(LIST4* list, void* anchor, void* node);  // empty list: node is the only one
void l4add_before(LIST4* list, void* anchor, void* node); // empty list: node is the only one
void* l4first(const LIST4* list);                         // nullptr when empty
void* l4last(const LIST4* list);                          // nullptr when empty
void* l4next(const LIST4* list, const void* node);        // nullptr node: the first
void* l4prev(const LIST4* list, const void* node);        // nullptr node: the last
void* l4pop(LIST4* list);                                 // removes and returns the last
void l4remove(LIST4* list, void* node);                   // nullptr: nothing happens
int16_t l4seek(const LIST4* list, const void* node);      // 1 when the node is in the list
