// Security labels (database class "SECLABEL"): the fill from the agent's
// entry and the properties of a change. The label's categories are read
// here but change only through the category commands, so a change sends the
// level and the basic block alone.
#include "ImplCommon.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catsettings.h"

namespace {

enum { TOKEN_SECLEVEL = 118 };

} // namespace

PAnswer* PTxSecLabel::Fill(Q_INFO* pInfo, PString, int, int) {
    PLD_TRACE(DBGCH_EXEC, "\n\t\tPTxSecLabel::Fill() -- ");
    if (PAnswer* a = m_basic.Fill(pInfo))
        return a;
    QvEntry e(pInfo->pEnt[0]);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        if (p.Is("CATEGORY")) {
            PLD_TRACE(DBGCH_FILL, "\n\t\tCATEGORY:");
            for (uint32_t k = 0; k < p.Count(); ++k) {
                const ExOID* o = p.Record<ExOID>(LNG_T_OID, k);
                if (o && o->pOName) {
                    PLD_TRACE(DBGCH_FILL, "\n\t\t\tpOID->pOName is <" << PldValue(o->pOName) << ">");
                    m_categories.AddTail(o->pOName);
                } else {
                    PLD_TRACE(DBGCH_FILL, "\n\t\t\tpOID->pOName is"
                                              << " <NULL>!!!!");
                }
            }
        } else if (p.Is("SECLEVEL")) {
            uint32_t v = 0;
            if (p.Unsigned(1, &v))
                m_secLevel = static_cast<int32_t>(v);
            PLD_TRACE(DBGCH_FILL, "\n\t\tSECLEVEL: is " << m_secLevel);
        }
    }
    PLD_TRACE(DBGCH_EXEC, "\n\tDONE");
    return nullptr;
}

int PTxSecLabel::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxSecLabel* old = static_cast<const PTxSecLabel*>(pOld);
    // A level of -1 that differs from the old one is sent as the text -1.
    bool levelTakesPart = old ? m_secLevel != old->m_secLevel : m_secLevel != -1;
    if (levelTakesPart && !pTree->AddProp(TOKEN_SECLEVEL, m_secLevel))
        return 0;
    return m_basic.BuildProps(old ? &old->m_basic : nullptr, pTree) ? 1 : 0;
}
