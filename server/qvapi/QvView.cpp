/*
 * Reads single values out of a decoded property and turns down those whose layout differs from
 * what the caller asks for. Text, Unsigned and RecordAt first check the value type, the last two
 * also the size reported by lng_FindValueType, and then fetch through ValueAt, which checks index
 * and pointer. A refusal is traced by Ignored and returned as null or false.
 */
#include "QvView.h"

#include <cstring>

#include "PKGLOGdebug.h"

bool QvProp::Is(const char* name) const {
    return p_.pName && name && std::strcmp(p_.pName, name) == 0;
}

void QvProp::Ignored(const char* why) const {
    PLD_TRACE(DBGCH_FILL, "\t\tproperty " << PldValue(Name()) << " ignored: " << why);
}

const void* QvProp::ValueAt(uint32_t i) const {
    if (i >= Count()) {
        Ignored("no such value");
        return nullptr;
    }
    const void* v = p_.pPVList[i];
    if (!v)
        Ignored("empty value");
    return v;
}

const char* QvProp::Text(uint32_t i) const {
    if (p_.cPType != LNG_T_TEXT) {
        Ignored("not a text");
        return nullptr;
    }
    return static_cast<const char*>(ValueAt(i));
}

// Writes *out only on success, so a default set by the caller survives a refusal.
bool QvProp::Unsigned(int width, uint32_t* out, uint32_t i) const {
    LNG_VALUE_PROC proc = nullptr;
    size_t rec = 0;
    // Texts and records are no numbers, whatever their element size says.
    bool number = p_.cPType == 2 || p_.cPType == 3 || p_.cPType == 4 || p_.cPType == 5 || p_.cPType == 9 ||
                  p_.cPType == 14 || p_.cPType == 21 || p_.cPType == 22 || p_.cPType == 24 ||
                  p_.cPType == 30 || p_.cPType == 32;
    if (!number || !lng_FindValueType(p_.cPType, p_.usElemSize, &proc, &rec)) {
        Ignored("not a number");
        return false;
    }
    // A 2-byte number asked for with width 4 stops here, before the wider read could run past its
    // value.
    if (static_cast<int>(rec) != width) {
        Ignored("number of another width");
        return false;
    }
    const void* v = ValueAt(i);
    if (!v)
        return false;
    switch (width) {
    case 1:
        *out = *static_cast<const uint8_t*>(v);
        break;
    case 2:
        *out = *static_cast<const uint16_t*>(v);
        break;
    default:
        *out = *static_cast<const uint32_t*>(v);
        break;
    }
    return true;
}

const void* QvProp::RecordAt(uint8_t type, uint32_t i, unsigned long recSize) const {
    LNG_VALUE_PROC proc = nullptr;
    size_t rec = 0;
    // The size comparison backs the cast in Record<R>, where recSize is sizeof(R).
    if (p_.cPType != type || !lng_FindValueType(p_.cPType, p_.usElemSize, &proc, &rec) || rec != recSize) {
        Ignored("not a record of the expected type");
        return nullptr;
    }
    return ValueAt(i);
}

const tagENTDAT* QvEntry::Find(const char* name) const {
    const tagENTDAT* found = nullptr;
    // Runs on after a match: for the names A, B, A, looking up A gives index 2.
    for (uint32_t i = 0; i < Count(); ++i)
        if (QvProp(e_.pProps[i]).Is(name))
            found = &e_.pProps[i];
    return found;
}
