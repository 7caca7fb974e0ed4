// PTransportStream: the tagged object stream.
#include "obstream.h"

#include "AssertFailed.h"
#include "PTransport.h"
#include "vwire.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#define UNIT "obstream"

const TagDef tagDefTable[16] = {
    {0, 0, NI_Tag},      // 0: does not exist
    {1, 0, NI_Tag},      // TAG_Int8
    {2, 0, NI_Tag},      // TAG_Int16
    {4, 0, NI_Tag},      // TAG_Int32
    {8, 0, NI_Tag},      // TAG_Int64
    {1, 0, NI_String},   // TAG_IdentObject: id, then the class name
    {1, 0, NI_Tag},      // TAG_AnonObject: id
    {1, 0, NI_Tag},      // TAG_EndObject: id
    {2, 1, NI_Tag},      // TAG_List: count
    {0, 0, NI_String},   // TAG_String
    {2, 1, NI_String},   // TAG_StringList: count
    {0, 0, NI_WString},  // TAG_WString
    {2, 1, NI_WString},  // TAG_WStringList
    {2, 1, NI_Reserved}, // TAG_Reserved13
    {0, 0, NI_Tag},      // TAG_NullObject
    {0, 0, NI_Tag},      // TAG_Reset
};

// ---- Integer conversion --------------------------------------------------
//
// The wire is big-endian. The conversions below work on values, so they are
// right on either host; the unit still picks the routine that matches the
// host's byte order once, at start-up.

namespace {

void storeInt(uint64_t v, void* target, int targetLen) {
    switch (targetLen) {
    case 1: {
        uint8_t x = static_cast<uint8_t>(v);
        std::memcpy(target, &x, 1);
        break;
    }
    case 2: {
        uint16_t x = static_cast<uint16_t>(v);
        std::memcpy(target, &x, 2);
        break;
    }
    case 4: {
        uint32_t x = static_cast<uint32_t>(v);
        std::memcpy(target, &x, 4);
        break;
    }
    default: {
        std::memcpy(target, &v, 8);
        break;
    }
    }
}

uint64_t wireValue(const unsigned char* wire, int wireLen, int isSigned) {
    uint64_t v = 0;
    for (int i = 0; i < wireLen; ++i)
        v = (v << 8) | wire[i];
    if (isSigned && wireLen < 8 && (wire[0] & 0x80))
        v |= ~uint64_t(0) << (8 * wireLen);
    return v;
}

} // namespace

