/*
 * Implements bare linked nodes and, on top of them, string lists that track their first, last and
 * current entries and a count. The node functions know nothing of a list's head, so the SLIST
 * functions repair those fields around each node call. Whether a list owns its texts is fixed by
 * the SLIST_COPY flag given to SLIST_Init: it decides both whether a text is duplicated on the way
 * in and whether it is freed on the way out. The file functions at the end fill a string list line
 * by line and write it back.
 */
#include "vdlist.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static VDLIST* new_node(void* data) {
    VDLIST* n = static_cast<VDLIST*>(std::calloc(1, sizeof(VDLIST)));
    if (n)
        n->data = data;
    return n;
}

// Appends at the tail, which it reaches by walking from the node given; with a null list the new
// node is a list of its own. SLIST_Add passes its last node, so no walk is needed there.
VDLIST* VDLIST_Add(VDLIST* list, void* data) {
    VDLIST* n = new_node(data);
    if (!n || !list)
        return n;
    while (list->next)
        list = list->next;
    list->next = n;
    n->prev = list;
    return n;
}

VDLIST* VDLIST_InsertAfter(VDLIST* node, void* data) {
    VDLIST* n = new_node(data);
    if (!n || !node)
        return n;
    n->prev = node;
    n->next = node->next;
    // The old neighbour must be relinked before node->next is overwritten, since that is the only
    // way to reach it.
    if (node->next)
        node->next->prev = n;
    node->next = n;
    return n;
}

VDLIST* VDLIST_InsertBefore(VDLIST* node, void* data) {
    VDLIST* n = new_node(data);
    if (!n || !node)
        return n;
    n->next = node;
    n->prev = node->prev;
    if (node->prev)
        node->prev->next = n;
    node->prev = n;
    return n;
}

// Returns the node that followed, so a caller can delete while walking. Only the low byte of
// freeFlag counts: 1 frees the data too, 0x100 does not.
VDLIST* VDLIST_Del(VDLIST* node, int freeFlag) {
    if (!node)
        return nullptr;
    VDLIST* next = node->next;
    if (node->prev)
        node->prev->next = node->next;
    if (node->next)
        node->next->prev = node->prev;
    if ((freeFlag & 0xff) && node->data)
        std::free(node->data);
    std::free(node);
    return next;
}

void VDLIST_KillAll(VDLIST* node, int freeFlag) {
    // Cuts off the part before node, which stays a valid list, so this can also drop just the tail
    // of a list.
    if (node && node->prev)
        node->prev->next = nullptr;
    while (node) {
        VDLIST* next = node->next;
        if ((freeFlag & 0xff) && node->data)
            std::free(node->data);
        std::free(node);
        node = next;
    }
}

// Copies elemSize bytes from each node's data into one array that the caller must free; no data
// pointer may be null or point at less than that. On failure vector and count are left unset.
int VDLIST_ListToVector(VDLIST* list, void** vector, int* count, int elemSize) {
    if (!list)
        return -1;
    int n = 0;
    for (VDLIST* p = list; p; p = p->next)
        ++n;
    // The extra byte keeps the request above zero even when elemSize is 0.
    char* v = static_cast<char*>(std::malloc(static_cast<size_t>(n) * static_cast<size_t>(elemSize) + 1));
    if (!v)
        return -2;
    int i = 0;
    for (VDLIST* p = list; p; p = p->next, ++i)
        std::memcpy(v + static_cast<size_t>(i) * static_cast<size_t>(elemSize), p->data,
                    static_cast<size_t>(elemSize));
    *vector = v;
    *count = n;
    return 0;
}

void VDLIST_do2all(VDLIST* list, void (*fn)(VDLIST*, void*), void* arg) {
    while (list) {
        // Taken before the call so that fn may free the node it is given.
        VDLIST* next = list->next;
        fn(list, arg);
        list = next;
    }
}

