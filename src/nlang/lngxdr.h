// Records exchanged with the product's agent and their XDR coding routines
// (encode, decode and free), on libtirpc's memory streams and filters.
#pragma once

#include <cstdint>
#include <rpc/types.h>
#include <rpc/xdr.h>

enum {
    LNG_MORE = 10153,    // the reply continues in a further chunk
    LNG_E_CODE = -1,     // a record could not be coded
    LNG_E_STREAM = -2,   // the stream could not be set up
    LNG_E_STATCODE = -3, // the status writer could not code a record
    LNG_E_MARKER = -5,   // the leading word is not 0
};
enum { LNG_ERR_MAXARGS = 2, LNG_PWHIST_MAX = 8 };
// Fixed character fields travel as exactly this many characters; in memory
// each field holds one byte more, so that a text that fills its field keeps
// every character and is still terminated.
enum { LNG_PROPNAME_LEN = 16, LNG_CLASS_LEN = 17, LNG_TEXT_LEN = 32, LNG_NAME_LEN = 48 };

// ---- the command message ----
struct CLI_PROP {
    char name[LNG_PROPNAME_LEN + 1];
    char* value; // null for a flag property
    int32_t op;
};

struct CLI_CMD {
    int32_t op;     // 1 show, 4 change, 8 create, 0x10 remove, 0x20 find (+0x4000, +0x20000)
    int32_t target; // 1 the product's database, 2 the native side
    uint32_t firstWord;
    int32_t secondWord;
    int32_t thirdWord;
    char className[LNG_CLASS_LEN + 1];
    uint32_t nObjs;
    char** objs;
    uint32_t nProps;
    CLI_PROP* props;
    char* text;   // may be null
    char* interp; // "velang"
    char* user;   // may be null
    int32_t fourthWord;
    char tail[LNG_TEXT_LEN + 1];
};

struct CLI_PARSE_TREE {
    int32_t count;
    CLI_CMD** cmds;
};

// ---- the reply ----
struct LANG_ERR {
    int32_t firstWord;
    char firstText[LNG_TEXT_LEN + 1];
    int32_t step;
    uint32_t secondWord;
    int32_t thirdWord;
    int32_t fourthWord;
    int32_t major;
    int32_t nMajArgs;
    char* majArgs[LNG_ERR_MAXARGS];
    int32_t minor;
    int32_t nMinArgs;
    char* minArgs[LNG_ERR_MAXARGS];
    int32_t fifthWord;
    char secondText[LNG_TEXT_LEN + 1];
};

struct CMD_STAT {
    uint32_t count;
    LANG_ERR** errs;
};

struct tagENTDAT {
    char* pName;
    uint16_t usWord;
    uint32_t ulWord;
    uint16_t usElemSize; // bytes of one value of a scalar type
    uint8_t cPType;      // value type
    uint8_t cByte1;
    uint8_t cByte2;
    uint32_t nPVQty; // value count
    void** pPVList;  // one pointer per value (type 0: the text itself)
    uint32_t ulLast;
};
typedef tagENTDAT VESKDB_ENTDAT;

struct Q_ENT {
    uint32_t ulWord;
    char szClass[LNG_CLASS_LEN + 1];
    char* pOName; // may be null
    uint32_t nProps;
    tagENTDAT* pProps;
    int32_t iWord;
    char szText[LNG_TEXT_LEN + 1];
};

struct Q_INFO {
    union {
        uint32_t size; // entry count
        uint32_t nelem;
    };
    Q_ENT* pEnt;
    uint32_t nAlloc; // entries allocated so far (filled as chunks arrive)
    uint64_t nHeld;  // heap bytes the decoded reply holds so far (its budget)
};

// What one decoded reply may hold: its entry count and the heap its records
// take (in memory, not on the wire), over all its chunks. A reply beyond
// either is refused by lng_StatUnpack with LNG_E_CODE. The defaults hold the
// largest real answer: 65,535 users (an answer's lists have 16-bit counts)
// with all their properties.
constexpr uint32_t LNG_DEFAULT_MAX_REPLY_ENTRIES = 65536;
constexpr uint64_t LNG_DEFAULT_MAX_REPLY_BYTES = uint64_t{1} << 30;
// Sets both limits (0: the default); for tests and tools.
void lng_SetReplyLimits(uint64_t maxBytes, uint32_t maxEntries);

// ---- value records ----
struct ExOID { // type 1
    uint32_t ulWord;
    char* pClass;
    char* pOName;
};
struct ExGconn { // type 6
    uint32_t ulWord1;
    uint32_t ulWord2;
    int32_t lInfo;
    uint16_t usMode;
    char* pGName;
    char* AuName;
};
struct ExACL { // type 10
    uint32_t ulWord;
    uint32_t ulAccess;
    char* pClass;
    char* pName;
};
struct ExPACL { // type 11
    uint32_t ulWord1;
    uint32_t ulWord2;
    uint32_t ulAccess;
    char* pClass;
    char* pName;
    char* pProgram;
};
struct DayTime { // type 15
    uint8_t days;
    uint8_t startHour;
    uint8_t startMin;
    uint8_t endHour;
    uint8_t endMin;
};
struct Trpinfo { // type 16
    uint32_t ulWord1;
    int32_t iWord1;
    int32_t iWord2;
    uint32_t mode;
    uint32_t offset;
    uint32_t dev;
    uint32_t ino;
    uint32_t ulWord2;
    uint32_t ulWord3;
    uint32_t ulWord4;
};
struct INETACL { // type 17
    char service[LNG_TEXT_LEN + 1];
    char reserved[12];
    uint32_t ulAccess;
};
struct Vesk_pwhist { // type 20
    int32_t count;
    char entries[LNG_PWHIST_MAX][LNG_NAME_LEN + 1];
};
struct tagVeskPasswdRules { // type 23
    int16_t minLen, maxRep, minLower, minUpper, minDigits, minOther, minAlpha, minAlnum;
    int16_t nameCheck, oldCheck, maxSubstr, maxSubstrRep, maxLife, graceLogins, unused;
    int16_t wrongGuesses, history, minLife;
};
struct MskMtch { // type 26
    uint32_t mask;
    uint32_t match;
};
struct INSRACL { // type 27
    int16_t lowPort;
    int16_t highPort;
    uint32_t ulAccess;
};
struct ExLOGINFO { // type 34
    uint32_t ulWord1;
    char text1[LNG_NAME_LEN + 1];
    int32_t iWord;
    char reserved[384];
    int32_t lWord1;
    uint32_t ulWord2;
    char text2[LNG_NAME_LEN + 1];
    char text3[LNG_NAME_LEN + 1];
    int32_t lWord2;
    int32_t lWord3;
    int32_t lWord4;
    uint16_t usWord;
    char* str1;
    char* str2;
};