void IntSendSwap(uint32_t value, unsigned char* wire, int len) {
    for (int i = len - 1; i >= 0; --i) {
        wire[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}
void IntSendNoSwap(uint32_t value, unsigned char* wire, int len) {
    IntSendSwap(value, wire, len);
}
void IntRecvSwap(const unsigned char* wire, int wireLen, void* target, int targetLen, int isSigned) {
    storeInt(wireValue(wire, wireLen, isSigned), target, targetLen);
}
void IntRecvNoSwap(const unsigned char* wire, int wireLen, void* target, int targetLen, int isSigned) {
    IntRecvSwap(wire, wireLen, target, targetLen, isSigned);
}

IntSendFunc pIntSendFunc = IntSendSwap;
IntRecvFunc pIntRecvFunc = IntRecvSwap;

namespace {
struct ByteOrderInit {
    ByteOrderInit() {
        const uint32_t one = 1;
        unsigned char first;
        std::memcpy(&first, &one, 1);
        pIntSendFunc = first ? IntSendSwap : IntSendNoSwap;
        pIntRecvFunc = first ? IntRecvSwap : IntRecvNoSwap;
    }
} byteOrderInit;
} // namespace

// ---- PTransportException --------------------------------------------------

PTransportException& PTransportException::operator=(const PTransportException& o) {
    if (this != &o) {
        stream = nullptr;
        error = o.error;
        fatal = o.fatal;
        detail = o.detail;
        message = o.message;
    }
    return *this;
}

int PTransportException::Resync() {
    if (stream)
        return stream->ResyncStream(*this);
    return fatal ? 0 : 1;
}

// ---- Construction --------------------------------------------------------

PTransportStream::PTransportStream(int extracting)
    : bExtracting(extracting ? 1 : 0), pBuf(nullptr), pBufEnd(nullptr), pDataEnd(nullptr), pCurItem(nullptr),
      pNextItem(nullptr), nextItemType(NI_Tag), itemCount(0), nextObjectId(0), nestLevel(0), bEndOfData(0),
      bIdle(1), pLastTag(nullptr), maxItem(PTS_DEFAULT_MAX_ITEM), maxObject(PTS_DEFAULT_MAX_OBJECT),
      maxNesting(PTS_DEFAULT_MAX_NESTING), bufBasePos(0), topStartPos(0), memFactor(PTS_DEFAULT_MEM_FACTOR),
      memSlack(PTS_DEFAULT_MEM_SLACK), memCharged(0) {
    pBuf = static_cast<unsigned char*>(std::malloc(PTS_BUFSIZE));
    if (!pBuf)
        throw std::bad_alloc();
    pBufEnd = pBuf + PTS_BUFSIZE;
    pDataEnd = pCurItem = pNextItem = pBuf;
}

PTransportStream::~PTransportStream() {
    std::free(pBuf);
}

void PTransportStream::SetReadLimits(size_t item, size_t object, int nesting) {
    maxItem = item;
    maxObject = object;
    maxNesting = nesting;
}

void PTransportStream::SetMemoryLimit(size_t factor, size_t slack) {
    memFactor = factor;
    memSlack = slack;
}

// ---- Memory accounting of the reader ---------------------------------------
//
// A request's wire form is far smaller than what it becomes in memory (an
// empty text in a list is one byte on the wire and a list node here), so the
// byte caps alone do not bound the heap. The reader charges what it is about
// to allocate for the top-level object and refuses once the charge passes a
// multiple of the bytes that object has taken from the wire.

namespace {
// Heap overhead of one allocation, and the costs of what the reader creates.
constexpr size_t kAllocOverhead = 16;
constexpr size_t kStringNodeCost = 80; // one node of a string list (from its pool)
constexpr size_t kNodeTextRoom = 48;   // texts shorter than this live in the node
size_t textCost(size_t len) {
    // A string that is assigned a text (even an empty one) owns a buffer of
    // the next multiple of 16 above its length.
    return ((len + 16) & ~size_t(15)) + kAllocOverhead;
}
} // namespace

void PTransportStream::BeginTopObject() {
    topStartPos = bufBasePos + static_cast<uint64_t>(pCurItem - pBuf);
    memCharged = 0;
}

void PTransportStream::ChargeMemory(size_t n) {
    uint64_t wire = GetReadPosition() - topStartPos;
    uint64_t budget = static_cast<uint64_t>(memFactor) * wire + memSlack;
    if (memCharged + n > budget)
        throw PTransportException(this, TE_LIMIT, 1, 0);
    memCharged += n;
}

int PTransportStream::AffordableTexts(int want) {
    uint64_t wire = GetReadPosition() - topStartPos;
    uint64_t budget = static_cast<uint64_t>(memFactor) * wire + memSlack;
    uint64_t left = budget > memCharged ? budget - memCharged : 0;
    uint64_t n = left / kStringNodeCost;
    return n < static_cast<uint64_t>(want) ? static_cast<int>(n) : want;
}

// ---- Writing -------------------------------------------------------------

void PTransportStream::WriteBuffer() {
    int n = static_cast<int>(pDataEnd - pBuf);
    int bytesWritten = Write(pBuf, n);
    PASSERT(UNIT, bytesWritten == pDataEnd - pBuf);
    pDataEnd = pBuf;
    pLastTag = nullptr;
}

void PTransportStream::SendBuffered(const void* bytes, size_t n) {
    PASSERT(UNIT, !bExtracting);
    const unsigned char* src = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        if (pDataEnd == pBufEnd)
            WriteBuffer();
        size_t k = static_cast<size_t>(pBufEnd - pDataEnd);
        if (k > n)
            k = n;
        std::memcpy(pDataEnd, src, k);
        pDataEnd += k;
        src += k;
        n -= k;
    }
    bIdle = 0;
}

void PTransportStream::SendTagBuffered(const void* bytes, size_t n) {
    pLastTag = pDataEnd;
    SendBuffered(bytes, n);
}

void PTransportStream::FlushOutput() {
    if (pDataEnd > pBuf)
        WriteBuffer();
}

void PTransportStream::SendInt(uint32_t value, int len) {
    PASSERT(UNIT, !bExtracting);
    PASSERT(UNIT, len > 0 && len <= 8);
    int tag = 1;
    int lenbit = 1;
    while ((lenbit << 1) <= len) {
        lenbit <<= 1;
        ++tag;
    }
    PASSERT(UNIT, tag < TAG_Int64);
    PASSERT(UNIT, len == lenbit);
    if (pBufEnd - pDataEnd < len + 1)
        FlushOutput();
    pLastTag = pDataEnd;
    *pDataEnd++ = static_cast<unsigned char>(tag);
    pIntSendFunc(value, pDataEnd, len);
    pDataEnd += len;
}

void PTransportStream::SendCount(int n) {
    unsigned char b[2];
    vwire_Put16(b, static_cast<uint32_t>(n));
    SendBuffered(b, 2);
}

void PTransportStream::SendString(const char* text, int tag) {
    if (!text)
        text = "";
    if (tag != 0) {
        unsigned char t = static_cast<unsigned char>(tag);
        SendTagBuffered(&t, 1);
    }
    SendBuffered(text, std::strlen(text) + 1);
}

int PTransportStream::SendAnonymousObjectTag() {
    int id = nextObjectId;
    unsigned char b[2] = {TAG_AnonObject, nextObjectId};
    SendTagBuffered(b, 2);
    nextObjectId = static_cast<unsigned char>(nextObjectId + 1);
    nestLevel++;
    return id;
}

int PTransportStream::SendIdentifiedObjectTag(PIdentifiedObject& o) {
    const char* className = PTransportFactoryBase::ClassName(o);
    PASSERT(UNIT, className != NULL);
    int id = nextObjectId;
    unsigned char b[2] = {TAG_IdentObject, nextObjectId};
    SendTagBuffered(b, 2);
    nextObjectId = static_cast<unsigned char>(nextObjectId + 1);
    SendString(className, 0);
    nestLevel++;
    return id;
}

void PTransportStream::SendEndObjectTag(int id) {
    unsigned char b[2] = {TAG_EndObject, static_cast<unsigned char>(id)};
    SendTagBuffered(b, 2);
    nestLevel--;
    PASSERT(UNIT, nestLevel >= 0);
    if (nestLevel == 0) {
        FlushOutput();
        bIdle = 1;
    }
}

// The integer operators: each type goes as its own width, signed types as
// their two's complement bits.
#define PTS_SEND_INT(T, Bits, width)                                                                         \
    PTransportStream& PTransportStream::operator<<(T v) {                                                    \
        SendInt(static_cast<Bits>(v), width);                                                                \
        return *this;                                                                                        \
    }
PTS_SEND_INT(char, uint8_t, 1)
PTS_SEND_INT(signed char, uint8_t, 1)
PTS_SEND_INT(unsigned char, uint8_t, 1)
PTS_SEND_INT(int16_t, uint16_t, 2)
PTS_SEND_INT(uint16_t, uint16_t, 2)
PTS_SEND_INT(int32_t, uint32_t, 4)
PTS_SEND_INT(uint32_t, uint32_t, 4)
#undef PTS_SEND_INT

PTransportStream& PTransportStream::operator<<(const PString& s) {
    SendString(s, TAG_String);
    return *this;
}

namespace {
// Whether the first len bytes of a string list's text hold a NUL. A text
// goes on the wire up to and including its first NUL (the reader takes
// that as its end), so a stored length that runs past an inner NUL must not
// decide what is sent. (Texts of 15 to 47 characters, the common case, are
// checked by the writer with the loads that copy them.)
inline bool hasInnerNul(const char* text, size_t len) {
    if (len < 16) {
        for (size_t i = 0; i < len; ++i)
            if (text[i] == 0)
                return true;
        return false;
    }
    return std::memchr(text, 0, len) != nullptr;
}
} // namespace

PTransportStream& PTransportStream::operator<<(const PStringList& lst) {
    int count = lst.GetCount();
    // Counts travel in 16 bits: refuse before anything is written.
    PASSERT(UNIT, count <= 0xFFFF);
    unsigned char t = TAG_StringList;
    SendTagBuffered(&t, 1);
    SendCount(count);
    int nStr = 0;
    // The write position lives in a local while texts are copied (the copies
    // could otherwise alias it); it is stored back before any call.
    unsigned char* out = pDataEnd;
    unsigned char* const end = pBufEnd;
    POSITION pos = lst.GetHeadPosition();
    while (pos) {
        // Nodes mostly lie one behind the other: ask for the lines ahead.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(pos) + 512));
        const PString& s = lst.GetNext(pos);
        // The text up to and including its first NUL, as the reader takes
        // it: a stored length that runs past an inner NUL would send bytes
        // the peer reads as the next text.
        size_t n = static_cast<size_t>(s.GetLength()) + 1;
        const char* text = s;
#if defined(__SSE2__)
        if (n >= 16 && n <= 48 && static_cast<size_t>(end - out) >= n) {
            // Fastest: a short text in two or three (overlapping) 16-byte
            // moves, the same loads telling whether a NUL lies inside.
            const __m128i z = _mm_setzero_si128();
            __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
            __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n - 16));
            unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v0, z))) &
                         (n == 16 ? 0x7FFFu : 0xFFFFu);
            m |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v2, z))) & 0x7FFFu;
            __m128i v1 = v0;
            if (n > 32) {
                v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16));
                m |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v1, z)));
            }
            if (m == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v0);
                if (n > 32)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), v1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), v2);
                out += n;
                ++nStr;
                continue;
            }
        }
