/*
 * Encodes, decodes and frees commands and replies in XDR form. A record's routine serves all three
 * directions, chosen by x_op, and the order of its calls is the wire order. Commands travel whole
 * through lng_CPTPack and lng_CPTUnpack; replies travel in chunks through lng_StatPack and
 * lng_StatUnpack, with the caller's position counting the entries done and carried from one chunk
 * to the next. Decoders check a count against the bytes left before they allocate, and they zero
 * new records, so a half-decoded record can still go through the free pass. The reply limits and
 * the running charge are shared by the whole process.
 */
#include "lngxdr.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes a memory stream has left (its room on encode, its unread input on decode).
inline u_int left(XDR* x) {
    return x->x_handy;
}

// Most memory the decoded values of one property may take (256 MiB).
constexpr size_t kMaxValueListBytes = size_t{256} << 20;

// The reply budget (lngxdr.h). While lng_StatUnpack decodes a chunk, every
// allocation of the decoder is charged to the reply's nHeld first and
// refused once the reply would hold more than its limit.
uint64_t gMaxReplyBytes = LNG_DEFAULT_MAX_REPLY_BYTES;
// Compared once per reply with the count that the first chunk announces.
uint32_t gMaxReplyEntries = LNG_DEFAULT_MAX_REPLY_ENTRIES;
// Null outside lng_StatUnpack, so commands decoded by lng_CPTUnpack are not charged. There is one
// pointer for the process, so only one reply may be decoded at a time.
uint64_t* gCharged = nullptr;         // the reply being decoded, or null
constexpr size_t kAllocOverhead = 16; // heap header and rounding of one block

// Accounts for an allocation of n bytes about to be made on decode; false
// when the reply's budget does not allow it.
bool charge(size_t n) {
    if (!gCharged)
        return true;
    uint64_t add = static_cast<uint64_t>(n) + kAllocOverhead;
    // The first test keeps the subtraction from wrapping if the limit was lowered below what is
    // held. With a limit of 1000 and 900 held, 84 bytes pass (84 + 16 = 100) and 85 do not.
    if (*gCharged > gMaxReplyBytes || add > gMaxReplyBytes - *gCharged)
        return false;
    *gCharged += add;
    return true;
}

// Charges the decoding of one chunk to a reply.
struct ChargeScope {
    explicit ChargeScope(uint64_t* held) { gCharged = held; }
    // Runs on every way out of lng_StatUnpack, so gCharged never goes on pointing into a caller's
    // Q_INFO that may be gone.
    ~ChargeScope() { gCharged = nullptr; }
    ChargeScope(const ChargeScope&) = delete;
    ChargeScope& operator=(const ChargeScope&) = delete;
};

// Fixed character array of n characters: n char items of 4 bytes each. The
// array in memory holds n + 1 bytes: a decoded text keeps all n characters
// and is terminated after them.
bool_t fixtext(XDR* x, char* a, u_int n) {
    if (x->x_op == XDR_FREE)
        return TRUE;
    // XDR_INLINE gives direct access to all 4 * n bytes or returns null; in that case xdr_vector
    // codes the same items one by one.
    int32_t* p = XDR_INLINE(x, static_cast<int>(4 * n));
    if (p) {
        if (x->x_op == XDR_ENCODE) {
            // Characters go out sign-extended: 0xE9 becomes FF FF FF E9. Decoding keeps the low
            // byte, which gives 0xE9 back.
            for (u_int i = 0; i < n; ++i)
                p[i] = static_cast<int32_t>(
                    htonl(static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(a[i])))));
        } else {
            for (u_int i = 0; i < n; ++i)
                a[i] = static_cast<char>(ntohl(static_cast<uint32_t>(p[i])));
        }
    } else if (!xdr_vector(x, a, n, sizeof(char), reinterpret_cast<xdrproc_t>(xdr_char))) {
        return FALSE;
    }
    if (x->x_op == XDR_DECODE)
        a[n] = '\0'; // a fixed text is always terminated
    return TRUE;
}

// A fixed field of N - 1 characters on the wire, held in N bytes.
template <size_t N> bool_t fixfield(XDR* x, char (&a)[N]) {
    static_assert(N > 1, "a fixed field holds at least one character");
    // N comes from the array's type, so resizing a field in its struct changes the wire format:
    // char[33] means 32 items, or 128 bytes.
    return fixtext(x, a, static_cast<u_int>(N - 1));
}

// A string that must be present.
bool_t plainstr(XDR* x, char** sp) {
    switch (x->x_op) {
    case XDR_ENCODE: {
        if (!*sp)
            return FALSE;
        // On the wire a string is its length, its bytes and padding to a multiple of four: "abc"
        // takes 8 bytes, an empty string 4.
        size_t len = std::strlen(*sp);
        if (len > 0x7fffffffu)
            return FALSE;
        u_int n = static_cast<u_int>(len);
        return xdr_u_int(x, &n) && xdr_opaque(x, *sp, n);
    }
    case XDR_DECODE: {
        u_int n;
        // A length beyond the remaining input is refused before it can cause an allocation.
        if (!xdr_u_int(x, &n) || n > left(x))
            return FALSE;
        // The old value is freed, so on decode *sp must be null or a malloc'd string;
        // uninitialised memory would crash here.
        std::free(*sp);
        *sp = nullptr;
        if (!charge(static_cast<size_t>(n) + 1))
            return FALSE;
        *sp = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (!*sp)
            return FALSE;
        if (!xdr_opaque(x, *sp, n)) {
            std::free(*sp);
            *sp = nullptr;
            return FALSE;
        }
        (*sp)[n] = '\0';
        return TRUE;
    }
    case XDR_FREE:
        std::free(*sp);
        *sp = nullptr;
        return TRUE;
    }
    return FALSE;
}

