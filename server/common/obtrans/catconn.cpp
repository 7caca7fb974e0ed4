#include "catconn.h"

UgTag UgTagAfterDbRead(UgTag tag)
{
    return tag == UgUnixOnly ? UgBoth : UgQVOnly;
}

UgTag UgTagAfterNativeRead(UgTag tag)
{
    return tag == UgQVOnly ? UgBoth : UgUnixOnly;
}

void CatIO(PTransportStream& s, UgTag& tag)
{
    uint8_t v = static_cast<uint8_t>(tag);
    CatIO(s, v);
    tag = static_cast<UgTag>(v);
}

void PConnectionProps::Serialize(PTransportStream& s)
{
    CatIO(s, m_name);
    CatIO(s, m_auName);
    CatIO(s, m_info);
    CatIO(s, m_mode);
    CatIO(s, m_tag);
}