#endif
        if (hasInnerNul(text, n - 1))
            n = std::strlen(text) + 1;
        if (static_cast<size_t>(end - out) >= n) {
            // Fast path: the text fits into the buffer as it stands.
            if (n >= 16 && n <= 48) {
                // A short text in two or three (overlapping) fixed moves.
                std::memcpy(out, text, 16);
                if (n > 32)
                    std::memcpy(out + 16, text + 16, 16);
                std::memcpy(out + n - 16, text + n - 16, 16);
            } else {
                std::memcpy(out, text, n);
            }
            out += n;
        } else {
            pDataEnd = out;
            SendBuffered(text, n);
            out = pDataEnd;
        }
        ++nStr;
    }
    pDataEnd = out;
    PASSERT(UNIT, nStr == lst.GetCount());
    return *this;
}

PTransportStream& PTransportStream::operator<<(PTransportableObject& o) {
    int id = SendAnonymousObjectTag();
    o.Serialize(*this);
    SendEndObjectTag(id);
    return *this;
}

PTransportStream& PTransportStream::operator<<(PIdentifiedObject* o) {
    if (!o) {
        unsigned char t = TAG_NullObject;
        SendBuffered(&t, 1);
        return *this;
    }
    int id = SendIdentifiedObjectTag(*o);
    o->Serialize(*this);
    SendEndObjectTag(id);
    return *this;
}

