// A checked view of the agent's query records, so that no executor walks
// tagENTDAT's untyped value lists by hand.
//
// The decoder (lngxdr.h) lays every value of a property out by the property's
// value type and the element size the agent declared for it on the wire; a
// value list holds pointers to those records. QvProp reads a value only after
// checking the value count, the value type and the declared width: a property
// that does not have the layout the caller asks for is ignored (the accessor
// returns null or false) and a line saying so goes to the fill channel (24).
//
//   QvEntry e(pInfo->pEnt[0]);
//   for (uint32_t i = 0; i < e.Count(); ++i) {
//     QvProp p = e.Prop(i);
//     if (p.Is("COMMENT")) { if (const char *t = p.Text()) m_comment = t; }
//     else if (p.Is("RAUDIT")) { uint32_t v; if (p.Unsigned(2, &v)) m_audit = v; }
//     else if (p.Is("OWNER")) { if (const ExOID *o = p.Record<ExOID>(LNG_T_OID)) ...; }
//   }
#pragma once

#include <cstdint>

#include "lngxdr.h"

// Value types of the records the executors read (the decoder's type numbers).
enum : uint8_t {
    LNG_T_TEXT = 0,
    LNG_T_OID = 1,
    LNG_T_GCONN = 6,
    LNG_T_ACL = 10,
    LNG_T_PACL = 11,
    LNG_T_DAYTIME = 15,
    LNG_T_INETACL = 17,
    LNG_T_PWHIST = 20,
    LNG_T_PWRULES = 23,
    LNG_T_MSKMTCH = 26,
    LNG_T_INSRACL = 27,
    LNG_T_LOGINFO = 34,
};

class QvProp {
public:
    explicit QvProp(const tagENTDAT& p) : p_(p) {}
    const char* Name() const { return p_.pName ? p_.pName : ""; }
    // Exact, case-sensitive comparison of the property name.
    bool Is(const char* name) const;
    // Number of values (0 when the list is missing).
    uint32_t Count() const { return p_.pPVList ? p_.nPVQty : 0; }
    uint8_t Type() const { return p_.cPType; }
    // Value i as text (type 0); null when absent or of another type.
    const char* Text(uint32_t i = 0) const;
    // Value i of a number property whose values are `width` bytes wide (1, 2
    // or 4), widened without sign; false when absent or of another width or
    // kind.
    bool Unsigned(int width, uint32_t* out, uint32_t i = 0) const;
    // Value i as the record of value type `type`; null when absent or of
    // another type.
    template <class R> const R* Record(uint8_t type, uint32_t i = 0) const {
        return static_cast<const R*>(RecordAt(type, i, sizeof(R)));
    }
    const tagENTDAT& Raw() const { return p_; }

private:
    const void* RecordAt(uint8_t type, uint32_t i, unsigned long recSize) const;
    const void* ValueAt(uint32_t i) const;
    void Ignored(const char* why) const;
    const tagENTDAT& p_;
};

class QvEntry {
public:
    explicit QvEntry(const Q_ENT& e) : e_(e) {}
    const char* ClassName() const { return e_.szClass; }
    const char* ObjectName() const { return e_.pOName; } // may be null
    uint32_t Count() const { return e_.pProps ? e_.nProps : 0; }
    QvProp Prop(uint32_t i) const { return QvProp(e_.pProps[i]); }
    // The last property of that name (the later occurrence wins), or null.
    const tagENTDAT* Find(const char* name) const;

private:
    const Q_ENT& e_;
};
