// Doubly linked pointer lists, string lists over them, and text files
// loaded into and saved from string lists.
#pragma once

// Links untyped pointers without a head object: a node stands for the list from there on, and a
// caller who inserts before or deletes its first node must update its own head pointer. SLIST adds
// the head, a tail, a count and a cursor, which only the SLIST functions keep in step with the
// nodes.
struct VDLIST {
    void* data;
    VDLIST* next;
    VDLIST* prev;
};

VDLIST* VDLIST_Add(VDLIST* list, void* data);
VDLIST* VDLIST_InsertAfter(VDLIST* node, void* data);
VDLIST* VDLIST_InsertBefore(VDLIST* node, void* data);
VDLIST* VDLIST_Del(VDLIST* node, int freeFlag);
void VDLIST_KillAll(VDLIST* node, int freeFlag);
int VDLIST_ListToVector(VDLIST* list, void** vector, int* count, int elemSize);
void VDLIST_do2all(VDLIST* list, void (*fn)(VDLIST*, void*), void* arg);
// Returns 0 for a match; VDLIST_search gives no meaning to the sign of other results.
typedef int (*VDLIST_CMP)(const void* key, const void* data);
int VDLIST_compare(VDLIST* node, VDLIST_CMP cmp, const void* key);
VDLIST* VDLIST_search(VDLIST* list, VDLIST_CMP cmp, const void* key);
int ptr_cmp(const void* key, const void* data);
VDLIST* VDLIST_find(VDLIST* list, const void* data);

enum { SLIST_COPY = 1 };

struct SLIST {
    VDLIST* first;
    int count;
    int flags; // SLIST_COPY: the list keeps and frees its own copies
    VDLIST* last;
    // The cursor that the get, insert and replace calls share; null until one of them places it.
    VDLIST* current;
};

SLIST* SLIST_Init(int flags);
int SLIST_Add(SLIST* list, const char* text);
int SLIST_InsertBefore(SLIST* list, const char* text);
int SLIST_InsertAfter(SLIST* list, const char* text);
int SLIST_Del(SLIST* list, int index);
void SLIST_KillAll(SLIST* list);
char* SLIST_GetFirst(SLIST* list);
char* SLIST_GetNext(SLIST* list);
char* SLIST_GetPrevious(SLIST* list);
char* SLIST_GetLast(SLIST* list);
char* SLIST_GetStrByIndex(SLIST* list, int index);
int SLIST_GetMembersCount(SLIST* list);
void SLIST_SetCurrent(SLIST* list, char* text);
int SLIST_ReplaceCurrent(SLIST* list, const char* text);

int FSLIST_LoadFileToMemory(SLIST* list, const char* path);
int FSLIST_SaveListToFile(SLIST* list, const char* path);