namespace {
// Both kinds of object list go the same way: the list tag, the count, then
// the elements.
template <class List> PTransportStream& sendObjectList(PTransportStream& s, List& l) {
    int count = l.GetCount();
    PASSERT(UNIT, count <= 0xFFFF);
    unsigned char t = TAG_List;
    s.SendTagBuffered(&t, 1);
    s.SendCount(count);
    l.Serialize(s, count);
    return s;
}
} // namespace

PTransportStream& PTransportStream::operator<<(PTypedObjectListBase& l) {
    return sendObjectList(*this, l);
}

PTransportStream& PTransportStream::operator<<(PIdentifiedObjectList& l) {
    return sendObjectList(*this, l);
}

int PTransportStream::ResetStream() {
    PASSERT(UNIT, !bExtracting);
    if (!bIdle && pLastTag) {
        *pLastTag = TAG_Reset;
        pDataEnd = pLastTag + 1;
        try {
            FlushOutput();
        } catch (PTransportException&) {
            return 0;
        }
        bIdle = 1;
        // The abandoned objects are closed for good: the next top-level object
        // must flush at its end again.
        nestLevel = 0;
    }
    return bIdle;
}

int PTransportStream::ResyncStream(PTransportException& e) {
    if (!e.fatal) {
        if (!bExtracting) {
            if (!ResetStream())
                e.fatal = 1;
        } else if (e.error != TE_RESET) {
            e.fatal = 1;
        }
    }
    return e.fatal ? 0 : 1;
}

