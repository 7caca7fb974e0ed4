// Doubly linked lists positioned by POSITION.
//
// PPtrList holds untyped pointers and owns only its nodes. PStringList holds
// copies of its texts. PTypedPtrList<BASE, TYPE> is a typed view on top of
// either PPtrList or an owning object list. Every step on a null position
// fails the check "pp != (POSITION) NULL".
//
// Each list takes its nodes from a pool of its own (blocks of growing size, a
// free list for removed nodes); the blocks go back to the heap when the list
// becomes empty or is destroyed. A PStringList node keeps a text shorter than
// 48 characters inside the node itself.
#pragma once

#include "AssertFailed.h"
#include "PString.h"

#include <cstddef>

// Under the address sanitizer, nodes resting in a pool are poisoned, so a use
// after removal is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define PCOLLECT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PCOLLECT_ASAN 1
#endif
#endif
#ifdef PCOLLECT_ASAN
#include <sanitizer/asan_interface.h>
#define PCOLLECT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define PCOLLECT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define PCOLLECT_POISON(p, n) ((void)(p), (void)(n))
#define PCOLLECT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

struct __POSITION {};
typedef __POSITION* POSITION;

#define PCOLLECT_UNIT "PCollect"

// Node storage of one list (internal to the lists).
class PCollectNodePool {
public:
    explicit PCollectNodePool(size_t size)
        : freeList(nullptr), bump(nullptr), bumpEnd(nullptr), blocks(nullptr), nodeSize(size), nextBlock(2) {}
    ~PCollectNodePool() { Release(); }
    PCollectNodePool(const PCollectNodePool&) = delete;
    PCollectNodePool& operator=(const PCollectNodePool&) = delete;

    void* Get() {
        if (freeList) {
            FreeNode* f = freeList;
            PCOLLECT_UNPOISON(f, nodeSize);
            freeList = f->next;
            return f;
        }
        if (bump != bumpEnd) {
            void* p = bump;
            bump += nodeSize;
            PCOLLECT_UNPOISON(p, nodeSize);
            return p;
        }
        return Grow();
    }
    void Put(void* node) {
        FreeNode* f = static_cast<FreeNode*>(node);
        f->next = freeList;
        freeList = f;
        PCOLLECT_POISON(f, nodeSize);
    }
    // Gives every block back; no node may be in use.
    void Release();

private:
    friend class PStringList;
    void* Grow();

    struct FreeNode {
        FreeNode* next;
    };
    FreeNode* freeList;
    unsigned char* bump; // unused part of the newest block
    unsigned char* bumpEnd;
    void* blocks; // chain of blocks, newest first
    size_t nodeSize;
    size_t nextBlock; // nodes in the next block
};

class PPtrList {
protected:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        void* data;
    };

public:
    PPtrList() : m_pNodeHead(nullptr), m_pNodeTail(nullptr), m_nCount(0) {}
    // A copy shares the pointed-to data (the list never owns it).
    PPtrList(const PPtrList& src);
    PPtrList& operator=(const PPtrList& src);
    ~PPtrList();

    int GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    POSITION GetHeadPosition() const { return (POSITION)m_pNodeHead; }
    POSITION GetTailPosition() const { return (POSITION)m_pNodeTail; }

    void*& GetNext(POSITION& pp) const {
        PASSERT_TEXT(PCOLLECT_UNIT, "pp != (POSITION) NULL", pp != nullptr);
        CNode* n = (CNode*)pp;
        pp = (POSITION)n->pNext;
        return n->data;
    }
    void*& GetPrev(POSITION& pp) const {
        PASSERT_TEXT(PCOLLECT_UNIT, "pp != (POSITION) NULL", pp != nullptr);
        CNode* n = (CNode*)pp;
        pp = (POSITION)n->pPrev;
        return n->data;
    }
    void*& GetAt(POSITION pp) const {
        PASSERT_TEXT(PCOLLECT_UNIT, "pp != (POSITION) NULL", pp != nullptr);
        return ((CNode*)pp)->data;
    }
    void* GetHead() const { return GetAt(GetHeadPosition()); }
    void* GetTail() const { return GetAt(GetTailPosition()); }

    POSITION AddHead(void* p);
    POSITION AddTail(void* p);
    void AddHead(const PPtrList* lp);
    void AddTail(const PPtrList* lp);
    void* RemoveHead();
    void* RemoveTail();
    void RemoveAt(POSITION p);
    void RemoveAll();
    POSITION InsertBefore(POSITION p, void* data);
    POSITION InsertAfter(POSITION p, void* data);

protected:
    CNode* NewNode(CNode* prev, CNode* next, void* data);
    void FreeNode(CNode* n);

    CNode* m_pNodeHead;
    CNode* m_pNodeTail;
    int m_nCount;
    PCollectNodePool m_pool{sizeof(CNode)};
};

