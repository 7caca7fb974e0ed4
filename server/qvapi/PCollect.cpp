// Doubly linked pointer and string lists.
#include "PCollect.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define UNIT PCOLLECT_UNIT

// ---- PCollectNodePool ----------------------------------------------------

namespace {
// A block starts with the next block's address and its own size.
struct BlockHeader {
    void* next;
    size_t bytes;
};
const size_t kBlockHeader = 16;
const size_t kMaxBlockBytes = 64 * 1024;
static_assert(sizeof(BlockHeader) <= kBlockHeader, "block header");

// Copies n < 48 bytes in a few fixed-size (overlapping) moves.
inline void copyShort(char* d, const char* s, int n) {
    if (n >= 16) {
        std::memcpy(d, s, 16);
        if (n > 32)
            std::memcpy(d + 16, s + 16, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else {
        for (int i = 0; i < n; ++i)
            d[i] = s[i];
    }
}
#if defined(__SSE2__)
// Bytes [48 - n, 96 - n) keep the first n bytes of 48 and clear the rest.
alignas(16) const unsigned char kKeepMask[96] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};
#endif

// Length of a string's text up to its first NUL (what strlen gives; a text
// may hold a NUL before its length, e.g. after Xlate(c, 0)).
inline int textLength(const PString& s) {
    const void* nul = std::memchr(static_cast<const char*>(s), 0, static_cast<size_t>(s.GetLength()));
    return nul ? static_cast<int>(static_cast<const char*>(nul) - static_cast<const char*>(s))
               : s.GetLength();
}

#if !defined(__SSE2__)
// Offset of the first NUL among the 48 bytes at p, or -1.
inline int nulIn48(const unsigned char* p) {
    const void* nul = std::memchr(p, 0, 48);
    return nul ? static_cast<int>(static_cast<const unsigned char*>(nul) - p) : -1;
}
#endif

// Linking of the nodes, the same for both lists (a node has pNext and pPrev).
// Puts n, whose pNext is the old head, in front.
template <class Node> inline POSITION linkHead(Node*& head, Node*& tail, Node* n) {
    if (head)
        head->pPrev = n;
    else
        tail = n;
    head = n;
    return (POSITION)n;
}
// Puts n, whose pPrev is the old tail, at the end.
template <class Node> inline POSITION linkTail(Node*& head, Node*& tail, Node* n) {
    if (tail)
        tail->pNext = n;
    else
        head = n;
    tail = n;
    return (POSITION)n;
}
// Puts n between its pPrev and its pNext (both set).
template <class Node> inline POSITION linkBetween(Node* n) {
    n->pPrev->pNext = n;
    n->pNext->pPrev = n;
    return (POSITION)n;
}
// Takes n out of the chain.
template <class Node> inline void unlinkNode(Node*& head, Node*& tail, Node* n) {
    if (n == head) {
        head = n->pNext;
        if (head)
            head->pPrev = nullptr;
        else
            tail = nullptr;
    } else if (n == tail) {
        tail = n->pPrev;
        if (tail)
            tail->pNext = nullptr;
        else
            head = nullptr;
    } else {
        n->pPrev->pNext = n->pNext;
        n->pNext->pPrev = n->pPrev;
    }
}
} // namespace

void* PCollectNodePool::Grow() {
    size_t n = nextBlock;
    size_t bytes = kBlockHeader + n * nodeSize;
    unsigned char* b = static_cast<unsigned char*>(std::malloc(bytes));
    if (!b)
        throw std::bad_alloc();
    BlockHeader* h = reinterpret_cast<BlockHeader*>(b);
    h->next = blocks;
    h->bytes = bytes;
    blocks = b;
    bump = b + kBlockHeader;
    bumpEnd = bump + n * nodeSize;
    PCOLLECT_POISON(bump, n * nodeSize);
    if (kBlockHeader + 2 * n * nodeSize <= kMaxBlockBytes)
        nextBlock = 2 * n;
    void* p = bump;
    bump += nodeSize;
    PCOLLECT_UNPOISON(p, nodeSize);
    return p;
}

void PCollectNodePool::Release() {
    void* b = blocks;
    while (b) {
        BlockHeader* h = static_cast<BlockHeader*>(b);
        void* next = h->next;
        PCOLLECT_UNPOISON(b, h->bytes);
        std::free(b);
        b = next;
    }
    blocks = nullptr;
    freeList = nullptr;
    bump = bumpEnd = nullptr;
    nextBlock = 2;
}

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
    CNode* n = new (m_pool.Get()) CNode;
    n->pPrev = prev;
    n->pNext = next;
    n->data = data;
    m_nCount++;
    PASSERT(UNIT, m_nCount > 0);
    return n;
}

void PPtrList::FreeNode(CNode* n) {
    m_pool.Put(n);
    if (--m_nCount == 0)
        m_pool.Release();
}