// ---- Reading -------------------------------------------------------------

void PTransportStream::RecvBuffered() {
    PASSERT(UNIT, bExtracting);
    if (bEndOfData)
        throw PTransportException(this, TE_ENDOFDATA, 1, 0);
    size_t bufAvail = 0;
    if (pCurItem > pBuf) {
        size_t shift = static_cast<size_t>(pCurItem - pBuf);
        size_t keep = static_cast<size_t>(pDataEnd - pCurItem);
        if (keep)
            std::memmove(pBuf, pCurItem, keep);
        pNextItem -= shift;
        pDataEnd -= shift;
        pCurItem = pBuf;
        bufBasePos += shift;
    }
    bufAvail = static_cast<size_t>(pBufEnd - pDataEnd);
    if (nestLevel > 0 && bufBasePos + static_cast<uint64_t>(pCurItem - pBuf) - topStartPos > maxObject)
        throw PTransportException(this, TE_LIMIT, 1, 0);
    if (bufAvail == 0) {
        // The current item fills the whole buffer: grow geometrically, up to
        // what the largest item allowed needs.
        size_t size = static_cast<size_t>(pBufEnd - pBuf);
        size_t cap = maxItem + 16;
        if (size >= cap)
            throw PTransportException(this, TE_LIMIT, 1, 0);
        size_t newSize = size * 2;
        if (newSize > cap)
            newSize = cap;
        unsigned char* nb = static_cast<unsigned char*>(std::realloc(pBuf, newSize));
        if (!nb)
            throw PTransportException(this, TE_LIMIT, 1, 0);
        pCurItem = nb + (pCurItem - pBuf);
        pNextItem = nb + (pNextItem - pBuf);
        pDataEnd = nb + (pDataEnd - pBuf);
        pLastTag = nullptr;
        pBuf = nb;
        pBufEnd = nb + newSize;
        bufAvail = newSize - size;
    }
    PASSERT(UNIT, bufAvail > 0);
    int ask = bufAvail > 0x40000000 ? 0x40000000 : static_cast<int>(bufAvail);
    int n = Read(pDataEnd, ask);
    if (n < 1) {
        bEndOfData = 1;
        throw PTransportException(this, TE_ENDOFDATA, 1, 0);
    }
    if (n > ask)
        n = ask;
    pDataEnd += n;
}

void PTransportStream::ExtractTextFromStream(PString& msg) {
    // Lines of at most 80 characters; CR dropped; LF and a full line make a
    // pending break, carried out before the next printable character.
    char line[81];
    int lineLen = 0;
    bool pending = false;
    size_t total = 0;
    std::string text;
    for (;;) {
        if (pCurItem >= pDataEnd) {
            try {
                RecvBuffered();
            } catch (PTransportException&) {
                pCurItem = pDataEnd; // whatever was buffered counts as consumed
                break;
            }
        }
        unsigned char c = *pCurItem++;
        pNextItem = pCurItem;
        if (c == '\r')
            continue;
        if (c == '\n') {
            pending = true;
            continue;
        }
        if (c == '\t')
            c = ' ';
        if (c < 0x20 || c > 0x7E)
            break;
        if (lineLen == 80)
            pending = true;
        if (pending) {
            text.append(line, static_cast<size_t>(lineLen));
            text.append("\r\n");
            lineLen = 0;
            pending = false;
        }
        line[lineLen++] = static_cast<char>(c);
        // A peer that sends text without end must not hold the reader forever.
        if (++total >= maxItem)
            break;
    }
    if (lineLen > 0)
        text.append(line, static_cast<size_t>(lineLen));
    pNextItem = pCurItem;
    msg = text.c_str();
}