class PStringList {
protected:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        PString data;
        char area[48]; // buffer of a short text (see PString)
    };

public:
    PStringList() : m_pNodeHead(nullptr), m_pNodeTail(nullptr), m_nCount(0) {}
    // A copy holds copies of all texts in the same order.
    PStringList(const PStringList& src);
    PStringList& operator=(const PStringList& src);
    ~PStringList();

    int GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }
    POSITION GetHeadPosition() const { return (POSITION)m_pNodeHead; }
    POSITION GetTailPosition() const { return (POSITION)m_pNodeTail; }

    PString& GetNext(POSITION& pp) const {
        PASSERT_TEXT(PCOLLECT_UNIT, "pp != (POSITION) NULL", pp != nullptr);
        CNode* n = (CNode*)pp;
        pp = (POSITION)n->pNext;
        return n->data;
    }
    PString& GetPrev(POSITION& pp) const {
        PASSERT_TEXT(PCOLLECT_UNIT, "pp != (POSITION) NULL", pp != nullptr);
        CNode* n = (CNode*)pp;
        pp = (POSITION)n->pPrev;
        return n->data;
    }
    PString& GetAt(POSITION pp) const {
        PASSERT_TEXT(PCOLLECT_UNIT, "pp != (POSITION) NULL", pp != nullptr);
        return ((CNode*)pp)->data;
    }
    PString& GetHead() const { return GetAt(GetHeadPosition()); }
    PString& GetTail() const { return GetAt(GetTailPosition()); }

    // A null text adds an empty string.
    POSITION AddHead(const char* s);
    POSITION AddTail(const char* s);
    POSITION AddHead(const PString& s) { return AddHead((const char*)s); }
    POSITION AddTail(const PString& s) { return AddTail((const char*)s); }
    void AddHead(const PStringList* lp);
    void AddTail(const PStringList* lp);
    PString RemoveHead();
    PString RemoveTail();
    void RemoveAt(POSITION p);
    void RemoveAll();
    POSITION InsertBefore(POSITION p, const char* s);
    POSITION InsertAfter(POSITION p, const char* s);

protected:
    CNode* NewNode(CNode* prev, CNode* next, const char* s);
    void FreeNode(CNode* n);

    CNode* m_pNodeHead;
    CNode* m_pNodeTail;
    int m_nCount;
    PCollectNodePool m_pool{sizeof(CNode)};

private:
    friend class PTransportStream;
    // The n bytes at s (no NUL among them) as a new node.
    CNode* newNode(CNode* prev, CNode* next, const char* s, int n);
    void linkTail(CNode* n) {
        if (m_pNodeTail)
            m_pNodeTail->pNext = n;
        else
            m_pNodeHead = n;
        m_pNodeTail = n;
    }
    // Appends the NUL-terminated texts lying wholly in [*pp, end), at most
    // max of them, each shorter than 48 characters and at most maxLen long;
    // stops before the first other one. *pp moves behind the texts appended,
    // *last to the start of the last of them. Returns their number.
    int appendShortTexts(const unsigned char** pp, const unsigned char* end, int max, size_t maxLen,
                         const unsigned char** last);
    POSITION addTailText(const char* s, int n) {
        CNode* node = newNode(m_pNodeTail, nullptr, s, n);
        linkTail(node);
        return (POSITION)node;
    }
    static void destroyNode(CNode* n) {
        // A text in the node's own area needs no work.
        if (n->data.OwnsBuffer() && !n->data.inNodeArea())
            n->data.~PString();
    }
};

// Typed view: BASE is PPtrList (TYPE any pointer type) or an owning object
// list whose elements are stored as a base-class pointer.
template <class BASE, class TYPE> class PTypedPtrList : public BASE {
public:
    using BASE::BASE;

    TYPE GetNext(POSITION& pp) const { return static_cast<TYPE>(BASE::GetNext(pp)); }
    TYPE GetPrev(POSITION& pp) const { return static_cast<TYPE>(BASE::GetPrev(pp)); }
    TYPE GetAt(POSITION pp) const { return static_cast<TYPE>(BASE::GetAt(pp)); }
    TYPE GetHead() const { return static_cast<TYPE>(BASE::GetHead()); }
    TYPE GetTail() const { return static_cast<TYPE>(BASE::GetTail()); }
    POSITION AddHead(TYPE p) { return BASE::AddHead(p); }
    POSITION AddTail(TYPE p) { return BASE::AddTail(p); }
    TYPE RemoveHead() { return static_cast<TYPE>(BASE::RemoveHead()); }
    TYPE RemoveTail() { return static_cast<TYPE>(BASE::RemoveTail()); }
    POSITION InsertBefore(POSITION p, TYPE d) { return BASE::InsertBefore(p, d); }
    POSITION InsertAfter(POSITION p, TYPE d) { return BASE::InsertAfter(p, d); }
};
