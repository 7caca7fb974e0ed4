/*
 * Registers the two generic list answers, which transfer the PAnswer part first and then their
 * list.
 */
#include "catlists.h"

P_IMPLEMENT_IDENTIFIED(PAnswerClassList, PAnswer)
P_IMPLEMENT_IDENTIFIED(PAnswerStringList, PAnswer)

void PAnswerClassList::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_classes);
}

void PAnswerStringList::Serialize(PTransportStream& s) {
    PAnswer::Serialize(s);
    s.Xfer(m_strings);
}
