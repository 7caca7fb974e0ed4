// The executors' one agent query and the two class tables.
//
// How a catalogue class finds its executor: every operation the catalogue
// declares for an executor (Execute of a command, Fill, BuildProps, DoChange
// and DoChangeUacc of a database object, Fill and BuildProps of a shared
// block) is a member function defined in one executor unit of this folder
// (ImplStart, ImplCommon, ImplResource, ...), all built into the object
// library vesk_executors (executors.cmake). The catalogue defines none of
// them, so a program that links the catalogue links vesk_executors too (and
// with it the agent gateway); an operation is never defined twice, and no
// placeholder is left behind when an executor lands.
#pragma once

#include "DovTree.h"
#include "PCommand.h"

enum { QV_SHOW = 1, QV_FIND = 0x20 };

extern const char *UnSupportedClasses[];
extern const char *ClassesWithDefaultObjects[];

// Sends a show (QV_SHOW, of objectName) or a find (QV_FIND, of every object
// of className, or of every class when it is empty) to the agent. The new
// command tree is stored in *ppTree before sending, in every case; the caller
// owns it and reads the query records from it. Null when the agent accepted
// the query, else the agent's error answer (the caller owns it).
PAnswer *GetFromQV(unsigned long kind, DovTree **ppTree, const char *className, const char *objectName);

// 1 when name equals an entry of the null-terminated table, else 0.
int SearchStringTable(const char *name, const char **table);
// 0 for the classes hidden from the client, else 1.
int ClassIsSupported(const char *className);
// 1 for the classes that have a "_default" object, else 0.
int ClassHasDefaultObj(const char *className);