POSITION PPtrList::AddHead(void* p) {
    return linkHead(m_pNodeHead, m_pNodeTail, NewNode(nullptr, m_pNodeHead, p));
}

POSITION PPtrList::AddTail(void* p) {
    return linkTail(m_pNodeHead, m_pNodeTail, NewNode(m_pNodeTail, nullptr, p));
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
    unlinkNode(m_pNodeHead, m_pNodeTail, n);
    FreeNode(n);
    return d;
}

void* PPtrList::RemoveTail() {
    PASSERT(UNIT, m_pNodeTail != NULL);
    CNode* n = m_pNodeTail;
    void* d = n->data;
    unlinkNode(m_pNodeHead, m_pNodeTail, n);
    FreeNode(n);
    return d;
}

void PPtrList::RemoveAt(POSITION p) {
    PASSERT(UNIT, p != NULL);
    CNode* n = (CNode*)p;
    unlinkNode(m_pNodeHead, m_pNodeTail, n);
    FreeNode(n);
}

void PPtrList::RemoveAll() {
    int cnt = m_nCount;
    CNode* n = m_pNodeHead;
    while (n) {
        // The nodes need no destruction; their blocks go back below.
        m_nCount--;
        cnt--;
        n = n->pNext;
    }
    m_pool.Release();
    m_pNodeHead = m_pNodeTail = nullptr;
    PASSERT(UNIT, cnt == 0);
    PASSERT(UNIT, m_nCount == 0);
}

POSITION PPtrList::InsertBefore(POSITION p, void* data) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeHead)
        return AddHead(data);
    return linkBetween(NewNode(at->pPrev, at, data));
}

POSITION PPtrList::InsertAfter(POSITION p, void* data) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeTail)
        return AddTail(data);
    return linkBetween(NewNode(at, at->pNext, data));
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
    if (!s)
        s = "";
    return newNode(prev, next, s, static_cast<int>(std::strlen(s)));
}

PStringList::CNode* PStringList::newNode(CNode* prev, CNode* next, const char* s, int len) {
    static_assert(offsetof(CNode, area) == offsetof(CNode, data) + sizeof(PString), "node area");
    static_assert(sizeof(CNode::area) == PString::kNodeAreaSize, "node area size");
    void* mem = m_pool.Get();
    CNode* n = new (mem) CNode;
    n->pPrev = prev;
    n->pNext = next;
    PString& d = n->data;
    d.bufSize = PString::kNodeAreaFlag;
    if (len < PString::kNodeAreaSize) {
        // What assigning the text would give: a buffer of the size rule, here
        // inside the node.
        copyShort(n->area, s, len);
        n->area[len] = 0;
        d.strData = n->area;
        d.bufSize = PString::sizeFor(len) | PString::kNodeAreaFlag;
        d.strLen = len;
    } else {
        try {
            d.assignBytes(s, len);
        } catch (...) {
            destroyNode(n);
            m_pool.Put(mem);
            throw;
        }
    }
    m_nCount++;
    PASSERT(UNIT, m_nCount > 0);
    return n;
}

int PStringList::appendShortTexts(const unsigned char** pp, const unsigned char* end, int max, size_t maxLen,
                                  const unsigned char** last) {
    const unsigned char* p = *pp;
    const unsigned char* lastStart = nullptr;
    CNode* tail = m_pNodeTail;
    int count = m_nCount;
    int k = 0;
#ifdef PCOLLECT_ASAN
    unsigned char* bump = nullptr; // every node through Get, which unpoisons it
    unsigned char* bumpEnd = nullptr;
#else
    // Nodes are cut from the pool's current block here; the free list (if
    // any) and a new block go through Get.
    unsigned char* bump = m_pool.freeList ? nullptr : m_pool.bump;
    unsigned char* bumpEnd = m_pool.freeList ? nullptr : m_pool.bumpEnd;
#endif
    while (k < max && end - p >= PString::kNodeAreaSize) {
#if defined(__SSE2__)
        const __m128i* src = reinterpret_cast<const __m128i*>(p);
        __m128i v0 = _mm_loadu_si128(src), v1 = _mm_loadu_si128(src + 1), v2 = _mm_loadu_si128(src + 2);
        const __m128i z = _mm_setzero_si128();
        uint64_t m =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, z))) |
            static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, z)))) << 16 |
            static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v2, z)))) << 32;
        int len = m ? __builtin_ctzll(m) : -1;
#else
        int len = nulIn48(p);
#endif
        if (len < 0 || static_cast<size_t>(len) > maxLen)
            break;
        CNode* n;
        if (bump != bumpEnd) {
            n = reinterpret_cast<CNode*>(bump);
            bump += sizeof(CNode);
        } else {
            // Keep the list and the pool whole while the pool may throw.
            m_pNodeTail = tail;
            m_nCount = count;
            *pp = p;
            if (lastStart)
                *last = lastStart;
            if (bump)
                m_pool.bump = bump;
            n = static_cast<CNode*>(m_pool.Get());
#ifndef PCOLLECT_ASAN
            if (!m_pool.freeList) {
                bump = m_pool.bump;
                bumpEnd = m_pool.bumpEnd;
            }
#endif
        }
        n->pPrev = tail;
        n->pNext = nullptr;
        PString& d = n->data;
