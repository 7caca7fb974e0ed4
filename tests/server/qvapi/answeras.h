// The answer as its own class when it is exactly that class, else null
// (class identity by the class's type information, without RTTI).
#pragma once

#include "PTransport.h"

template <class T> T* AnswerAs(PIdentifiedObject* o) {
    return o && o->GetFakeTypeInfo() == &T::fakeTypeInfo ? static_cast<T*>(o) : nullptr;
}
