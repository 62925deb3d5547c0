// list4.cpp: the engine's one kind of list: circular and doubly linked, with
// the LINK4 at the start of each node, so that a record is its own node and a
// list needs no storage of its own. `last` anchors the ring: the first node is
// last->next. Walks start from nullptr and end at nullptr (l4next after the
// last node, l4prev before the first), so a walker may remove the node it
// stands on once it has taken the next one.

#include "engine/base/base4.h"

static LINK4* link_of(void* node)
{
    return static_cast<LINK4*>(node);
}

// Joins `node` in right after `anchor`; into an empty list it becomes the only
// node. `last` is left to the callers, who know what the insertion means.
static void link_after(LIST4* list, LINK4* anchor, LINK4* node)
{
    if (list->last == nullptr)
    {
        node->next = node;
        node->prev = node;
        list->last = node;
    }
    else
    {
        node->next = anchor->next;
        node->prev = anchor;
        anchor->next->prev = node;
        anchor->next = node;
    }
    ++list->n_link;
}

void l4add(LIST4* list, void* node)
{
    l4add_after(list, list->last, node);
}

// Inserting after the last node appends: the new node becomes last (otherwise
// it would silently become the first node).
void l4add_after(LIST4* list, void* anchor, void* node)
{
    LINK4* const a = link_of(anchor);
    const bool after_last = list->last != nullptr && a == list->last;
    link_after(list, a, link_of(node));
    if (after_last) list->last = link_of(node);
}

// Never moves `last`, so inserting before the first node makes a new first.
void l4add_before(LIST4* list, void* anchor, void* node)
{
    if (list->last == nullptr)
        link_after(list, nullptr, link_of(node));
    else
        link_after(list, link_of(anchor)->prev, link_of(node));
}

void* l4first(const LIST4* list)
{
    return list->last == nullptr ? nullptr : list->last->next;
}

void* l4last(const LIST4* list)
{
    return list->last;
}

void* l4next(const LIST4* list, const void* node)
{
    if (node == nullptr) return l4first(list);
    if (node == list->last) return nullptr;
    return static_cast<const LINK4*>(node)->next;
}

void* l4prev(const LIST4* list, const void* node)
{
    if (node == nullptr) return list->last;
    if (node == l4first(list)) return nullptr;
    return static_cast<const LINK4*>(node)->prev;
}

void* l4pop(LIST4* list)
{
    LINK4* const node = list->last;
    l4remove(list, node);
    return node;
}

// The removed node keeps its own next and prev.
void l4remove(LIST4* list, void* node)
{
    LINK4* const n = link_of(node);
    if (n == nullptr) return;
    const bool only = n->prev == n;
    if (list->selected == n) list->selected = only ? nullptr : n->prev;
    n->prev->next = n->next;
    n->next->prev = n->prev;
    if (list->last == n) list->last = only ? nullptr : n->prev;
    --list->n_link;
}

int16_t l4seek(const LIST4* list, const void* node)
{
    for (const void* on = l4first(list); on != nullptr; on = l4next(list, on))
        if (on == node) return 1;
    return 0;
}
