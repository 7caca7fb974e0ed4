// Users on both sides: the product's database (class "USER") and the host's
// native accounts, both reached through the agent.
//
// Reading (PTxUser::Fill): the database half from the caller's query result,
// then the native half by a native "su" of its own. Only the agent's
// "nothing found" (10047) makes a side absent; any other native failure is
// the reader's answer.
//
// Changing (PTxUser::DoChange, on the client's new copy): re-read the stored
// user, refuse untouchable uids and a user changed since the client read it,
// change the database ("chusr", or "newusr" when the user is new there),
// then the native account; when the native step fails, undo the database
// step that ran ("rmusr" after a "newusr", a "chusr" back to the stored
// values after a "chusr").
//
//   PTxUser *n = ...;                 // the client's new copy
//   PAnswer *a = n->DoChange(old);    // old copy, or null to create
//   // a: PAnswerResource with the user as now stored, or the error answer
//
// The user list (PCmdListUsers::Execute) reads each side with one command,
// sorts each side once and merges them in one pass.
#pragma once

#include "DovTree.h"
#include "PCommand.h"
#include "catuser.h"
#include "lngxdr.h"

// One native account as the agent reports it.
struct userInfo {
    int id = -1; // set only when the entry holds "id"
    PString shell;
    PString gecos;
    PString home;
    PString pgrp;
};

// Reads the stored user (a "USER" resource read; loginFlag as the request's
// m_loginFlag); never null: the read's answer.
PAnswer* ReadUser(const PString& name, int loginFlag);
// The stored user inside a read answer, or null.
PTxUser* UserOf(PAnswer* a);

// Copies the native properties of one query entry ("gecos", "home", "id",
// "pgrp", "shell"; the first value of each) into info; returns info.
userInfo* GetUnixUserInfo(userInfo* info, const Q_ENT* entry);

// The native properties of a change of user against old (null: creation);
// 1, or 0 at the first property that cannot be added. A new password travels
// only as its crypt text; an empty one is never sent.
int UnixBuildProps(PTxUser* user, PTxUser* old, DovTree* pTree);

// Adds a date (seconds since 1970, -1 = not set) as "mm/dd/yy[@hh:mm]" in
// local time with setToken, or clearToken without a value when not set. 0 for
// a year the two-digit form cannot tell apart (2070 and later) or a failed
// addition.
int BuildPropsUserTime(const unsigned long t, int setToken, int clearToken, DovTree* pTree);

// The database step ("chusr" against old, "newusr" without) and the native
// step of a change; null on success, else the error answer.
PAnswer* DoChangeVantor(PTxUser* user, PTxUser* old);
PAnswer* DoChangeUnix(PTxUser* user, PTxUser* old);
// Removes the user from the database ("rmusr"); null or the agent's answer.
PAnswer* DelVantorUser(const char* name);

// Writes answer (may be null) to the debug log: the numbers on channel 21,
// the parameter and logging lists on channel 22.
void DumpAnswer(PAnswer* answer, const char* title);

// The two sides of the user list, each sorted by name and ended by a null
// pointer; null on success (*out set), else the agent's answer.
PAnswer* GetUnixUsers(PUserInfo*** out);
PAnswer* GetQVUsers(PUserInfo*** out);
// Merges the two sorted arrays into a new answer that takes over their
// entries (a database entry of a name the native side has is released).
PAnswerUserList* MergeUserLists(PUserInfo** unix, PUserInfo** qv);
// strcmp of the names of two PUserInfo* pointed to.
int UserInfoCompare(const void* a, const void* b);
