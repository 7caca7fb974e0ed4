// File records with their native side, programs and secured files.
//
// A file record is read from the product's database and from the host's
// native file (owner, group, permission bits, status); a change goes to the
// database first and then, for the owner, group and mode only, natively,
// with the database step undone when the native one fails. Creating a file
// record touches the database only. Programs and secured files add the
// trust flag to their blocks.
//
// A mode of -1, an empty owner and an empty group are "not set": they are
// never sent to the native side, so a client that leaves them out changes
// nothing there.
#include "ImplFile.h"

#include <cstdio>
#include <memory>

#include "ImplCommon.h"
#include "ImplGroup.h"
#include "ImplResourceCmds.h"
#include "ImplUser.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "catfile.h"

namespace {

// The two trust tokens go into the blocks built by BuildProps of programs and secured files. The
// other five are used by UnixBuildFileProps alone, for commands to the native side.
enum {
    TOK_UNTRUST_CLEAR = 151,
    TOK_UNTRUST_SET = 152,
    TOK_OWNER = 155,
    TOK_PGRP = 166,
    TOK_USER_MODE = 172,
    TOK_GROUP_MODE = 173,
    TOK_OTHER_MODE = 174,
};

// The agent's answers that mean the file has no native side.
const int kNoNativeFile[] = {10031, 10047};

PAnswer* AppError(int code) {
    return new PAnswer(0, code, nullptr);
}

// Tells an absent native file, which a read accepts, from a real failure. The answer stays the
// caller's to delete, and it must not be null.
bool IsNoNativeFile(const PAnswer* a) {
    for (int code : kNoNativeFile)
        if (a->m_QVerrNum == code)
            return true;
    return false;
}

void TraceProp(const QvProp& p, uint32_t v) {
    const char* t = p.Type() == LNG_T_TEXT ? p.Text() : nullptr;
    if (t)
        PLD_TRACE(DBGCH_FILL, "\t" << PldValue(p.Name()) << ": " << PldValue(t));
    else
        PLD_TRACE(DBGCH_FILL, "\t" << PldValue(p.Name()) << ": " << v);
}

PAnswer* ReadFile(const char* name) {
    PCmdGetResource read;
    read.m_className = "FILE";
    read.m_objectName = name;
    return read.Execute();
}

} // namespace

// Position and repetition do not matter because the bits are or-ed: "r-x" and "xr" both give 5.
// The result stays within 0..7, so a caller can shift it into any of the three classes.
int StrToModeBits(const char* text) {
    if (!text)
        return 0;
    int bits = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == 'r')
            bits |= 4;
        if (*c == 'w')
            bits |= 2;
        if (*c == 'x')
            bits |= 1;
    }
    return bits;
}

void GetPermString(int bits, int special, int otherClass, PString& out) {
    out = "";
    const bool r = (bits & 4) != 0, w = (bits & 2) != 0, x = (bits & 1) != 0;
    if (special)
        out = "s";
    // The special bit alone is enough to return here, with just "s". Only a class with nothing set
    // reaches the last line, so the text is never empty.
    if (special || r || w || x) {
        if (r)
            out += "r";
        if (w)
            out += "w";
        if (x)
            out += "x";
        return;
    }
    out = otherClass ? "-rwx" : "-rwxs";
}

// On a return of 0 the tree may already hold some properties and added may be 1, so the caller
// must drop the tree instead of sending it.
int UnixBuildFileProps(const PTxFile* nw, const PTxFile* old, DovTree* pTree, int& added) {
    added = 0;
    const bool modeChanged = nw->m_mode != -1 && (!old || nw->m_mode != old->m_mode);
    // One changed bit sends all three classes. Mode 0x9E8 gives "srwx" for the user (7 with
    // 0x800), "rx" for the group (5) and "-rwx" for others (0).
    if (modeChanged) {
        const int mode = nw->m_mode;
        PString text;
        GetPermString((mode >> 6) & 7, mode & 0x800, 0, text);
        if (!pTree->AddProp(TOK_USER_MODE, text.c_str()))
            return 0;
        GetPermString((mode >> 3) & 7, mode & 0x400, 0, text);
        if (!pTree->AddProp(TOK_GROUP_MODE, text.c_str()))
            return 0;
        GetPermString(mode & 7, 0, 1, text);
        if (!pTree->AddProp(TOK_OTHER_MODE, text.c_str()))
            return 0;
        added = 1;
    }
    // Emptying an owner that was set sends nothing, since empty means "not set"; the same holds
    // for the group below.
    if (!nw->m_owner.IsEmpty() && (!old || nw->m_owner != old->m_owner)) {
        if (!pTree->AddProp(TOK_OWNER, nw->m_owner.c_str()))
            return 0;
        added = 1;
    }
    if (!nw->m_group.IsEmpty() && (!old || nw->m_group != old->m_group)) {
        if (!pTree->AddProp(TOK_PGRP, nw->m_group.c_str()))
            return 0;
        added = 1;
    }
    return 1;
}

// ---- reading ----