int PTransportStream::GetNextTag() {
    PASSERT(UNIT, nextItemType == NI_Tag);
    pCurItem = pNextItem;
    if (pCurItem >= pDataEnd)
        RecvBuffered();
    PASSERT(UNIT, pCurItem < pDataEnd);
    int t = *pCurItem;
    if (t == 0 || t > 15) {
        if (t >= 0x20 && t <= 0x7E) {
            PTransportException e(this, TE_TEXT, 1, 0);
            ExtractTextFromStream(e.message);
            throw e;
        }
        pNextItem = pCurItem + 1;
        throw PTransportException(this, TE_BADTAG, 1, 0);
    }
    const TagDef& row = tagDefTable[t];
    pNextItem = pCurItem + 1 + row.dataLen;
    nextItemType = row.nextItem;
    while (pDataEnd < pNextItem)
        RecvBuffered();
    if (t == TAG_Reset)
        throw PTransportException(this, TE_RESET, 0, 0);
    if (row.countOffset)
        itemCount = vwire_Get16(pCurItem + row.countOffset);
    return t;
}

const char* PTransportStream::GetNextString() {
    PASSERT(UNIT, nextItemType == NI_String);
    pCurItem = pNextItem;
    size_t scanned = 0; // bytes after pCurItem known to hold no NUL
    for (;;) {
        size_t avail = static_cast<size_t>(pDataEnd - pCurItem);
        if (avail > scanned) {
            const void* nul = std::memchr(pCurItem + scanned, 0, avail - scanned);
            if (nul) {
                pNextItem = static_cast<unsigned char*>(const_cast<void*>(nul)) + 1;
                break;
            }
            scanned = avail;
        }
        if (scanned > maxItem)
            throw PTransportException(this, TE_LIMIT, 1, 0);
        RecvBuffered();
    }
    if (static_cast<size_t>(pNextItem - pCurItem) > maxItem + 1)
        throw PTransportException(this, TE_LIMIT, 1, 0);
    nextItemType = NI_Tag;
    return reinterpret_cast<const char*>(pCurItem);
}

const char* PTransportStream::GetNextWString() {
    PASSERT(UNIT, nextItemType == NI_WString);
    PASSERT_FAIL(UNIT, "FALSE");
}

void PTransportStream::RecvInt(void* target, int width, int isSigned) {
    int tag = GetNextTag();
    if (tag < TAG_Int8 || tag > TAG_Int64)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    pIntRecvFunc(pCurItem + 1, tagDefTable[tag].dataLen, target, width, isSigned);
}

#define PTS_RECV_INT(T, width, isSigned)                                                                     \
    PTransportStream& PTransportStream::operator>>(T& v) {                                                   \
        RecvInt(&v, width, isSigned);                                                                        \
        return *this;                                                                                        \
    }
PTS_RECV_INT(char, 1, 1)
PTS_RECV_INT(signed char, 1, 1)
PTS_RECV_INT(unsigned char, 1, 0)
PTS_RECV_INT(int16_t, 2, 1)
PTS_RECV_INT(uint16_t, 2, 0)
PTS_RECV_INT(int32_t, 4, 1)
PTS_RECV_INT(uint32_t, 4, 0)
#undef PTS_RECV_INT

PTransportStream& PTransportStream::operator>>(PString& s) {
    if (GetNextTag() != TAG_String)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    const char* cp = GetNextString();
    PASSERT(UNIT, cp != NULL);
    ChargeMemory(textCost(static_cast<size_t>(pNextItem - pCurItem) - 1));
    s = cp;
    return *this;
}

PTransportStream& PTransportStream::operator>>(PString*& pstr) {
    PASSERT(UNIT, pstr == NULL);
    pstr = new PString;
    return *this >> *pstr;
}