// This and the next four helpers each take a full 32-bit word on the wire, so a one-byte field
// costs four bytes as well.
bool_t u32(XDR* x, uint32_t* v) {
    return xdr_u_int(x, v);
}
bool_t i32(XDR* x, int32_t* v) {
    return xdr_int(x, v);
}
bool_t u16(XDR* x, uint16_t* v) {
    return xdr_u_short(x, v);
}
bool_t i16(XDR* x, int16_t* v) {
    return xdr_short(x, v);
}
bool_t u8(XDR* x, uint8_t* v) {
    return xdr_u_char(x, v);
}

// Allocates a zeroed array of n elements on decode; refuses n larger than the
// input can hold at minItem bytes per element.
template <typename T> bool alloc_array(XDR* x, T** arr, u_int n, u_int minItem) {
    // *arr is left alone for an empty array, so callers set it to null beforehand.
    if (n == 0)
        return true;
    // With 7200 bytes left and at least 72 per element, 100 elements pass and 101 are refused.
    // Dividing instead of multiplying keeps the test free of overflow.
    if (minItem && n > left(x) / minItem)
        return false;
    if (!charge(static_cast<size_t>(n) * sizeof(T)))
        return false;
    *arr = static_cast<T*>(std::calloc(n, sizeof(T)));
    return *arr != nullptr;
}

// A counted array: the count, then each element with its routine. On decode
// the array is made anew (refused when the input cannot hold n elements of
// minItem bytes each) and the count is set once it exists.
template <typename T>
bool_t counted_array(XDR* x, T** arr, uint32_t* count, u_int minItem, bool_t (*elem)(XDR*, T*)) {
    u_int n = *count;
    if (!xdr_u_int(x, &n))
        return FALSE;
    if (x->x_op == XDR_DECODE) {
        *arr = nullptr;
        *count = 0;
        if (!alloc_array(x, arr, n, minItem))
            return FALSE;
        *count = n;
    }
    // On decode the count already covers all elements and they start as zeros. If element 3 of 10
    // fails, the free pass finds null pointers in the elements after it.
    for (u_int i = 0; i < n; ++i)
        if (!elem(x, &(*arr)[i]))
            return FALSE;
    return TRUE;
}

// Calls a value routine with its own record type, so that every routine is
// called through a pointer of its real type.
template <typename T, bool_t (*F)(XDR*, T*)> bool_t value_proc(XDR* x, void* value) {
    return F(x, static_cast<T*>(value));
}

// Tells how values of one property type are coded and how much memory one of them takes. The first
// row that matches both type and element size is used.
struct ValueRow {
    uint8_t type;
    uint16_t elemSize; // 0: any
    LNG_VALUE_PROC proc;
    size_t recSize;
};

#define VROW(t, es, fn, T)                                                                                   \
    { t, es, &value_proc<T, fn>, sizeof(T) }
// Types 3 and 4 pick their routine by element size; type 3 with size 8 matches no row, so such a
// property is refused once it has values. A new type whose record holds strings must also be added
// to has_texts, or its strings are never freed.
const ValueRow EDXDR_Funcs[28] = {
    VROW(0, 0, xdr_SafeStr, char*),
    VROW(1, 0, xdr_ExOID, ExOID),
    VROW(2, 0, xdr_Int, int32_t),
    VROW(3, 1, xdr_Char, char),
    VROW(3, 2, xdr_UShort, uint16_t),
    VROW(3, 4, xdr_UInt, uint32_t),
    VROW(4, 1, xdr_Char, char),
    VROW(4, 2, xdr_Short, int16_t),
    VROW(4, 4, xdr_Int, int32_t),
    VROW(5, 0, xdr_UShort, uint16_t),
    VROW(6, 0, xdr_ExGconn, ExGconn),
    VROW(9, 0, xdr_UInt, uint32_t),
    VROW(10, 0, xdr_ExACL, ExACL),
    VROW(11, 0, xdr_ExPACL, ExPACL),
    VROW(14, 0, xdr_UInt, uint32_t),
    VROW(15, 0, xdr_DayTime, DayTime),
    VROW(17, 0, xdr_INETACL, INETACL),
    VROW(22, 0, xdr_UShort, uint16_t),
    VROW(23, 0, xdr_PWRules, tagVeskPasswdRules),
    VROW(24, 0, xdr_Char, char),
    VROW(26, 0, xdr_MskMtch, MskMtch),
    VROW(27, 0, xdr_INSRACL, INSRACL),
    VROW(21, 0, xdr_UInt, uint32_t),
    VROW(34, 0, xdr_ExLOGINFO, ExLOGINFO),
    VROW(32, 0, xdr_UInt, uint32_t),
    VROW(30, 0, xdr_UInt, uint32_t),
    VROW(20, 0, xdr_Vesk_pwhist, Vesk_pwhist),
    VROW(16, 0, xdr_Trpinfo, Trpinfo),
};
#undef VROW

// Value types whose records hold texts that the free pass must release.
bool has_texts(uint8_t type) {
    return type == 1 || type == 6 || type == 10 || type == 11 || type == 34;
}

// A value coded as one 32-bit word into a 4-byte record.
bool is_word(LNG_VALUE_PROC proc, size_t rec) {
    // Tests the routine as well as the size, because the bulk copy in xdr_VESKDB_ENTDAT bypasses
    // the routine and is right only for plain 32-bit words.
    return rec == 4 && (proc == &value_proc<uint32_t, xdr_UInt> || proc == &value_proc<int32_t, xdr_Int>);
}

char GSmodule[100];
char GSwhoami[256];

} // namespace

