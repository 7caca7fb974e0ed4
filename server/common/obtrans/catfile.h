// Files, programs, secured files, processes and directory listings.
#ifndef VESK_CATFILE_H
#define VESK_CATFILE_H

#include "cattxobject.h"

// A protected file with its native owner, group, permission bits and status.
// The native status fields are 32 bits on the wire; the setters clamp wider
// host values instead of letting them wrap.
class PTxFile : public PTxResource {
    P_DECLARE_TYPE(PTxFile)
public:
    int16_t m_mode = -1; // permission bits, set-user-id 0x800, set-group-id 0x400
    uint32_t m_mtime = 0xFFFFFFFFu;
    int32_t m_size = -1;
    PString m_owner;
    PString m_group;
    uint32_t m_atime = 0xFFFFFFFFu;
    uint32_t m_ctime = 0xFFFFFFFFu;
    int32_t m_dev = -1;
    int32_t m_ino = -1;
    int8_t m_isDir = -1;
    PString m_linkName;

    void SetMtime(int64_t t);
    void SetAtime(int64_t t);
    void SetCtime(int64_t t);
    void SetSize(int64_t size);
    void SetDev(uint64_t dev);
    void SetIno(uint64_t ino);

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
    PAnswer* DoChange(PTxObject* pOld) override;
};

class PTxProgram : public PTxResource {
    P_DECLARE_TYPE(PTxProgram)
public:
    int8_t m_untrust = -1; // UNTRUST: 1 untrusted, 0 trusted

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxSecFile : public PTxBasic {
    P_DECLARE_TYPE(PTxSecFile)
public:
    int8_t m_untrust = -1;

    void Serialize(PTransportStream& s) override;
    PTxObject* Clone() override;
    int BuildProps(const PTxObject* pOld, DovTree* pTree) override;
    PAnswer* Fill(Q_INFO* pInfo, PString objectName, int notInDb, int loginFlag) override;
};

class PTxProcess : public PTxResource {
    P_DECLARE_TYPE(PTxProcess)
public:
    PTxObject* Clone() override;
};

// One entry of a directory listing.
class PFileInfo : public PTransportableObject {
public:
    PString m_name;
    uint32_t m_stMode = 0;
    uint8_t m_type = 0;

    void Serialize(PTransportStream& s) override;

    // The entry kind of a native status mode: 0 regular file, 1 directory,
    // 2 block device, 3 character device, 4 symbolic link, 5 socket,
    // 6 named pipe, 255 anything else.
    static uint8_t TypeOfMode(uint32_t stMode);
};

class PCmdFileDir : public PCommand {
    P_DECLARE_TYPE(PCmdFileDir)
public:
    PString m_path;

    void Serialize(PTransportStream& s) override;
    PAnswer* Execute() override;
};

class PAnswerFileList : public PAnswer {
    P_DECLARE_TYPE(PAnswerFileList)
public:
    PTypedObjectList<PFileInfo> m_files;

    PAnswerFileList() : PAnswer(0, 0, nullptr) {}
    void Serialize(PTransportStream& s) override;
};

#endif
