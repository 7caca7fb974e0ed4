// PTransportStream: the tagged object stream on which every request, answer
// and object travels.
//
// A stream works in one direction only (bExtracting 1 = it reads objects,
// 0 = it writes them). A concrete stream supplies Read and Write of raw bytes:
//   Read(buf, n):  stores at most n bytes, returns their number; < 1 = end of
//                  data; a channel failure throws PTransportException
//                  (TE_CHANNEL, fatal) itself.
//   Write(buf, n): writes all n bytes and returns n, or throws TE_CHANNEL.
// Integers are big-endian on the wire. The writer hands out chunks of at most
// 1024 bytes and flushes at the end of each top-level object.
#pragma once

#include "PCollect.h"
#include "PString.h"

#include <cstddef>
#include <cstdint>

class PTransportStream;
class PTransportableObject;
class PIdentifiedObject;
class PTypedObjectListBase;
class PIdentifiedObjectList;

enum TransportError {
    TE_NONE = 0,
    TE_UNEXPECTED = 1,   // not fatal: item of the wrong kind
    TE_BADTAG = 2,       // fatal: tag 0 or above 15, not printable
    TE_UNKNOWNCLASS = 3, // fatal: class name not registered (message = name)
    TE_ENDOFDATA = 5,    // fatal: the peer closed the connection
    TE_CHANNEL = 6,      // fatal: Read/Write of the channel failed (detail = its code)
    TE_TEXT = 7,         // fatal: printable text where a tag was expected (message = text)
    TE_RESET = 8,        // not fatal: the peer's reset marker
    TE_LIMIT = 9,        // fatal: an item, object or nesting exceeded the reader's caps
};

class PTransportException {
public:
    PTransportException(PTransportStream* s, TransportError e, int isFatal, int det)
        : stream(s), error(e), fatal(isFatal), detail(det) {}
    PTransportException(PTransportStream* s, TransportError e, int isFatal, int det, const char* msg)
        : stream(s), error(e), fatal(isFatal), detail(det), message(msg) {}
    // Copies carry no stream.
    PTransportException(const PTransportException& o)
        : stream(nullptr), error(o.error), fatal(o.fatal), detail(o.detail), message(o.message) {}
    PTransportException& operator=(const PTransportException& o);
    ~PTransportException() {}

    // Applies ResyncStream to the own stream when there is one; 1 when the
    // exception is (still) not fatal.
    int Resync();

    PTransportStream* stream;
    TransportError error;
    int fatal;
    int detail;
    PString message;
};

// Tags of the wire format.
enum {
    TAG_Int8 = 1,
    TAG_Int16 = 2,
    TAG_Int32 = 3,
    TAG_Int64 = 4,
    TAG_IdentObject = 5,
    TAG_AnonObject = 6,
    TAG_EndObject = 7,
    TAG_List = 8,
    TAG_String = 9,
    TAG_StringList = 10,
    TAG_WString = 11,
    TAG_WStringList = 12,
    TAG_Reserved13 = 13,
    TAG_NullObject = 14,
    TAG_Reset = 15,
};

// What the reader expects next.
enum { NI_Tag = 0, NI_String = 1, NI_WString = 2, NI_Reserved = 3 };

struct TagDef {
    int dataLen;
    int countOffset;
    int nextItem;
};
extern const TagDef tagDefTable[16];

typedef void (*IntSendFunc)(uint32_t value, unsigned char* wire, int len);
typedef void (*IntRecvFunc)(const unsigned char* wire, int wireLen, void* target, int targetLen,
                            int isSigned);
extern IntSendFunc pIntSendFunc;
extern IntRecvFunc pIntRecvFunc;

// Caps of the reader. The server reads its requests with these defaults; a
// test client reading large answers may raise them (SetReadLimits).
enum {
    PTS_DEFAULT_MAX_ITEM = 1 << 20,    // one item (tag, payload or text)
    PTS_DEFAULT_MAX_OBJECT = 16 << 20, // one top-level object
    PTS_DEFAULT_MAX_NESTING = 64,      // objects inside objects
    PTS_BUFSIZE = 1024,                // write buffer, initial read buffer
    // Memory one top-level object may make the reader allocate (objects,
    // list nodes, texts): this many times the bytes it has taken from the
    // wire so far, plus a fixed allowance for small objects.
    PTS_DEFAULT_MEM_FACTOR = 8,
    PTS_DEFAULT_MEM_SLACK = 1 << 20,
};

class PTransportStream {
public:
    explicit PTransportStream(int extracting);
    virtual ~PTransportStream();
    virtual int Read(unsigned char* buf, int n) = 0;
    virtual int Write(unsigned char* buf, int n) = 0;

    PTransportStream(const PTransportStream&) = delete;
    PTransportStream& operator=(const PTransportStream&) = delete;

    int IsExtracting() const { return bExtracting; }