// Either output pointer may be null. When nothing matches, both outputs keep their old values.
bool lng_FindValueType(uint8_t type, uint16_t elemSize, LNG_VALUE_PROC* proc, size_t* recSize) {
    for (const ValueRow& r : EDXDR_Funcs) {
        if (r.type == type && (r.elemSize == 0 || r.elemSize == elemSize)) {
            if (proc)
                *proc = r.proc;
            if (recSize)
                *recSize = r.recSize;
            return true;
        }
    }
    return false;
}

bool_t xdr_SafeStr(XDR* x, char** sp) {
    // The flag word tells a null pointer from an empty string: null is the single word 1, an empty
    // string is 0 followed by length 0, and "abc" takes 12 bytes in all.
    int32_t absent = (x->x_op == XDR_ENCODE && !*sp) ? 1 : 0;
    if (x->x_op == XDR_FREE)
        return plainstr(x, sp);
    if (!xdr_int(x, &absent))
        return FALSE;
    if (absent == 1) {
        if (x->x_op == XDR_DECODE) {
            std::free(*sp);
            *sp = nullptr;
        }
        return TRUE;
    }
    // Any other flag means that the input is out of step with the fields expected here.
    if (absent != 0)
        return FALSE;
    return plainstr(x, sp);
}

bool_t xdr_Char(XDR* x, char* v) {
    return xdr_char(x, v);
}
bool_t xdr_Short(XDR* x, int16_t* v) {
    return xdr_short(x, v);
}
bool_t xdr_UShort(XDR* x, uint16_t* v) {
    return xdr_u_short(x, v);
}
bool_t xdr_Int(XDR* x, int32_t* v) {
    return xdr_int(x, v);
}
bool_t xdr_UInt(XDR* x, uint32_t* v) {
    return xdr_u_int(x, v);
}
bool_t xdr_mode_t(XDR* x, uint32_t* v) {
    return xdr_u_int(x, v);
}
bool_t xdr_off_t(XDR* x, uint32_t* v) {
    return xdr_u_int(x, v);
}
bool_t xdr_dev_t(XDR* x, uint32_t* v) {
    return xdr_u_int(x, v);
}
bool_t xdr_ino_t(XDR* x, uint32_t* v) {
    return xdr_u_int(x, v);
}

bool_t xdr_CLI_PROP(XDR* x, CLI_PROP* p) {
    return fixfield(x, p->name) && xdr_SafeStr(x, &p->value) && i32(x, &p->op);
}

bool_t xdr_CLI_CMD(XDR* x, CLI_CMD* c) {
    if (x->x_op == XDR_FREE) {
        // This works on a half-decoded command too: arrays not reached yet are null, and free
        // accepts null. The CLI_CMD block itself is left to lng_CPTFree.
        for (u_int i = 0; c->objs && i < c->nObjs; ++i)
            std::free(c->objs[i]);
        std::free(c->objs);
        for (u_int i = 0; c->props && i < c->nProps; ++i)
            std::free(c->props[i].value);
        std::free(c->props);
        std::free(c->text);
        std::free(c->user);
        std::free(c->interp);
        c->objs = nullptr;
        c->props = nullptr;
        c->text = c->user = c->interp = nullptr;
        c->nObjs = c->nProps = 0;
        return TRUE;
    }
    // The order of these calls is the wire order, whatever the field names suggest: secondWord
    // travels only after user, just before interp.
    if (!u32(x, &c->firstWord) || !i32(x, &c->op) || !i32(x, &c->target) || !i32(x, &c->thirdWord) ||
        !i32(x, &c->fourthWord) || !fixfield(x, c->tail) || !fixfield(x, c->className))
        return FALSE;
    // An empty string is just its length word, hence at least 4 bytes per object name.
    if (!counted_array(x, &c->objs, &c->nObjs, 4, plainstr) ||
        !counted_array(x, &c->props, &c->nProps, 72, xdr_CLI_PROP))
        return FALSE;
    // text and user may be null, but interp is sent without a flag word, so encoding a command
    // with a null interp fails.
    return xdr_SafeStr(x, &c->text) && xdr_SafeStr(x, &c->user) && i32(x, &c->secondWord) &&
           plainstr(x, &c->interp);
}

bool_t xdr_status(XDR* x, int* status) {
    return xdr_int(x, status);
}

bool_t xdr_LANG_ERR(XDR* x, LANG_ERR* e) {
    if (x->x_op == XDR_FREE) {
        // The slots are freed without looking at the counts. Unused ones are null, because
        // xdr_pLANG_ERR allocates the record zeroed.
        for (int i = 0; i < LNG_ERR_MAXARGS; ++i) {
            std::free(e->majArgs[i]);
            std::free(e->minArgs[i]);
            e->majArgs[i] = e->minArgs[i] = nullptr;
        }
        return TRUE;
    }
    if (!i32(x, &e->firstWord) || !i32(x, &e->step) || !u32(x, &e->secondWord) || !i32(x, &e->thirdWord) ||
        !i32(x, &e->fourthWord) || !i32(x, &e->fifthWord) || !fixfield(x, e->secondText) ||
        !i32(x, &e->major))
        return FALSE;
    // Each kind holds at most two arguments; more are refused, not dropped.
    if (!i32(x, &e->nMajArgs))
        return FALSE;
    // The count indexes a fixed array on encode and on decode, so it is checked before the loop
    // and reset when refused, which keeps later readers of the record inside the array.
    if (e->nMajArgs < 0 || e->nMajArgs > LNG_ERR_MAXARGS) {
        e->nMajArgs = 0;
        return FALSE;
    }
    for (int i = 0; i < e->nMajArgs; ++i)
        if (!xdr_SafeStr(x, &e->majArgs[i]))
            return FALSE;
    if (!i32(x, &e->minor) || !i32(x, &e->nMinArgs))
        return FALSE;
    if (e->nMinArgs < 0 || e->nMinArgs > LNG_ERR_MAXARGS) {
        e->nMinArgs = 0;
        return FALSE;
    }
    for (int i = 0; i < e->nMinArgs; ++i)
        if (!xdr_SafeStr(x, &e->minArgs[i]))
            return FALSE;
    return fixfield(x, e->firstText);
}

