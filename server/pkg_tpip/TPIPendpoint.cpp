/*
 * Keeps three tables of method prototypes and frees the method objects the endpoint holds.
 * Registration stores a clone in the first free slot, and a lookup by ID hands out a further
 * clone, so the stored prototype is never the object a session works with. Registration has to
 * come before the exchange starts, because it is refused once tpeExchangeStarted is 1.
 */
#include "TPIPendpoint.h"

TPIPbEndpoint::TPIPbEndpoint() : tpeCoreService("[zol]fns_core", 1, 1) {
    // ID 1 is what TPIPservice::tpsOOB tests to pass a finished message to tpeCoreSwitch instead
    // of to a handler.
    tpeCoreService.tpsServiceID = 1;
    tpeCoreService.tpsEnabledVersion = 1;
    tpeCoreService.tpsEndpointP = this;
}

TPIPbEndpoint::~TPIPbEndpoint() {
    // Unset pointers and empty table slots need no test, since deleting null does nothing.
    delete tpeActiveEncryptP;
    delete tpeActiveChaseP;
    delete tpePendingEncryptP;
    delete tpePendingChaseP;
    tpeDropNegotiated();
    for (int i = 0; i < kTableUsed; ++i) {
        delete tpeExchangeTable[i];
        delete tpeEncryptTable[i];
        delete tpeChaseTable[i];
    }
}

void TPIPbEndpoint::tpeDropNegotiated() {
    delete tpeExchangeP;
    delete tpeEncryptP;
    delete tpeChaseP;
    // Cleared so that a later call, such as the one in the destructor, does not delete the same
    // objects twice.
    tpeExchangeP = nullptr;
    tpeEncryptP = nullptr;
    tpeChaseP = nullptr;
}

namespace {
// Registration is the same for the three families; only the table, the ID
// and the clone operation differ.
template <typename M, typename IdOf, typename CloneOf>
int registerMethod(TPIPbEndpoint* ep, M** table, M* proto, IdOf idOf, CloneOf cloneOf) {
    if (ep->tpeExchangeStarted == 1) {
        ep->tpErrCode = TPIPerrCode::ORDER;
        return 0;
    }
    if (proto == nullptr) {
        ep->tpErrCode = TPIPerrCode::PARAM;
        return 0;
    }
    // Slots fill from the front without gaps, so the first null slot ends the search. With IDs 3
    // and 5 stored, adding 5 stops at slot 1 as a duplicate, while adding 7 lands in slot 2.
    for (int i = 0; i < TPIPbEndpoint::kTableUsed; ++i) {
        if (table[i] == nullptr) {
            // The table owns the clone and the destructor deletes it; proto stays with the caller.
            table[i] = cloneOf(proto);
            return 1;
        }
        if (idOf(table[i]) == idOf(proto)) {
            ep->tpErrCode = TPIPerrCode::DUPLICATE;
            return 0;
        }
    }
    ep->tpErrCode = TPIPerrCode::LIMIT;
    return 0;
}

// The table keeps no record of the clone returned here, so the caller has to delete it. An unknown
// ID gives null and sets no error code.
template <typename M, typename IdOf, typename CloneOf>
M* findMethod(M** table, unsigned short id, IdOf idOf, CloneOf cloneOf) {
    for (int i = 0; i < TPIPbEndpoint::kTableUsed && table[i] != nullptr; ++i) {
        if (idOf(table[i]) == id)
            return cloneOf(table[i]);
    }
    return nullptr;
}
} // namespace

int TPIPbEndpoint::tpeExchangeMethod(TPIPbExchangeMethod* proto) {
    return registerMethod(
        this, tpeExchangeTable, proto, [](TPIPbExchangeMethod* m) { return m->tpxmID; },
        [](TPIPbExchangeMethod* m) { return m->tpxmClone(); });
}

int TPIPbEndpoint::tpeEncryptMethod(TPIPbEncryptMethod* proto) {
    return registerMethod(
        this, tpeEncryptTable, proto, [](TPIPbEncryptMethod* m) { return m->tpemID; },
        [](TPIPbEncryptMethod* m) { return m->tpemClone(); });
}

int TPIPbEndpoint::tpeChaseMethod(TPIPbChaseMethod* proto) {
    return registerMethod(
        this, tpeChaseTable, proto, [](TPIPbChaseMethod* m) { return m->tpcmID; },
        [](TPIPbChaseMethod* m) { return m->tpcmClone(); });
}

TPIPbExchangeMethod* TPIPbEndpoint::tpeNewFindXMethod(unsigned short id) {
    return findMethod(
        tpeExchangeTable, id, [](TPIPbExchangeMethod* m) { return m->tpxmID; },
        [](TPIPbExchangeMethod* m) { return m->tpxmClone(); });
}

TPIPbEncryptMethod* TPIPbEndpoint::tpeNewFindEMethod(unsigned short id) {
    return findMethod(
        tpeEncryptTable, id, [](TPIPbEncryptMethod* m) { return m->tpemID; },
        [](TPIPbEncryptMethod* m) { return m->tpemClone(); });
}

TPIPbChaseMethod* TPIPbEndpoint::tpeNewFindCMethod(unsigned short id) {
    return findMethod(
        tpeChaseTable, id, [](TPIPbChaseMethod* m) { return m->tpcmID; },
        [](TPIPbChaseMethod* m) { return m->tpcmClone(); });
}