namespace {

// The native side of a file record: null when it was read or the file has
// none (the agent's 10031 or 10047), else the agent's error answer.
PAnswer* FillUnixFile(PTxFile& f, const char* name) {
    DovTree tree(0, 1, "sr", "FILE", 1, 50);
    // Directs the command to the native side; the database commands in this file leave the target
    // alone.
    tree.m_cmd.target = 2;
    tree.AddObj(name);
    if (PAnswer* a = tree.Transact()) {
        if (!IsNoNativeFile(a)) {
            PLD_TRACE(DBGCH_EXEC, "FAILURE");
            return a;
        }
        PLD_TRACE(DBGCH_EXEC, "no native file");
        // The answer is not handed on, so it is freed here. The record keeps the mode, owner and
        // group it had, and the read counts as successful.
        delete a;
        return nullptr;
    }
    // An answer without an entry carries no native data.
    if (tree.m_qinfo.size == 0 || !tree.m_qinfo.pEnt)
        return nullptr;
    // Collected locally because the bits come from up to five properties in any order. "rwx" for
    // the user gives 0x1C0, "r-x" for the group 0x28 and a set suid 0x800, together 0x9E8.
    int mode = 0;
    QvEntry e(tree.m_qinfo.pEnt[0]);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        uint32_t v = 0;
        if (p.Is("usraccs")) {
            mode |= StrToModeBits(p.Text()) << 6;
        } else if (p.Is("grpaccs")) {
            mode |= StrToModeBits(p.Text()) << 3;
        } else if (p.Is("othaccs")) {
            mode |= StrToModeBits(p.Text());
        } else if (p.Is("suid")) {
            if (p.Unsigned(1, &v) && v)
                mode |= 0x800;
        } else if (p.Is("sgid")) {
            if (p.Unsigned(1, &v) && v)
                mode |= 0x400;
        } else if (p.Is("uid")) {
            if (const char* t = p.Text())
                f.m_owner = t;
        } else if (p.Is("gid")) {
            if (const char* t = p.Text())
                f.m_group = t;
        } else if (p.Is("size")) {
            if (p.Unsigned(4, &v))
                f.m_size = static_cast<int32_t>(v);
        } else if (p.Is("dev")) {
            if (p.Unsigned(4, &v))
                f.m_dev = static_cast<int32_t>(v);
        } else if (p.Is("ino")) {
            if (p.Unsigned(4, &v))
                f.m_ino = static_cast<int32_t>(v);
        } else if (p.Is("isdir")) {
            if (p.Unsigned(1, &v))
                f.m_isDir = static_cast<int8_t>(v);
        } else if (p.Is("linkname")) {
            if (const char* t = p.Text())
                f.m_linkName = t;
        } else if (p.Is("atime")) {
            if (p.Unsigned(4, &v))
                f.m_atime = v;
        } else if (p.Is("ctime")) {
            if (p.Unsigned(4, &v))
                f.m_ctime = v;
        } else if (p.Is("mtime")) {
            if (p.Unsigned(4, &v))
                f.m_mtime = v;
        } else {
            // Skips the trace below, so only properties that are recognised get logged.
            continue;
        }
        TraceProp(p, v);
    }
    // Stored even when the entry had no permission properties, which gives 0 and not the "not set"
    // -1. The highest possible value is 0xDFF, so the narrowing loses nothing.
    f.m_mode = static_cast<int16_t>(mode);
    return nullptr;
}

} // namespace

PAnswer* PTxFile::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    PLD_TRACE(DBGCH_EXEC, "\n\tPTxFile::Fill() -- " << PldValue(objectName.c_str()));
    if (!notInDb) {
        if (PAnswer* a = PTxResource::Fill(pInfo, objectName, notInDb, loginFlag))
            return a;
    }
    return FillUnixFile(*this, objectName);
}

// Covers the database side only. Owner, group and mode travel in a separate command built by
// UnixBuildFileProps.
int PTxFile::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    return PTxResource::BuildProps(pOld, pTree);
}

// ---- changing ----

PAnswer* DoChangeVantorFile(PTxFile* f, PTxFile* old) {
    // The old copy decides between change and creation. Unlike the native step, the command is
    // sent even when no property differs.
    DovTree tree(0, old ? 4 : 8, old ? "chfile" : "newfile", "FILE", 1, 50);
    if (!tree.AddObj(f->m_objectName) || !f->BuildProps(old, &tree))
        return AppError(E_INTERNAL);
    return tree.Transact();
}

PAnswer* DoChangeUnixFile(PTxFile* nw, PTxFile* old) {
    DovTree tree(0, 4, "chfile", "FILE", 1, 50);
    tree.m_cmd.target = 2;
    int added = 0;
    if (!tree.AddObj(nw->m_objectName) || !UnixBuildFileProps(nw, old, &tree, added))
        return AppError(E_INTERNAL);
    // Null therefore means either "accepted" or "nothing to do", and DoChange treats both as
    // success.
    if (!added)
        return nullptr;
    return tree.Transact();
}