int VDLIST_compare(VDLIST* node, VDLIST_CMP cmp, const void* key) {
    return cmp(key, node->data);
}

VDLIST* VDLIST_search(VDLIST* list, VDLIST_CMP cmp, const void* key) {
    VDLIST* found = nullptr;
    // The walk goes on after a match, so cmp runs once for every node, but the first match is the
    // one returned.
    for (VDLIST* p = list; p; p = p->next)
        if (VDLIST_compare(p, cmp, key) == 0 && !found)
            found = p;
    return found;
}

// Compares the pointers themselves, so equal texts at different addresses do not match.
int ptr_cmp(const void* key, const void* data) {
    return key == data ? 0 : 1;
}

VDLIST* VDLIST_find(VDLIST* list, const void* data) {
    return VDLIST_search(list, ptr_cmp, data);
}

// ---- string lists ----

SLIST* SLIST_Init(int flags) {
    SLIST* l = static_cast<SLIST*>(std::calloc(1, sizeof(SLIST)));
    if (l)
        l->flags = flags;
    return l;
}

// Gives the pointer to store: a fresh duplicate with SLIST_COPY, else the caller's own pointer,
// which must then outlive the list. copied tells the caller whether to free it if the node cannot
// be made.
static char* entry_text(SLIST* l, const char* text, bool* copied) {
    *copied = false;
    if (!(l->flags & SLIST_COPY))
        return const_cast<char*>(text);
    char* c = strdup(text ? text : "");
    *copied = c != nullptr;
    return c;
}

// Returns the new count, so success is 1 or more, and -1 on failure. The current entry does not
// move.
int SLIST_Add(SLIST* l, const char* text) {
    if (!l)
        return -1;
    bool copied;
    char* t = entry_text(l, text, &copied);
    if ((l->flags & SLIST_COPY) && !t)
        return -1;
    VDLIST* n = VDLIST_Add(l->last, t);
    if (!n) {
        if (copied)
            std::free(t);
        return -1;
    }
    if (!l->first)
        l->first = n;
    l->last = n;
    return ++l->count;
}

static int slist_insert(SLIST* l, const char* text, bool before) {
    if (!l)
        return -1;
    if (!l->current) {
        // Without a current entry the new one goes first (before) or last (after).
        if (!before || !l->first) {
            int r = SLIST_Add(l, text);
            if (r > 0)
                l->current = l->last;
            return r;
        }
        l->current = l->first;
    }
    bool copied;
    char* t = entry_text(l, text, &copied);
    if ((l->flags & SLIST_COPY) && !t)
        return -1;
    VDLIST* n = before ? VDLIST_InsertBefore(l->current, t) : VDLIST_InsertAfter(l->current, t);
    if (!n) {
        if (copied)
            std::free(t);
        return -1;
    }
    if (before && l->first == l->current)
        l->first = n;
    if (!before && l->last == l->current)
        l->last = n;
    // The new entry becomes current, so repeated inserts after keep their order, while repeated
    // inserts before reverse it: adding a, then b, before x gives b a x.
    l->current = n;
    return ++l->count;
}

int SLIST_InsertBefore(SLIST* l, const char* text) {
    return slist_insert(l, text, true);
}
int SLIST_InsertAfter(SLIST* l, const char* text) {
    return slist_insert(l, text, false);
}

// Returns 0 when deleted, 1 for a null or empty list and -1 for an index out of range; with three
// entries, index 3 gives -1.
int SLIST_Del(SLIST* l, int index) {
    if (!l || !l->first)
        return 1;
    if (index < 0)
        return -1;
    VDLIST* p = l->first;
    for (int i = 0; i < index && p; ++i)
        p = p->next;
    if (!p)
        return -1;
    // first, last and current are moved off the node before it is freed. current goes to the next
    // entry, else the previous one, and becomes null when the list is emptied.
    if (p == l->first)
        l->first = p->next;
    if (p == l->last)
        l->last = p->prev;
    if (p == l->current)
        l->current = p->next ? p->next : p->prev;
    VDLIST_Del(p, l->flags & SLIST_COPY);
    --l->count;
    return 0;
}

