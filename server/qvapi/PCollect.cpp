// Doubly linked pointer and string lists.
#include "PCollect.h"

#include <new>

#define UNIT PCOLLECT_UNIT

// ---- PPtrList ------------------------------------------------------------

PPtrList::PPtrList(const PPtrList& src) : m_pNodeHead(nullptr), m_pNodeTail(nullptr), m_nCount(0) {
    AddTail(&src);
}

PPtrList& PPtrList::operator=(const PPtrList& src) {
    if (this != &src) {
        RemoveAll();
        AddTail(&src);
    }
    return *this;
}

PPtrList::~PPtrList() {
    RemoveAll();
}

PPtrList::CNode* PPtrList::NewNode(CNode* prev, CNode* next, void* data) {
    CNode* n = new CNode;
    n->pPrev = prev;
    n->pNext = next;
    n->data = data;
    m_nCount++;
    PASSERT(UNIT, m_nCount > 0);
    return n;
}

void PPtrList::FreeNode(CNode* n) {
    delete n;
    m_nCount--;
}

POSITION PPtrList::AddHead(void* p) {
    CNode* n = NewNode(nullptr, m_pNodeHead, p);
    if (m_pNodeHead)
        m_pNodeHead->pPrev = n;
    else
        m_pNodeTail = n;
    m_pNodeHead = n;
    return (POSITION)n;
}

POSITION PPtrList::AddTail(void* p) {
    CNode* n = NewNode(m_pNodeTail, nullptr, p);
    if (m_pNodeTail)
        m_pNodeTail->pNext = n;
    else
        m_pNodeHead = n;
    m_pNodeTail = n;
    return (POSITION)n;
}

void PPtrList::AddHead(const PPtrList* lp) {
    PASSERT(UNIT, lp != NULL);
    // Walk from the back; when lp is this list, its first elements are added
    // in front while walking, so stop after the original count.
    int cnt = lp->m_nCount;
    CNode* n = lp->m_pNodeTail;
    for (int i = 0; i < cnt && n; ++i) {
        CNode* prev = n->pPrev;
        AddHead(n->data);
        n = prev;
    }
}

void PPtrList::AddTail(const PPtrList* lp) {
    PASSERT(UNIT, lp != NULL);
    int cnt = lp->m_nCount; // a list appended to itself: only the original elements
    CNode* n = lp->m_pNodeHead;
    for (int i = 0; i < cnt && n; ++i) {
        AddTail(n->data);
        n = n->pNext;
    }
}

void* PPtrList::RemoveHead() {
    PASSERT(UNIT, m_pNodeHead != NULL);
    CNode* n = m_pNodeHead;
    void* d = n->data;
    m_pNodeHead = n->pNext;
    if (m_pNodeHead)
        m_pNodeHead->pPrev = nullptr;
    else
        m_pNodeTail = nullptr;
    FreeNode(n);
    return d;
}

void* PPtrList::RemoveTail() {
    PASSERT(UNIT, m_pNodeTail != NULL);
    CNode* n = m_pNodeTail;
    void* d = n->data;
    m_pNodeTail = n->pPrev;
    if (m_pNodeTail)
        m_pNodeTail->pNext = nullptr;
    else
        m_pNodeHead = nullptr;
    FreeNode(n);
    return d;
}

void PPtrList::RemoveAt(POSITION p) {
    PASSERT(UNIT, p != NULL);
    CNode* n = (CNode*)p;
    if (n == m_pNodeHead) {
        RemoveHead();
    } else if (n == m_pNodeTail) {
        RemoveTail();
    } else {
        n->pPrev->pNext = n->pNext;
        n->pNext->pPrev = n->pPrev;
        FreeNode(n);
    }
}

void PPtrList::RemoveAll() {
    int cnt = m_nCount;
    CNode* n = m_pNodeHead;
    while (n) {
        CNode* next = n->pNext;
        FreeNode(n);
        cnt--;
        n = next;
    }
    m_pNodeHead = m_pNodeTail = nullptr;
    PASSERT(UNIT, cnt == 0);
    PASSERT(UNIT, m_nCount == 0);
}

POSITION PPtrList::InsertBefore(POSITION p, void* data) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeHead)
        return AddHead(data);
    CNode* n = NewNode(at->pPrev, at, data);
    at->pPrev->pNext = n;
    at->pPrev = n;
    return (POSITION)n;
}