#if defined(__SSE2__)
        // The 48 bytes loaded, with everything behind the text cleared: the
        // whole area is written, nothing of the next items lands in it.
        const __m128i* keep = reinterpret_cast<const __m128i*>(kKeepMask + PString::kNodeAreaSize - len);
        __m128i* dst = reinterpret_cast<__m128i*>(n->area);
        _mm_storeu_si128(dst, _mm_and_si128(v0, _mm_loadu_si128(keep)));
        _mm_storeu_si128(dst + 1, _mm_and_si128(v1, _mm_loadu_si128(keep + 1)));
        _mm_storeu_si128(dst + 2, _mm_and_si128(v2, _mm_loadu_si128(keep + 2)));
#else
        copyShort(n->area, reinterpret_cast<const char*>(p), len);
        n->area[len] = 0;
#endif
        d.strData = n->area;
        d.bufSize = PString::sizeFor(len) | PString::kNodeAreaFlag;
        d.strLen = len;
        if (tail)
            tail->pNext = n;
        else
            m_pNodeHead = n;
        tail = n;
        ++count;
        PASSERT_TEXT(UNIT, "m_nCount > 0", count > 0);
        lastStart = p;
        p += len + 1;
        ++k;
    }
    if (bump)
        m_pool.bump = bump;
    m_pNodeTail = tail;
    m_nCount = count;
    *pp = p;
    if (lastStart)
        *last = lastStart;
    return k;
}

void PStringList::FreeNode(CNode* n) {
    destroyNode(n);
    m_pool.Put(n);
    if (--m_nCount == 0)
        m_pool.Release();
}

POSITION PStringList::AddHead(const char* s) {
    return linkHead(m_pNodeHead, m_pNodeTail, NewNode(nullptr, m_pNodeHead, s));
}

POSITION PStringList::AddTail(const char* s) {
    CNode* n = NewNode(m_pNodeTail, nullptr, s);
    linkTail(n);
    return (POSITION)n;
}

void PStringList::AddHead(const PStringList* lp) {
    PASSERT(UNIT, lp != NULL);
    int cnt = lp->m_nCount;
    CNode* n = lp->m_pNodeTail;
    for (int i = 0; i < cnt && n; ++i) {
        CNode* prev = n->pPrev;
        linkHead(m_pNodeHead, m_pNodeTail, newNode(nullptr, m_pNodeHead, n->data, textLength(n->data)));
        n = prev;
    }
}

void PStringList::AddTail(const PStringList* lp) {
    PASSERT(UNIT, lp != NULL);
    int cnt = lp->m_nCount;
    CNode* n = lp->m_pNodeHead;
    for (int i = 0; i < cnt && n; ++i) {
        addTailText(n->data, textLength(n->data));
        n = n->pNext;
    }
}

PString PStringList::RemoveHead() {
    PASSERT(UNIT, m_pNodeHead != NULL);
    CNode* n = m_pNodeHead;
    PString d(n->data);
    unlinkNode(m_pNodeHead, m_pNodeTail, n);
    FreeNode(n);
    return d;
}

PString PStringList::RemoveTail() {
    PASSERT(UNIT, m_pNodeTail != NULL);
    CNode* n = m_pNodeTail;
    PString d(n->data);
    unlinkNode(m_pNodeHead, m_pNodeTail, n);
    FreeNode(n);
    return d;
}

void PStringList::RemoveAt(POSITION p) {
    PASSERT(UNIT, p != NULL);
    CNode* n = (CNode*)p;
    unlinkNode(m_pNodeHead, m_pNodeTail, n);
    FreeNode(n);
}

void PStringList::RemoveAll() {
    int cnt = m_nCount;
    CNode* n = m_pNodeHead;
    while (n) {
        CNode* next = n->pNext;
        // Nodes mostly lie one behind the other: ask for the lines ahead.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(n) + 8 * sizeof(CNode)));
        destroyNode(n); // the blocks go back below
        m_nCount--;
        cnt--;
        n = next;
    }
    m_pool.Release();
    m_pNodeHead = m_pNodeTail = nullptr;
    PASSERT(UNIT, cnt == 0);
    PASSERT(UNIT, m_nCount == 0);
}

POSITION PStringList::InsertBefore(POSITION p, const char* s) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeHead)
        return AddHead(s);
    return linkBetween(NewNode(at->pPrev, at, s));
}

POSITION PStringList::InsertAfter(POSITION p, const char* s) {
    CNode* at = (CNode*)p;
    if (!at || at == m_pNodeTail)
        return AddTail(s);
    return linkBetween(NewNode(at, at->pNext, s));
}