void SLIST_KillAll(SLIST* l) {
    if (!l)
        return;
    VDLIST_KillAll(l->first, l->flags & SLIST_COPY);
    std::free(l);
}

char* SLIST_GetFirst(SLIST* l) {
    if (!l || !l->first)
        return nullptr;
    l->current = l->first;
    return static_cast<char*>(l->current->data);
}

// At the last entry this returns null and current stays there, so SLIST_GetPrevious then gives the
// one before it.
char* SLIST_GetNext(SLIST* l) {
    if (!l || !l->current || !l->current->next)
        return nullptr;
    l->current = l->current->next;
    return static_cast<char*>(l->current->data);
}

char* SLIST_GetPrevious(SLIST* l) {
    if (!l || !l->current || !l->current->prev)
        return nullptr;
    l->current = l->current->prev;
    return static_cast<char*>(l->current->data);
}

// Unlike SLIST_GetFirst, this does not move current.
char* SLIST_GetLast(SLIST* l) {
    if (!l || !l->last)
        return nullptr;
    return static_cast<char*>(l->last->data);
}

char* SLIST_GetStrByIndex(SLIST* l, int index) {
    if (!l || !l->first)
        return nullptr;
    VDLIST* p = l->first;
    for (int i = 0; i < index && p; ++i)
        p = p->next;
    if (!p)
        return nullptr;
    l->current = p;
    return static_cast<char*>(p->data);
}

int SLIST_GetMembersCount(SLIST* l) {
    return l ? l->count : 0;
}

// Stores the pointer as it is, without copying it or freeing the old text. In a list with
// SLIST_COPY the new text is freed later, so it must come from malloc.
void SLIST_SetCurrent(SLIST* l, char* text) {
    if (l && l->current)
        l->current->data = text;
}

int SLIST_ReplaceCurrent(SLIST* l, const char* text) {
    if (!l || !l->current)
        return 0;
    if (l->flags & SLIST_COPY) {
        // Duplicated before the old text is freed, so text may point into the entry being replaced
        // and a failure leaves that entry as it was.
        char* c = strdup(text ? text : "");
        if (!c)
            return -1;
        std::free(l->current->data);
        l->current->data = c;
    } else {
        l->current->data = const_cast<char*>(text);
    }
    return 0;
}

// Needs a list with SLIST_COPY, since otherwise each entry would point at buf. Entries keep their
// '\n' and are added to what the list already holds. Returns 1 if the file cannot be opened and -1
// if an entry cannot be added.
int FSLIST_LoadFileToMemory(SLIST* l, const char* path) {
    if (!path || !*path)
        return 1;
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 1;
    char buf[256];
    int rc = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        if (SLIST_Add(l, buf) < 0) {
            rc = -1;
            break;
        }
    }
    std::fclose(f);
    return rc;
}

int FSLIST_SaveListToFile(SLIST* l, const char* path) {
    if (!path || !*path)
        return 1;
    FILE* f = std::fopen(path, "we");
    if (!f)
        return 1;
    int rc = 0;
    for (VDLIST* p = l ? l->first : nullptr; p; p = p->next) {
        const char* t = p->data ? static_cast<const char*>(p->data) : "";
        size_t n = std::strlen(t);
        // Loaded lines bring their own '\n' while entries added in memory have none, so one is
        // written only where it is lacking.
        if (std::fputs(t, f) < 0 || ((n == 0 || t[n - 1] != '\n') && std::fputc('\n', f) == EOF)) {
            rc = 1;
            break;
        }
    }
    // Buffered output may reach the disk only here, so a full disk can show up first as a failing
    // close.
    if (std::fclose(f) != 0)
        rc = 1;
    return rc;
}