POSITION PPtrList::InsertAfter(POSITION p, void* data) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeTail)
        return AddTail(data);
    CNode* n = NewNode(at, at->pNext, data);
    at->pNext->pPrev = n;
    at->pNext = n;
    return (POSITION)n;
}

// ---- PStringList ---------------------------------------------------------

PStringList::PStringList(const PStringList& src) : m_pNodeHead(nullptr), m_pNodeTail(nullptr), m_nCount(0) {
    AddTail(&src);
}

PStringList& PStringList::operator=(const PStringList& src) {
    if (this != &src) {
        RemoveAll();
        AddTail(&src);
    }
    return *this;
}

PStringList::~PStringList() {
    RemoveAll();
}

PStringList::CNode* PStringList::NewNode(CNode* prev, CNode* next, const char* s) {
    CNode* n = new CNode;
    n->pPrev = prev;
    n->pNext = next;
    n->data = s ? s : "";
    m_nCount++;
    PASSERT(UNIT, m_nCount > 0);
    return n;
}

void PStringList::FreeNode(CNode* n) {
    delete n;
    m_nCount--;
}

POSITION PStringList::AddHead(const char* s) {
    CNode* n = NewNode(nullptr, m_pNodeHead, s);
    if (m_pNodeHead)
        m_pNodeHead->pPrev = n;
    else
        m_pNodeTail = n;
    m_pNodeHead = n;
    return (POSITION)n;
}

POSITION PStringList::AddTail(const char* s) {
    CNode* n = NewNode(m_pNodeTail, nullptr, s);
    if (m_pNodeTail)
        m_pNodeTail->pNext = n;
    else
        m_pNodeHead = n;
    m_pNodeTail = n;
    return (POSITION)n;
}

void PStringList::AddHead(const PStringList* lp) {
    PASSERT(UNIT, lp != NULL);
    int cnt = lp->m_nCount;
    CNode* n = lp->m_pNodeTail;
    for (int i = 0; i < cnt && n; ++i) {
        CNode* prev = n->pPrev;
        AddHead((const char*)n->data);
        n = prev;
    }
}

void PStringList::AddTail(const PStringList* lp) {
    PASSERT(UNIT, lp != NULL);
    int cnt = lp->m_nCount;
    CNode* n = lp->m_pNodeHead;
    for (int i = 0; i < cnt && n; ++i) {
        AddTail((const char*)n->data);
        n = n->pNext;
    }
}

PString PStringList::RemoveHead() {
    PASSERT(UNIT, m_pNodeHead != NULL);
    CNode* n = m_pNodeHead;
    PString d(n->data);
    m_pNodeHead = n->pNext;
    if (m_pNodeHead)
        m_pNodeHead->pPrev = nullptr;
    else
        m_pNodeTail = nullptr;
    FreeNode(n);
    return d;
}

PString PStringList::RemoveTail() {
    PASSERT(UNIT, m_pNodeTail != NULL);
    CNode* n = m_pNodeTail;
    PString d(n->data);
    m_pNodeTail = n->pPrev;
    if (m_pNodeTail)
        m_pNodeTail->pNext = nullptr;
    else
        m_pNodeHead = nullptr;
    FreeNode(n);
    return d;
}

void PStringList::RemoveAt(POSITION p) {
    PASSERT(UNIT, p != NULL);
    CNode* n = (CNode*)p;
    if (n == m_pNodeHead) {
        RemoveHead();
    } else if (n == m_pNodeTail) {
        RemoveTail();
    } else {
        n->pPrev->pNext = n->pNext;
        n->pNext->pPrev = n->pPrev;
        FreeNode(n);
    }
}

void PStringList::RemoveAll() {
    int cnt = m_nCount;
    CNode* n = m_pNodeHead;
    while (n) {
        CNode* next = n->pNext;
        FreeNode(n);
        cnt--;
        n = next;
    }
    m_pNodeHead = m_pNodeTail = nullptr;
    PASSERT(UNIT, cnt == 0);
    PASSERT(UNIT, m_nCount == 0);
}

POSITION PStringList::InsertBefore(POSITION p, const char* s) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeHead)
        return AddHead(s);
    CNode* n = NewNode(at->pPrev, at, s);
    at->pPrev->pNext = n;
    at->pPrev = n;
    return (POSITION)n;
}

POSITION PStringList::InsertAfter(POSITION p, const char* s) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeTail)
        return AddTail(s);
    CNode* n = NewNode(at, at->pNext, s);
    at->pNext->pPrev = n;
    at->pNext = n;
    return (POSITION)n;
}
