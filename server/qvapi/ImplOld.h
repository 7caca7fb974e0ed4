// The old copy a database object's BuildProps is handed, as the object's own
// class. The old copy comes from the client (a change's old object) or from
// the re-read of the stored object, and only the class name has been
// compared before: a transported object of another class is never read as
// this one.
#pragma once

#include "cattxobject.h"

// Null when there is no old copy. *wrong is set when there is one of another
// class; the caller then adds nothing and returns 0.
template <class T>
const T *OldCopyAs(const PTxObject *pOld, bool *wrong) {
  *wrong = false;
  if (!pOld) return nullptr;
  if (pOld->GetFakeTypeInfo() != &T::fakeTypeInfo) {
    *wrong = true;
    return nullptr;
  }
  return static_cast<const T *>(pOld);
}
