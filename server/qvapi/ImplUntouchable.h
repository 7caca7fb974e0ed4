// The user and group ids that the server never moves a native account onto
// or off. The changeable ids are [min, max) for uids and for gids, read from
// the product's ini file ([passwd] UntouchableUid, UntouchableGid: "min" or
// "min,max", decimal) at every login and kept for the process; before the
// first login both ranges are [100, 0xFFFFFFFF).
//
//   GetSettingsFromVantorelQLM();            // at login
//   if (UidUntouchable(newUid)) ...           // E_UNTOUCHABLEUID
//   if (GidUntouchable(storedGid)) ...        // E_UNTOUCHABLEGID
#pragma once

extern unsigned int gUidMin, gUidMax, gGidMin, gGidMax;

// The value an id field holds when it is not set: no id at all.
constexpr unsigned int kNoId = 0xFFFFFFFFu;

// Reads both keys and sets the four range values; 0 in every case. An empty
// value, or one with an item that holds no number, keeps that key's default
// range [100, 0xFFFFFFFF) and is logged; a number above 32 bits becomes
// 0xFFFFFFFF.
int GetSettingsFromVantorelQLM();

// 1 when id < min or id >= max (unsigned), else 0; traced on channel 23.
int Untouchable(unsigned int id, unsigned int min, unsigned int max);

// The tests of the user and group executors, against the current ranges:
// kNoId means "no id" and is never untouchable.
int UidUntouchable(unsigned int uid);
int GidUntouchable(unsigned int gid);
