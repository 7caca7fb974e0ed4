#include "ImplCommon.h"

#include <cstring>

#include "PKGLOGdebug.h"

const char *UnSupportedClasses[] = {"UACC", "VESK", "UDP", "GAPPL", "APPL", "AUTHHOST", "GAUTHHOST",
                                    "PWPOLICY", "LOGININFO", nullptr};
const char *ClassesWithDefaultObjects[] = {"ADMIN", "APPL", "AUTHHOST", "CONNECT", "FILE", "GAPPL", "PROCESS",
                                           "PROGRAM", "SUDO", "SURROGATE", "TCP", "TERMINAL", nullptr};

PAnswer *GetFromQV(unsigned long kind, DovTree **ppTree, const char *className, const char *objectName) {
  PLD_TRACE(DBGCH_FILL, "GetFromQV ");
  const char *cls = className ? className : "";
  PString verb;
  if (kind == QV_SHOW) {
    if (std::strcmp(cls, "USER") == 0)
      verb = "su ";
    else if (std::strcmp(cls, "GROUP") == 0)
      verb = "sg ";
    else
      verb.PrintF("sr %s", cls);
  } else if (kind == QV_FIND) {
    verb.PrintF("f %s", cls);
  }
  DovTree *tree = new DovTree(0, static_cast<int>(kind), verb.c_str(), cls, 1, 50);
  *ppTree = tree;
  tree->AddObj(kind == QV_SHOW ? (objectName ? objectName : "") : "*");
  PAnswer *a = tree->Transact();
  if (a) {
    bool maybeNative = std::strcmp(cls, "USER") == 0 || std::strcmp(cls, "GROUP") == 0;
    PLD_TRACE(DBGCH_EXEC, "-- FAILURE" << (maybeNative ? "\n-- maybe UNIX-only" : ""));
    return a;
  }
  PLD_TRACE(DBGCH_FILL, "-- SUCCESS");
  return nullptr;
}

int SearchStringTable(const char *name, const char **table) {
  if (!name || !table) return 0;
  for (int i = 0; table[i]; ++i)
    if (std::strcmp(table[i], name) == 0) return 1;
  return 0;
}

int ClassIsSupported(const char *className) {
  if (SearchStringTable(className, UnSupportedClasses)) {
    PLD_TRACE(DBGCH_EXEC, "ClassIsSupported() found class: " << className);
    return 0;
  }
  return 1;
}

int ClassHasDefaultObj(const char *className) { return SearchStringTable(className, ClassesWithDefaultObjects); }