PTransportStream& PTransportStream::operator>>(PStringList& lst) {
    if (GetNextTag() != TAG_StringList)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    lst.RemoveAll();
    int n = itemCount;
    if (n == 0) {
        nextItemType = NI_Tag;
        return *this;
    }
    nextItemType = NI_Tag;
    for (int i = 0; i < n; ++i) {
        // Fastest: a run of short texts straight from the buffer.
        const unsigned char* from = pNextItem;
        const unsigned char* last = nullptr;
        int k;
        int room = AffordableTexts(n - i);
        if (room == 0)
            throw PTransportException(this, TE_LIMIT, 1, 0);
        try {
            k = lst.appendShortTexts(&from, pDataEnd, room, maxItem, &last);
        } catch (...) {
            // As if the text that could not be stored had been taken.
            pCurItem = const_cast<unsigned char*>(from);
            pNextItem = pCurItem + std::strlen(reinterpret_cast<const char*>(from)) + 1;
            throw;
        }
        if (k > 0) {
            pCurItem = const_cast<unsigned char*>(last);
            pNextItem = const_cast<unsigned char*>(from);
            memCharged += static_cast<uint64_t>(k) * kStringNodeCost;
            i += k - 1;
            continue;
        }
        // Fast: the whole text and its NUL are in the buffer and within the
        // item cap. Everything else goes through GetNextString.
        unsigned char* cur = pNextItem;
        size_t avail = static_cast<size_t>(pDataEnd - cur);
        const void* nul = std::memchr(cur, 0, avail);
        if (nul) {
            size_t len = static_cast<size_t>(static_cast<const unsigned char*>(nul) - cur);
            if (len <= maxItem) {
                pCurItem = cur;
                pNextItem = cur + len + 1;
                ChargeMemory(kStringNodeCost + (len < kNodeTextRoom ? 0 : textCost(len)));
                lst.addTailText(reinterpret_cast<const char*>(cur), static_cast<int>(len));
                continue;
            }
        }
        nextItemType = NI_String;
        const char* text = GetNextString();
        size_t len = static_cast<size_t>(pNextItem - pCurItem) - 1;
        ChargeMemory(kStringNodeCost + (len < kNodeTextRoom ? 0 : textCost(len)));
        lst.addTailText(text, static_cast<int>(len));
    }
    return *this;
}

PTransportStream& PTransportStream::operator>>(PStringList*& plst) {
    PASSERT(UNIT, plst == NULL);
    plst = new PStringList;
    return *this >> *plst;
}

namespace {
// Counts one open object on a reading stream for the duration of its body.
struct ReadNest {
    int& level;
    explicit ReadNest(int& l) : level(l) { ++level; }
    ~ReadNest() { --level; }
};
} // namespace

PTransportStream& PTransportStream::operator>>(PTransportableObject& o) {
    if (GetNextTag() != TAG_AnonObject)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    if (nestLevel == 0)
        BeginTopObject();
    unsigned char id = pCurItem[1];
    {
        ReadNest nest(nestLevel);
        if (nestLevel > maxNesting)
            throw PTransportException(this, TE_LIMIT, 1, 0);
        o.Serialize(*this);
    }
    if (GetNextTag() != TAG_EndObject || pCurItem[1] != id)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    return *this;
}

PTransportStream& PTransportStream::operator>>(PIdentifiedObject*& pobj) {
    PASSERT(UNIT, pobj == NULL);
    int tag = GetNextTag();
    if (tag == TAG_NullObject)
        return *this;
    if (tag != TAG_IdentObject)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    if (nestLevel == 0)
        BeginTopObject();
    unsigned char id = pCurItem[1];
    const char* className = GetNextString();
    PASSERT(UNIT, className != NULL);
    PTransportFactoryBase* factory = PTransportFactoryBase::Find(className);
    if (!factory)
        throw PTransportException(this, TE_UNKNOWNCLASS, 1, 0, className);
    ChargeMemory(factory->ObjectSize() + kAllocOverhead);
    PIdentifiedObject* obj = factory->Create();
    if (!obj)
        throw PTransportException(this, TE_UNKNOWNCLASS, 1, 0, className);
    try {
        {
            ReadNest nest(nestLevel);
            if (nestLevel > maxNesting)
                throw PTransportException(this, TE_LIMIT, 1, 0);
            obj->Serialize(*this);
        }
        if (GetNextTag() != TAG_EndObject || pCurItem[1] != id)
            throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    } catch (...) {
        delete obj;
        throw;
    }
    pobj = obj;
    return *this;
}

PTransportStream& PTransportStream::operator>>(PTypedObjectListBase& l) {
    if (GetNextTag() != TAG_List)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    l.Serialize(*this, itemCount);
    return *this;
}

PTransportStream& PTransportStream::operator>>(PIdentifiedObjectList& l) {
    if (GetNextTag() != TAG_List)
        throw PTransportException(this, TE_UNEXPECTED, 0, 0);
    l.Serialize(*this, itemCount);
    return *this;
}