bool_t xdr_pLANG_ERR(XDR* x, LANG_ERR** pe) {
    if (x->x_op == XDR_FREE) {
        if (*pe) {
            xdr_LANG_ERR(x, *pe);
            std::free(*pe);
            *pe = nullptr;
        }
        return TRUE;
    }
    // The wire has no flag for a missing record, so a null pointer cannot be encoded. On decode
    // null is the usual case, since the array made by xdr_CMD_STAT starts as zeros.
    if (!*pe) {
        if (x->x_op != XDR_DECODE)
            return FALSE;
        if (!charge(sizeof(LANG_ERR)))
            return FALSE;
        *pe = static_cast<LANG_ERR*>(std::calloc(1, sizeof(LANG_ERR)));
        if (!*pe)
            return FALSE;
    }
    return xdr_LANG_ERR(x, *pe);
}

bool_t xdr_CMD_STAT(XDR* x, CMD_STAT* st) {
    if (x->x_op == XDR_FREE) {
        for (u_int i = 0; st->errs && i < st->count; ++i)
            xdr_pLANG_ERR(x, &st->errs[i]);
        std::free(st->errs);
        st->errs = nullptr;
        st->count = 0;
        return TRUE;
    }
    u_int n = st->count;
    if (!xdr_u_int(x, &n))
        return FALSE;
    if (x->x_op == XDR_DECODE) {
        if (st->errs) { // a record decoded into again drops what it held
            // A second stream is needed because x must stay in decode mode. A zeroed one will do:
            // the free pass looks at nothing but x_op.
            XDR f;
            std::memset(&f, 0, sizeof f);
            f.x_op = XDR_FREE;
            xdr_CMD_STAT(&f, st);
        }
        st->count = 0;
        // The count stays 0 until the array exists, so a refused allocation cannot leave a count
        // without an array behind it.
        if (!alloc_array(x, &st->errs, n, 296))
            return FALSE;
        st->count = n;
    }
    for (u_int i = 0; i < n; ++i)
        if (!xdr_pLANG_ERR(x, &st->errs[i]))
            return FALSE;
    return TRUE;
}

// Codes one property: its name, seven fixed words, the values and a last word. The type and
// element size among the fixed words decide how the values are read, so they must be known before
// the values are reached.
bool_t xdr_VESKDB_ENTDAT(XDR* x, tagENTDAT* d) {
    LNG_VALUE_PROC proc = nullptr;
    size_t rec = 0;
    if (x->x_op == XDR_FREE) {
        if (d->pPVList) {
            if (d->cPType == 0) {
                for (u_int i = 0; i < d->nPVQty; ++i)
                    std::free(d->pPVList[i]);
            } else if (has_texts(d->cPType) && lng_FindValueType(d->cPType, d->usElemSize, &proc, &rec)) {
                // In free mode the routine releases the strings inside a record, not the record
                // itself. Types without strings need no such loop.
                for (u_int i = 0; i < d->nPVQty; ++i)
                    if (d->pPVList[i])
                        proc(x, d->pPVList[i]);
            }
            std::free(d->pPVList); // value records live in the list's own block
            d->pPVList = nullptr;
        }
        d->nPVQty = 0;
        std::free(d->pName);
        d->pName = nullptr;
        return TRUE;
    }
    if (!plainstr(x, &d->pName))
        return FALSE;
    u_int n = d->nPVQty;
    // Seven words make 28 bytes. The order of the fields taken from them must match the call chain
    // further down, which runs on encode and when the stream gives no direct access.
    int32_t* fixed = x->x_op == XDR_DECODE ? XDR_INLINE(x, 28) : nullptr;
    if (fixed) { // the seven fixed words in one step
        d->usWord = static_cast<uint16_t>(ntohl(static_cast<uint32_t>(fixed[0])));
        d->ulWord = ntohl(static_cast<uint32_t>(fixed[1]));
        d->usElemSize = static_cast<uint16_t>(ntohl(static_cast<uint32_t>(fixed[2])));
        d->cPType = static_cast<uint8_t>(ntohl(static_cast<uint32_t>(fixed[3])));
        d->cByte1 = static_cast<uint8_t>(ntohl(static_cast<uint32_t>(fixed[4])));
        d->cByte2 = static_cast<uint8_t>(ntohl(static_cast<uint32_t>(fixed[5])));
        n = ntohl(static_cast<uint32_t>(fixed[6]));
    } else if (!u16(x, &d->usWord) || !u32(x, &d->ulWord) || !u16(x, &d->usElemSize) || !u8(x, &d->cPType) ||
               !u8(x, &d->cByte1) || !u8(x, &d->cByte2) || !xdr_u_int(x, &n)) {
        return FALSE;
    }
    if (x->x_op == XDR_DECODE) {
        d->pPVList = nullptr;
        d->nPVQty = 0;
    }
    // The type is looked up only when there are values, so a property of an unknown type passes as
    // long as its list is empty.
    if (n != 0) {
        if (!lng_FindValueType(d->cPType, d->usElemSize, &proc, &rec))
            return FALSE;
        if (x->x_op == XDR_DECODE) {
            // Each value takes at least one 4-byte word. The bound also keeps 4 * n within the
            // input for the XDR_INLINE call below.
            if (n > left(x) / 4)
                return FALSE;
            size_t recs = d->cPType == 0 ? 0 : rec;
            // A record can be far larger in memory than its smallest wire form, so
            // the value list of one property is also capped in bytes.
            if (static_cast<size_t>(n) * (sizeof(void*) + recs) > kMaxValueListBytes)
                return FALSE;
            if (!charge(static_cast<size_t>(n) * (sizeof(void*) + recs)))
                return FALSE;
            // One block holds n pointers and then n records. With 8-byte pointers, three 4-byte
            // values take 3 * (8 + 4) = 36 bytes: the pointers at 0 to 23, the records at 24, 28
            // and 32.
            void** list = static_cast<void**>(std::calloc(1, n * (sizeof(void*) + recs)));
            if (!list)
                return FALSE;
            char* block = reinterpret_cast<char*>(list + n);
            for (u_int i = 0; recs && i < n; ++i)
                list[i] = block + i * recs;
            d->pPVList = list;
            d->nPVQty = n;
        } else if (!d->pPVList) {
            return FALSE;
        }
        int32_t* words =
            (x->x_op == XDR_DECODE && is_word(proc, rec)) ? XDR_INLINE(x, static_cast<int>(4 * n)) : nullptr;
        for (u_int i = 0; words && i < n; ++i) { // 32-bit scalars straight from the buffer
            uint32_t v = ntohl(static_cast<uint32_t>(words[i]));
            std::memcpy(d->pPVList[i], &v, 4);
        }
        for (u_int i = 0; !words && i < n; ++i) {
            // For type 0 the list entry is itself the string pointer, so the routine gets the
            // entry's address and stores the new string there. For other types it gets the record
            // that the entry points to.
            void* slot = d->cPType == 0 ? static_cast<void*>(&d->pPVList[i]) : d->pPVList[i];
            if (!slot || !proc(x, slot))
                return FALSE;
        }
    }
    return u32(x, &d->ulLast);
}

