// Doubly linked lists positioned by POSITION.
//
// PPtrList holds untyped pointers and owns only its nodes. PStringList holds
// copies of its texts. PTypedPtrList<BASE, TYPE> is a typed view on top of
// either PPtrList or an owning object list. Every step on a null position
// fails the check "pp != (POSITION) NULL".
#pragma once

#include "AssertFailed.h"
#include "PString.h"

#include <cstddef>

struct __POSITION {};
typedef __POSITION* POSITION;

#define PCOLLECT_UNIT "PCollect"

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
};

class PStringList {
protected:
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        PString data;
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
