// Adding a security category to one object, and removing it: one change
// command with one CATEGORY property.
#include "DovTree.h"
#include "ImplResourceCmds.h"
#include "PKGLOGdebug.h"
#include "catsettings.h"

namespace {

enum { TOK_CATEGORY_ADD = 106, TOK_CATEGORY_REMOVE = 107 };

PAnswer *Refuse(const char *trace) {
  PLD_TRACE(DBGCH_EXEC, trace);
  return new PAnswer(0, E_INTERNAL, nullptr);
}

PAnswer *ChangeCategory(const PCmdCategoryBase &c, int token, const char *propTrace) {
  if (c.m_className == PSTRING_NOTSET || c.m_objectName == PSTRING_NOTSET || c.m_category == PSTRING_NOTSET ||
      !ClassNameFits(c.m_className))
    return Refuse("Invalid initial condition - returning E_INTERNAL!");
  PString verb;
  if (c.m_className == "USER")
    verb = "chusr ";
  else
    verb.PrintF("chres %s", c.m_className.c_str());
  DovTree tree(0, 4, verb, c.m_className, 1, 50);
  if (!tree.AddObj(c.m_objectName)) return Refuse("AddObj failed - returning E_INTERNAL!");
  if (!tree.AddProp(token, c.m_category)) return Refuse(propTrace);
  PAnswer *a = tree.Transact();
  return a ? a : new PAnswer(0, 0, nullptr);
}

PAnswer *Outcome(PAnswer *a) {
  PLD_TRACE(DBGCH_EXEC, (a->m_ok ? "SUCCESS" : "FAILURE"));
  return a;
}

}  // namespace

PAnswer *PCmdAddCategory::Execute() {
  PLD_TRACE(DBGCH_EXEC, "PCmdAddCategory::Execute() -- ");
  return Outcome(ChangeCategory(*this, TOK_CATEGORY_ADD, "AddProp(category) failed - returning E_INTERNAL!"));
}

PAnswer *PCmdDeleteCategory::Execute() {
  PLD_TRACE(DBGCH_EXEC, "PCmdDeleteCategory::Execute() -- ");
  return Outcome(ChangeCategory(*this, TOK_CATEGORY_REMOVE, "AddProp(category-) failed - returning E_INTERNAL!"));
}
