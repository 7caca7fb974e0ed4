// The two generic list answers: the class list and the string list.
#ifndef VESK_CATLISTS_H
#define VESK_CATLISTS_H

#include "catrecords.h"

class PAnswerClassList : public PAnswer {
    P_DECLARE_TYPE(PAnswerClassList)
public:
    PTypedObjectList<PClassInfo> m_classes;

    PAnswerClassList() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

class PAnswerStringList : public PAnswer {
    P_DECLARE_TYPE(PAnswerStringList)
public:
    PStringList m_strings;

    PAnswerStringList() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

#endif