bool_t xdr_Q_ENT(XDR* x, Q_ENT* e) {
    if (x->x_op == XDR_FREE) {
        for (u_int i = 0; e->pProps && i < e->nProps; ++i)
            xdr_VESKDB_ENTDAT(x, &e->pProps[i]);
        std::free(e->pProps);
        e->pProps = nullptr;
        e->nProps = 0;
        std::free(e->pOName);
        e->pOName = nullptr;
        return TRUE;
    }
    if (!u32(x, &e->ulWord) || !fixfield(x, e->szClass) || !i32(x, &e->iWord) || !fixfield(x, e->szText) ||
        !xdr_SafeStr(x, &e->pOName))
        return FALSE;
    // Properties without values are not sent: with five properties, two of them empty, the count
    // is 3. Both loops must use the same test, or the receiver would expect a wrong number of
    // properties.
    if (x->x_op == XDR_ENCODE) {
        u_int n = 0;
        for (u_int i = 0; i < e->nProps; ++i)
            if (e->pProps[i].nPVQty != 0)
                ++n;
        if (!xdr_u_int(x, &n))
            return FALSE;
        for (u_int i = 0; i < e->nProps; ++i)
            if (e->pProps[i].nPVQty != 0 && !xdr_VESKDB_ENTDAT(x, &e->pProps[i]))
                return FALSE;
        return TRUE;
    }
    u_int n;
    if (!xdr_u_int(x, &n))
        return FALSE;
    e->pProps = nullptr;
    e->nProps = 0;
    // The smallest property is an empty name (4 bytes), seven words (28) and the last word (4),
    // together 36.
    if (!alloc_array(x, &e->pProps, n, 36))
        return FALSE;
    e->nProps = n;
    for (u_int i = 0; i < n; ++i)
        if (!xdr_VESKDB_ENTDAT(x, &e->pProps[i]))
            return FALSE;
    return TRUE;
}

// Codes as many entries as one chunk takes. *position is the index of the next entry; at 0 the
// total count goes ahead of the entries, while later chunks hold entries only. Encoding stops
// before an entry that might not fit, decoding when the input is used up.
bool_t xdr_Q_INFO(XDR* x, int* position, Q_INFO* qi) {
    if (x->x_op == XDR_FREE) {
        if (!qi)
            return TRUE;
        // A reply that broke off may announce more entries than were allocated, so only allocated
        // ones are visited. Those not filled yet are zeros and free as nothing.
        u_int n = std::min(qi->size, qi->nAlloc);
        for (u_int i = 0; qi->pEnt && i < n; ++i)
            xdr_Q_ENT(x, &qi->pEnt[i]);
        std::free(qi->pEnt);
        qi->pEnt = nullptr;
        qi->size = 0;
        qi->nAlloc = 0;
        qi->nHeld = 0;
        return TRUE;
    }
    if (*position < 0)
        return FALSE;
    if (*position == 0) {
        u_int n = qi ? qi->size : 0;
        if (!xdr_u_int(x, &n))
            return FALSE;
        if (x->x_op == XDR_DECODE) {
            if (!qi)
                return FALSE;
            // Applies only while a reply is decoded through lng_StatUnpack, where gCharged is set.
            if (gCharged && n > gMaxReplyEntries)
                return FALSE;
            if (qi->pEnt) {
                XDR f;
                std::memset(&f, 0, sizeof f);
                f.x_op = XDR_FREE;
                xdr_Q_INFO(&f, position, qi);
            }
            qi->size = n;
            qi->pEnt = nullptr;
            qi->nAlloc = 0;
        }
    }
    // Without a Q_INFO only a count of zero can be sent, and that belongs in the first chunk.
    if (!qi)
        return *position == 0;
    if (static_cast<u_int>(*position) > qi->size)
        return FALSE;
    while (static_cast<u_int>(*position) < qi->size) {
        u_int i = static_cast<u_int>(*position);
        if (x->x_op == XDR_DECODE) {
            // The end of the chunk is not an error: position is still below size, and
            // lng_StatUnpack turns that into LNG_MORE.
            if (left(x) == 0)
                break;
            if (i >= qi->nAlloc) { // entries are allocated as they arrive
                // For 40 entries the array grows to 16, 32 and then 40. Memory follows what has
                // arrived, so a large announced count alone allocates little.
                u_int want = std::max<u_int>(16, qi->nAlloc * 2);
                want = std::min(want, qi->size);
                if (want <= i)
                    want = i + 1;
                // Only the growth is charged, because the existing part was paid for when it was
                // added.
                if (!charge(static_cast<size_t>(want - qi->nAlloc) * sizeof(Q_ENT)))
                    return FALSE;
                Q_ENT* p =
                    static_cast<Q_ENT*>(std::realloc(qi->pEnt, static_cast<size_t>(want) * sizeof(Q_ENT)));
                if (!p)
                    return FALSE;
                // realloc leaves the new part undefined, and xdr_Q_ENT frees old string pointers
                // before it stores new ones, so they must be null.
                std::memset(p + qi->nAlloc, 0, static_cast<size_t>(want - qi->nAlloc) * sizeof(Q_ENT));
                qi->pEnt = p;
                qi->nAlloc = want;
            }
        } else {
            // An entry without values is estimated at 2000 bytes, so it is still coded with 1900
            // bytes left and put off to the next chunk with 1899.
            if (EstmtObjPackSize(&qi->pEnt[i]) - static_cast<long>(left(x)) > 100)
                break;
        }
        if (!xdr_Q_ENT(x, &qi->pEnt[i]))
            return FALSE;
        // Moves on only after a whole entry, so position never counts one that failed.
        ++*position;
    }
    return TRUE;
}