    // Writing. Integers go out at the width of the field type.
    PTransportStream& operator<<(char v);
    PTransportStream& operator<<(signed char v);
    PTransportStream& operator<<(unsigned char v);
    PTransportStream& operator<<(int16_t v);
    PTransportStream& operator<<(uint16_t v);
    PTransportStream& operator<<(int32_t v);
    PTransportStream& operator<<(uint32_t v);
    PTransportStream& operator<<(const PString& s);
    PTransportStream& operator<<(const PStringList& l);
    PTransportStream& operator<<(PTransportableObject& o); // embedded (anonymous) object
    PTransportStream& operator<<(PIdentifiedObject* o);    // identified object, or null
    PTransportStream& operator<<(PTypedObjectListBase& l);
    PTransportStream& operator<<(PIdentifiedObjectList& l);

    // Reading. Integers of 1, 2, 4 or 8 bytes on the wire fit any field:
    // wider fields are sign-extended (signed types) or zero-extended,
    // narrower ones keep the low-order bytes.
    PTransportStream& operator>>(char& v);
    PTransportStream& operator>>(signed char& v);
    PTransportStream& operator>>(unsigned char& v);
    PTransportStream& operator>>(int16_t& v);
    PTransportStream& operator>>(uint16_t& v);
    PTransportStream& operator>>(int32_t& v);
    PTransportStream& operator>>(uint32_t& v);
    PTransportStream& operator>>(PString& s);
    PTransportStream& operator>>(PString*& ps);             // pointer must be null
    PTransportStream& operator>>(PStringList& l);           // emptied first
    PTransportStream& operator>>(PStringList*& pl);         // pointer must be null
    PTransportStream& operator>>(PTransportableObject& o);  // embedded object into an existing one
    PTransportStream& operator>>(PIdentifiedObject*& po);   // pointer must be null; created by the registry
    PTransportStream& operator>>(PTypedObjectListBase& l);  // appends
    PTransportStream& operator>>(PIdentifiedObjectList& l); // appends

    // One field in the stream's direction: v is read when the stream reads,
    // written otherwise. For every kind above that has both operators.
    template <class T> PTransportStream& Xfer(T& v) {
        if (bExtracting)
            *this >> v;
        else
            *this << v;
        return *this;
    }

    // Writer: abandons a partly written object (its last tag becomes the reset
    // marker). 1 when the writer now stands between objects.
    int ResetStream();
    // 1 when the session can go on after the exception.
    int ResyncStream(PTransportException& e);

    void SetReadLimits(size_t maxItem, size_t maxObject, int maxNesting);
    void SetMemoryLimit(size_t factor, size_t slack);
    size_t GetMaxItem() const { return maxItem; }
    size_t GetMaxObject() const { return maxObject; }
    int GetMaxNesting() const { return maxNesting; }
    // Reader: heap bytes the current top-level object has made the reader
    // allocate so far (an estimate from the sizes of what it created).
    uint64_t GetMemoryCharged() const { return memCharged; }
    // Reader: accounts for n bytes about to be allocated for the object
    // being read; throws TE_LIMIT (fatal) when that would take the object
    // beyond its memory budget. Lists call it for every element they make.
    void ChargeMemory(size_t n);
    int GetNestLevel() const { return nestLevel; }
    int IsIdle() const { return bIdle; }
    unsigned char GetNextObjectId() const { return nextObjectId; }
    // Reader: stream offset where the next item begins (bytes consumed).
    uint64_t GetReadPosition() const { return bufBasePos + static_cast<uint64_t>(pNextItem - pBuf); }
    size_t GetBufferSize() const { return static_cast<size_t>(pBufEnd - pBuf); }

    // Internal steps (public for tests and tools).
    void SendBuffered(const void* bytes, size_t n);
    void SendTagBuffered(const void* bytes, size_t n);
    void FlushOutput();
    void SendInt(uint32_t value, int len);
    void SendCount(int n);
    void SendString(const char* text, int tag);
    int SendIdentifiedObjectTag(PIdentifiedObject& o);
    int SendAnonymousObjectTag();
    void SendEndObjectTag(int id);
    void RecvBuffered();
    int GetNextTag();
    const char* GetNextString();
    const char* GetNextWString();
    void RecvInt(void* target, int width, int isSigned);

protected:
    void ExtractTextFromStream(PString& msg);
    void CheckItemLimit(const unsigned char* need);
    void WriteBuffer();

    int bExtracting;
    unsigned char* pBuf;
    unsigned char* pBufEnd;
    unsigned char* pDataEnd;
    unsigned char* pCurItem;
    unsigned char* pNextItem;
    int nextItemType;
    int itemCount;
    unsigned char nextObjectId;
    int nestLevel;
    int bEndOfData;
    int bIdle;
    unsigned char* pLastTag;

    // Reader caps and accounting.
    size_t maxItem;
    size_t maxObject;
    int maxNesting;
    uint64_t bufBasePos;  // stream offset of pBuf[0]
    uint64_t topStartPos; // stream offset where the current top-level object began
    size_t memFactor;
    size_t memSlack;
    uint64_t memCharged; // heap charged to the current top-level object

private:
    void BeginTopObject();
    // Elements of a string list that the budget still allows, at most want.
    int AffordableTexts(int want);
};
