#include "catlists.h"

CAT_DEFINE(PAnswerClassList, PAnswer)
CAT_TRANSPORT(PAnswerClassList)
CAT_DEFINE(PAnswerStringList, PAnswer)
CAT_TRANSPORT(PAnswerStringList)

void PAnswerClassList::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIOList(s, m_classes);
}

void PAnswerStringList::Serialize(PTransportStream& s)
{
    PAnswer::Serialize(s);
    CatIO(s, m_strings);
}
