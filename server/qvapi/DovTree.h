// One agent command in the making: verb, class, objects and properties named
// by token, sent through TheAgentComm; keeps the decoded reply until destroyed.
#pragma once

#include "PCommand.h"
#include "PString.h"
#include "lngxdr.h"

struct PARSE_ATTR_INFO {
    int token;
    int kind;         // 306: the property needs a value
    const char* name; // null in the rows no command uses
    int flags;        // operator bits; 0x20 once-only, 0x1 list member
};

extern PARSE_ATTR_INFO attr_info[];
extern const int attr_info_count;

class DovTree {
public:
    DovTree(int firstWord, int op, const char* cmdName, const char* className, int maxObjs, int maxProps);
    ~DovTree();
    DovTree(const DovTree&) = delete;
    DovTree& operator=(const DovTree&) = delete;

    int AddObj(const char* name);
    int AddProp(int token, const char* value);
    int AddProp(int token, int value);
    PAnswer* Transact();
    // Turns a built join or join- of users with GROUP properties into a change
    // of each group; 0 (and the tree refuses to send) when it does not fit.
    int TrnsltJoin();
    void Reset(int firstWord, int op, const char* cmdName, const char* className, int maxObjs, int maxProps);

    int get_op(const PARSE_ATTR_INFO* row, int mode);
    static const PARSE_ATTR_INFO* find_attr(int token);
    int GetPropCount() const { return static_cast<int>(m_cmd.nProps); }
    int GetObjCount() const { return static_cast<int>(m_cmd.nObjs); }

    CLI_PARSE_TREE m_tree;
    CLI_CMD m_cmd;
    CMD_STAT m_stat;
    Q_INFO m_qinfo;
    CLI_CMD* m_cmdArray[1];
    PString m_text;
    PString m_cmdName;
    PString m_interp;
    PString m_user;
    int m_maxObjs;
    char** m_objs;
    int m_mode; // 0 join, 1 join removal, 2 setoptions, 3 any other
    int m_maxProps;
    CLI_PROP* m_props;
    int m_once103, m_once111, m_once145, m_once158, m_once170, m_once201;
    int m_refused; // a name did not fit its field: the command is never sent

    static int first_time;

private:
    void Init(int firstWord, int op, const char* cmdName, const char* className, int maxObjs, int maxProps);
    int Clear();
    void ClearObjs();
    void ClearProps();
};