// ---- buffer operations ----
int lng_xdrmem_create(XDR* xdrs, char* buf, u_int len, enum xdr_op op, int* marker);
int lng_CPTPack(char* buf, int* len, CLI_PARSE_TREE* tree);
int lng_CPTUnpack(char* buf, int len, CLI_PARSE_TREE* tree);
int lng_CPTFree(char* buf, int len, CLI_PARSE_TREE* tree);
int lng_StatUnpack(int* position, char** buf, int* len, CMD_STAT* st, int* status, Q_INFO* qi);
int lng_StatFree(int* position, char** buf, int* len, CMD_STAT* st, int* status, Q_INFO* qi);
// Agent side: allocates *buf (malloc); the caller frees it.
int lng_StatPack(int* position, char** buf, int* len, CMD_STAT* st, int* status, Q_INFO* qi);

// ---- record routines ----
bool_t xdr_SafeStr(XDR* xdrs, char** sp);
bool_t xdr_CLI_PROP(XDR* xdrs, CLI_PROP* p);
bool_t xdr_CLI_CMD(XDR* xdrs, CLI_CMD* c);
bool_t xdr_status(XDR* xdrs, int* status);
bool_t xdr_LANG_ERR(XDR* xdrs, LANG_ERR* e);
bool_t xdr_pLANG_ERR(XDR* xdrs, LANG_ERR** pe);
bool_t xdr_CMD_STAT(XDR* xdrs, CMD_STAT* st);
bool_t xdr_Q_INFO(XDR* xdrs, int* position, Q_INFO* qi);
bool_t xdr_Q_ENT(XDR* xdrs, Q_ENT* e);
bool_t xdr_VESKDB_ENTDAT(XDR* xdrs, tagENTDAT* d);
bool_t xdr_Char(XDR* xdrs, char* v);
bool_t xdr_Short(XDR* xdrs, int16_t* v);
bool_t xdr_UShort(XDR* xdrs, uint16_t* v);
bool_t xdr_Int(XDR* xdrs, int32_t* v);
bool_t xdr_UInt(XDR* xdrs, uint32_t* v);
bool_t xdr_ExOID(XDR* xdrs, ExOID* v);
bool_t xdr_ExGconn(XDR* xdrs, ExGconn* v);
bool_t xdr_ExACL(XDR* xdrs, ExACL* v);
bool_t xdr_ExPACL(XDR* xdrs, ExPACL* v);
bool_t xdr_DayTime(XDR* xdrs, DayTime* v);
bool_t xdr_trpinfo(XDR* xdrs, Trpinfo* v);
bool_t xdr_Trpinfo(XDR* xdrs, Trpinfo* v);
bool_t xdr_INETACL(XDR* xdrs, INETACL* v);
bool_t xdr_vesk_pwhist(XDR* xdrs, Vesk_pwhist* v);
bool_t xdr_Vesk_pwhist(XDR* xdrs, Vesk_pwhist* v);
bool_t xdr_PWRules(XDR* xdrs, tagVeskPasswdRules* v);
bool_t xdr_MskMtch(XDR* xdrs, MskMtch* v);
bool_t xdr_INSRACL(XDR* xdrs, INSRACL* v);
bool_t xdr_ExLOGINFO(XDR* xdrs, ExLOGINFO* v);
bool_t xdr_mode_t(XDR* xdrs, uint32_t* v);
bool_t xdr_off_t(XDR* xdrs, uint32_t* v);
bool_t xdr_dev_t(XDR* xdrs, uint32_t* v);
bool_t xdr_ino_t(XDR* xdrs, uint32_t* v);

// The coding routine of one value, called with the value record (for value
// type 0 the address of the text pointer).
typedef bool_t (*LNG_VALUE_PROC)(XDR* xdrs, void* value);

// The value routine for a value type and element size, with the size of one
// value record in memory; false when the type has no row.
bool lng_FindValueType(uint8_t type, uint16_t elemSize, LNG_VALUE_PROC* proc, size_t* recSize);

// Writer-side estimates.
int EstmtSizeOfProps(const Q_ENT* e);
int EstmtObjPackSize(const Q_ENT* e);
int EstmtStatBuffSize(int position, const Q_INFO* qi);

const char* lng_SetModule(const char* name);
const char* lng_GetModule();
const char* lng_SetWhoami(const char* name);
const char* lng_GetWhoami();