// ---- value records ----

bool_t xdr_ExOID(XDR* x, ExOID* v) {
    // The free pass releases just the strings. The record lies inside the property's value block
    // and must not be freed here; the same holds for the other value records.
    return (x->x_op == XDR_FREE || u32(x, &v->ulWord)) && xdr_SafeStr(x, &v->pClass) &&
           xdr_SafeStr(x, &v->pOName);
}

bool_t xdr_ExGconn(XDR* x, ExGconn* v) {
    if (x->x_op == XDR_FREE)
        return xdr_SafeStr(x, &v->pGName) && xdr_SafeStr(x, &v->AuName);
    return u32(x, &v->ulWord1) && u32(x, &v->ulWord2) && i32(x, &v->lInfo) && u16(x, &v->usMode) &&
           xdr_SafeStr(x, &v->pGName) && xdr_SafeStr(x, &v->AuName);
}

bool_t xdr_ExACL(XDR* x, ExACL* v) {
    if (x->x_op == XDR_FREE)
        return xdr_SafeStr(x, &v->pClass) && xdr_SafeStr(x, &v->pName);
    return u32(x, &v->ulWord) && u32(x, &v->ulAccess) && xdr_SafeStr(x, &v->pClass) &&
           xdr_SafeStr(x, &v->pName);
}

bool_t xdr_ExPACL(XDR* x, ExPACL* v) {
    if (x->x_op == XDR_FREE)
        return xdr_SafeStr(x, &v->pClass) && xdr_SafeStr(x, &v->pName) && xdr_SafeStr(x, &v->pProgram);
    return u32(x, &v->ulWord1) && u32(x, &v->ulWord2) && u32(x, &v->ulAccess) && xdr_SafeStr(x, &v->pClass) &&
           xdr_SafeStr(x, &v->pName) && xdr_SafeStr(x, &v->pProgram);
}

bool_t xdr_DayTime(XDR* x, DayTime* v) {
    // Nothing in this record is owned, so there is nothing to free. On the wire its five bytes
    // take five words, 20 bytes.
    if (x->x_op == XDR_FREE)
        return TRUE;
    return u8(x, &v->days) && u8(x, &v->startHour) && u8(x, &v->startMin) && u8(x, &v->endHour) &&
           u8(x, &v->endMin);
}

bool_t xdr_trpinfo(XDR* x, Trpinfo* v) {
    if (x->x_op == XDR_FREE)
        return TRUE;
    // Ten words, 40 bytes. The mode, offset, dev and ino fields travel as 32 bits, whatever size
    // the host's own types of those names have.
    return u32(x, &v->ulWord1) && i32(x, &v->iWord1) && i32(x, &v->iWord2) && xdr_mode_t(x, &v->mode) &&
           xdr_off_t(x, &v->offset) && xdr_dev_t(x, &v->dev) && xdr_ino_t(x, &v->ino) &&
           u32(x, &v->ulWord2) && u32(x, &v->ulWord3) && u32(x, &v->ulWord4);
}
bool_t xdr_Trpinfo(XDR* x, Trpinfo* v) {
    return xdr_trpinfo(x, v);
}

bool_t xdr_INETACL(XDR* x, INETACL* v) {
    if (x->x_op == XDR_FREE)
        return TRUE;
    return fixfield(x, v->service) && u32(x, &v->ulAccess);
}

bool_t xdr_vesk_pwhist(XDR* x, Vesk_pwhist* v) {
    if (x->x_op == XDR_FREE)
        return TRUE;
    if (!i32(x, &v->count))
        return FALSE;
    if (v->count < 0 || v->count > LNG_PWHIST_MAX) { // the record holds eight entries
        v->count = 0;
        return FALSE;
    }
    // Only the entries in use travel, so the wire size varies with count.
    for (int i = 0; i < v->count; ++i)
        if (!fixfield(x, v->entries[i]))
            return FALSE;
    return TRUE;
}
bool_t xdr_Vesk_pwhist(XDR* x, Vesk_pwhist* v) {
    return xdr_vesk_pwhist(x, v);
}