PAnswer* PTxFile::DoChange(PTxObject* pOld) {
    PLD_TRACE(DBGCH_EXEC, "\n\tPTxFile::DoChange() -- " << PldValue(m_objectName.c_str()));
    // Comes before the cast and before anything is sent, so a refused copy leaves both sides
    // untouched.
    if (PAnswer* bad = CheckChangeCopies(this, pOld))
        return bad;
    PTxFile* old = static_cast<PTxFile*>(pOld);
    std::unique_ptr<PAnswer> storedAnswer;
    PTxFile* stored = nullptr;
    if (old) {
        PAnswer* r = ReadFile(m_objectName);
        if (!r->m_ok)
            return r;
        // Owns the answer that stored is taken from, so it has to live until the undo below can no
        // longer be needed.
        storedAnswer.reset(r);
        PTxObject* o = ReadObject(r);
        if (!o || o->GetFakeTypeInfo() != &PTxFile::fakeTypeInfo)
            return AppError(E_INTERNAL);
        stored = static_cast<PTxFile*>(o);
        // The client's old copy must match a fresh read; otherwise its change would be computed
        // against values that someone else has since replaced.
        if (!IsEqual(old, stored)) {
            PLD_TRACE(DBGCH_EXEC, "PTxFile::DoChange() - failed - database changed");
            return AppError(E_DBCHANGED);
        }
    }
    if (PAnswer* a = DoChangeVantorFile(this, old)) {
        DumpAnswer(a, "PAnswer from DoChangeVantorFile():");
        return a;
    }
    if (old) {
        if (PAnswer* a = DoChangeUnixFile(this, old)) {
            DumpAnswer(a, "PAnswer from DoChangeUnixFile():");
            // The arguments are swapped: the stored record is the new state and this one the old.
            // A property changed from A to B now differs as B to A, so A is sent back. The native
            // error is returned whether or not the undo works.
            if (PAnswer* undo = DoChangeVantorFile(stored, this)) {
                PLD_TRACE(DBGCH_EXEC, "PTxFile::DoChange() - the database undo failed");
                DumpAnswer(undo, "PAnswer from Vantor undo:");
                ReportFailedUndo(a, undo, false);
                delete undo;
            }
            return a;
        }
    }
    // From here stored must not be used. The result is a new read, so the client gets the record
    // as it now stands, or that read's error although the change went in.
    storedAnswer.reset();
    return ReadFile(m_objectName);
}

// ---- the trust flag of programs and secured files ----

namespace {

// Without an old copy, -1 means "not set" and adds nothing; with one, only a difference counts.
// Going from 1 to 0 adds token 151. The token itself carries the state, so the property has no
// value.
int BuildUntrust(int8_t nw, const int8_t* old, DovTree* pTree) {
    const bool changed = old ? nw != *old : nw != -1;
    if (!changed)
        return 1;
    return pTree->AddProp(nw != 0 ? TOK_UNTRUST_SET : TOK_UNTRUST_CLEAR, static_cast<const char*>(nullptr))
               ? 1
               : 0;
}

} // namespace

void GetUntrust(Q_INFO* pInfo, int8_t& flag) {
    if (!pInfo || pInfo->size == 0 || !pInfo->pEnt)
        return;
    QvEntry e(pInfo->pEnt[0]);
    for (uint32_t i = 0; i < e.Count(); ++i) {
        QvProp p = e.Prop(i);
        uint32_t v;
        // The order of the tests matters: v has no value until Unsigned succeeds. There is no
        // break, so the last acceptable UNTRUST property wins.
        if (p.Is("UNTRUST") && p.Unsigned(1, &v) && (v == 0 || v == 1))
            flag = static_cast<int8_t>(v);
    }
}

int PTxProgram::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    // Must precede the cast, which would otherwise read m_untrust from an object of another class.
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxProgram* old = static_cast<const PTxProgram*>(pOld);
    if (!BuildUntrust(m_untrust, old ? &old->m_untrust : nullptr, pTree))
        return 0;
    return PTxResource::BuildProps(pOld, pTree);
}

PAnswer* PTxProgram::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    if (PAnswer* a = PTxResource::Fill(pInfo, objectName, notInDb, loginFlag))
        return a;
    // Reached only after the base fill succeeded. Without an entry to read, the flag keeps its
    // earlier value.
    GetUntrust(pInfo, m_untrust);
    return nullptr;
}

int PTxSecFile::BuildProps(const PTxObject* pOld, DovTree* pTree) {
    if (!TxOldCopyFits(this, pOld))
        return 0;
    const PTxSecFile* old = static_cast<const PTxSecFile*>(pOld);
    if (!BuildUntrust(m_untrust, old ? &old->m_untrust : nullptr, pTree))
        return 0;
    // Secured files continue with the PTxBasic block, where programs use PTxResource; Fill below
    // makes the same choice.
    return PTxBasic::BuildProps(pOld, pTree);
}

PAnswer* PTxSecFile::Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) {
    if (PAnswer* a = PTxBasic::Fill(pInfo, objectName, notInDb, loginFlag))
        return a;
    GetUntrust(pInfo, m_untrust);
    return nullptr;
}