bool_t xdr_PWRules(XDR* x, tagVeskPasswdRules* v) {
    if (x->x_op == XDR_FREE)
        return TRUE;
    // This array fixes the wire order: 18 words, 72 bytes. Moving a field within the struct does
    // no harm, but moving it here breaks the exchange with the other side.
    int16_t* f[18] = {&v->minLen,       &v->maxRep,       &v->minLower, &v->minUpper,    &v->minDigits,
                      &v->minOther,     &v->minAlpha,     &v->minAlnum, &v->nameCheck,   &v->oldCheck,
                      &v->maxSubstr,    &v->maxSubstrRep, &v->maxLife,  &v->graceLogins, &v->unused,
                      &v->wrongGuesses, &v->history,      &v->minLife};
    for (int16_t* p : f)
        if (!i16(x, p))
            return FALSE;
    return TRUE;
}

bool_t xdr_MskMtch(XDR* x, MskMtch* v) {
    if (x->x_op == XDR_FREE)
        return TRUE;
    return u32(x, &v->mask) && u32(x, &v->match);
}

bool_t xdr_INSRACL(XDR* x, INSRACL* v) {
    if (x->x_op == XDR_FREE)
        return TRUE;
    // Both 16-bit fields are signed, so 40000 is held as -25536; a cast to uint16_t gives 40000
    // back.
    return i16(x, &v->lowPort) && i16(x, &v->highPort) && u32(x, &v->ulAccess);
}

bool_t xdr_ExLOGINFO(XDR* x, ExLOGINFO* v) {
    if (x->x_op == XDR_FREE)
        return xdr_SafeStr(x, &v->str1) && xdr_SafeStr(x, &v->str2);
    // The fixed part comes first and the two strings, which may be null, come last.
    return u32(x, &v->ulWord1) && fixfield(x, v->text1) && i32(x, &v->iWord) && i32(x, &v->lWord1) &&
           u32(x, &v->ulWord2) && fixfield(x, v->text2) && fixfield(x, v->text3) && i32(x, &v->lWord2) &&
           i32(x, &v->lWord3) && i32(x, &v->lWord4) && u16(x, &v->usWord) && xdr_SafeStr(x, &v->str1) &&
           xdr_SafeStr(x, &v->str2);
}

// ---- buffer operations ----

int lng_xdrmem_create(XDR* xdrs, char* buf, u_int len, enum xdr_op op, int* marker) {
    *marker = 0;
    // The same xdr_int call writes the word 0 on encode and reads the sender's word into *marker
    // on decode, so each buffer starts with four marker bytes. Checking the word for 0 is left to
    // the decoding callers.
    xdrmem_create(xdrs, buf, len, op);
    return xdr_int(xdrs, marker) ? 1 : 0;
}

// *len is the size of buf on entry and the number of bytes used after success; a failure leaves it
// as it was. The layout is the marker, the count and then the commands.
int lng_CPTPack(char* buf, int* len, CLI_PARSE_TREE* tree) {
    if (!buf || !len || *len < 0 || !tree)
        return LNG_E_STREAM;
    XDR x;
    int marker;
    if (!lng_xdrmem_create(&x, buf, static_cast<u_int>(*len), XDR_ENCODE, &marker))
        return LNG_E_STREAM;
    int32_t n = tree->count;
    if (!xdr_int(&x, &n))
        return LNG_E_CODE;
    for (int i = 0; i < n; ++i)
        if (!tree->cmds || !tree->cmds[i] || !xdr_CLI_CMD(&x, tree->cmds[i]))
            return LNG_E_CODE;
    *len = static_cast<int>(xdr_getpos(&x));
    return 0;
}

int lng_CPTUnpack(char* buf, int len, CLI_PARSE_TREE* tree) {
    if (!buf || len < 0 || !tree)
        return LNG_E_STREAM;
    XDR x;
    int marker;
    // Cleared before any decoding, so lng_CPTFree can follow a failure at every later step. A tree
    // already held here is overwritten, not freed.
    tree->count = 0;
    tree->cmds = nullptr;
    if (!lng_xdrmem_create(&x, buf, static_cast<u_int>(len), XDR_DECODE, &marker))
        return LNG_E_STREAM;
    if (marker != 0)
        return LNG_E_MARKER;
    int32_t n;
    // At 240 bytes or more per command, 700 bytes left allow two commands, and a count of three is
    // refused.
    if (!xdr_int(&x, &n) || n < 0 || static_cast<u_int>(n) > left(&x) / 240)
        return LNG_E_CODE;
    if (n == 0)
        return 0;
    tree->cmds = static_cast<CLI_CMD**>(std::calloc(static_cast<size_t>(n), sizeof(CLI_CMD*)));
    if (!tree->cmds)
        return LNG_E_CODE;
    tree->count = n;
    for (int i = 0; i < n; ++i) {
        // Zeroed, because xdr_CLI_CMD frees the old strings of a record before it stores new ones.
        tree->cmds[i] = static_cast<CLI_CMD*>(std::calloc(1, sizeof(CLI_CMD)));
        if (!tree->cmds[i])
            return LNG_E_STREAM;
        if (!xdr_CLI_CMD(&x, tree->cmds[i]))
            return LNG_E_CODE;
    }
    return 0;
}

int lng_CPTFree(char*, int, CLI_PARSE_TREE* tree) {
    if (!tree)
        return LNG_E_STREAM;
    XDR f;
    std::memset(&f, 0, sizeof f);
    f.x_op = XDR_FREE;
    for (int i = 0; tree->cmds && i < tree->count; ++i) {
        // After a failed decode, the slots behind the failing command are null.
        if (!tree->cmds[i])
            continue;
        xdr_CLI_CMD(&f, tree->cmds[i]);
        std::free(tree->cmds[i]);
    }
    std::free(tree->cmds);
    tree->cmds = nullptr;
    tree->count = 0;
    return 0;
}

// Decodes one chunk; position 0 marks the first, which carries the status and the error records
// ahead of the entries. If 40 entries are announced and the first chunk brings 25, the result is
// LNG_MORE and the next call goes on at 25. After a failure the records keep what was decoded, and
// lng_StatFree has to release it. Strings are copied, so nothing in the records points into the
// chunk.
int lng_StatUnpack(int* position, char** buf, int* len, CMD_STAT* st, int* status, Q_INFO* qi) {
    if (!position || !buf || !*buf || !len || *len < 0 || !st || !status || !qi)
        return LNG_E_STREAM;
    XDR x;
    int marker;
    if (!lng_xdrmem_create(&x, *buf, static_cast<u_int>(*len), XDR_DECODE, &marker))
        return LNG_E_STREAM;
    if (marker != 0)
        return LNG_E_MARKER;
    // The first chunk starts the reply, and with it the reply's budget; the
    // records of an earlier reply are dropped by the decoders themselves.
    if (*position == 0)
        qi->nHeld = 0;
    ChargeScope scope(&qi->nHeld);
    if (*position == 0 && (!xdr_status(&x, status) || !xdr_CMD_STAT(&x, st)))
        return LNG_E_CODE;
    if (!xdr_Q_INFO(&x, position, qi))
        return LNG_E_CODE;
    return static_cast<u_int>(*position) == qi->size ? 0 : LNG_MORE;
}

void lng_SetReplyLimits(uint64_t maxBytes, uint32_t maxEntries) {
    // Zero restores the default. The limits hold for the whole process, not for one connection.
    gMaxReplyBytes = maxBytes ? maxBytes : LNG_DEFAULT_MAX_REPLY_BYTES;
    gMaxReplyEntries = maxEntries ? maxEntries : LNG_DEFAULT_MAX_REPLY_ENTRIES;
}

// Only st and qi are used, and either may be null. Their counts and pointers go back to zero, so a
// second call finds nothing to free.
int lng_StatFree(int*, char**, int*, CMD_STAT* st, int*, Q_INFO* qi) {
    XDR f;
    std::memset(&f, 0, sizeof f);
    f.x_op = XDR_FREE;
    int pos = 0;
    if (st)
        xdr_CMD_STAT(&f, st);
    if (qi)
        xdr_Q_INFO(&f, &pos, qi);
    return 0;
}

int lng_StatPack(int* position, char** buf, int* len, CMD_STAT* st, int* status, Q_INFO* qi) {
    if (!position || !buf || !len)
        return LNG_E_STREAM;
    // The size follows the estimate for the entry at *position, so that this entry passes the room
    // test in xdr_Q_INFO. From the malloc on, *buf is the caller's to free, also when a later step
    // fails.
    int size = EstmtStatBuffSize(*position, qi);
    *buf = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
    if (!*buf)
        return LNG_E_CODE;
    XDR x;
    int marker;
    if (!lng_xdrmem_create(&x, *buf, static_cast<u_int>(size), XDR_ENCODE, &marker))
        return LNG_E_STREAM;
    int start = *position;
    if (start == 0) {
        int s = status ? *status : 0;
        // A missing status record goes out as an empty one, because the receiver expects its count
        // in the first chunk.
        CMD_STAT none = {0, nullptr};
        if (!xdr_status(&x, &s) || !xdr_CMD_STAT(&x, st ? st : &none))
            return LNG_E_STATCODE;
    }
    if (!xdr_Q_INFO(&x, position, qi))
        return LNG_E_STATCODE;
    *len = static_cast<int>(xdr_getpos(&x));
    if (!qi || static_cast<u_int>(*position) >= qi->size)
        return 0;
    if (*position == start && start != 0)
        return LNG_E_STATCODE; // no progress
    return LNG_MORE;
}

// ---- estimates ----

int EstmtSizeOfProps(const Q_ENT* e) {
    long sum = 0;
    // Each property with values counts 32 bytes plus its values at their element size: ten 4-byte
    // values make 72. Empty properties are left out, as xdr_Q_ENT does not send them.
    for (u_int i = 0; e && e->pProps && i < e->nProps; ++i)
        if (e->pProps[i].nPVQty != 0)
            sum += 32 + static_cast<long>(e->pProps[i].usElemSize) * e->pProps[i].nPVQty;
    return static_cast<int>(std::min<long>(sum, 0x3fffffff));
}

// Doubled to leave a margin, with 1000 bytes for the rest of the entry: properties of 72 bytes
// give 2 * 1072 = 2144.
int EstmtObjPackSize(const Q_ENT* e) {
    return 2 * (1000 + EstmtSizeOfProps(e));
}

int EstmtStatBuffSize(int position, const Q_INFO* qi) {
    long size = 2L * 8000;
    // The floor of 128000 holds until the entry's estimate passes 56000. An estimate of 202000
    // gives 2 * 210000 = 420000.
    if (qi && qi->pEnt && position >= 0 && static_cast<u_int>(position) < qi->size)
        size = 2L * (8000 + EstmtObjPackSize(&qi->pEnt[position]));
    return static_cast<int>(std::max<long>(size, 128000));
}

// Cuts the name to 99 characters and takes null as empty. The returned pointer is the static
// buffer, so a later call changes the text for everyone who kept it.
const char* lng_SetModule(const char* name) {
    std::snprintf(GSmodule, sizeof GSmodule, "%s", name ? name : "");
    return GSmodule;
}
const char* lng_GetModule() {
    return GSmodule;
}
// Works like lng_SetModule, with room for 255 characters.
const char* lng_SetWhoami(const char* name) {
    std::snprintf(GSwhoami, sizeof GSwhoami, "%s", name ? name : "");
    return GSwhoami;
}
const char* lng_GetWhoami() {
    return GSwhoami;
}
