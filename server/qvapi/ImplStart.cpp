// Session start and end: login, logout, class list, class map.
#include "ImplStart.h"

#include <crypt.h>
#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "AgentComm.h"
#include "AssertFailed.h"
#include "ImplCommon.h"
#include "ImplUntouchable.h"
#include "ImplUser.h"
#include "PKGLOGdebug.h"
#include "QvView.h"
#include "SessionLogin.h"
#include "TAMBserverControl.h"
#include "agentversion.h"
#include "catlists.h"
#include "catresourcerequests.h"
#include "catsession.h"
#include "catuser.h"
#include "vesksfr.h"

namespace {

const char UNIT[] = "ImplStart.cpp";

// A hash of no password, made once with the host's default method: an
// account without a usable hash is checked against it, so that every login
// attempt costs one hashing of the same kind.
const char* dummy_setting() {
    static char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!setting[0]) {
        static const char fixed[16] = {'v', 'e', 's', 'k', 'l', 'o', 'g', 'i',
                                       'n', 'd', 'u', 'm', 'm', 'y', '0', '1'};
        if (!crypt_gensalt_rn(nullptr, 0, fixed, sizeof fixed, setting, sizeof setting))
            std::strcpy(setting, "$6$veskdummy");
    }
    return setting;
}

// Compares the two texts in time that depends on their lengths only.
bool same_text(const char* a, const char* b) {
    size_t la = std::strlen(a), lb = std::strlen(b);
    size_t n = la > lb ? la : lb;
    unsigned char diff = static_cast<unsigned char>(la != lb);
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = i < la ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char cb = i < lb ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(ca ^ cb);
    }
    return diff == 0;
}

void wipe_free(char* s) {
    if (!s)
        return;
    explicit_bzero(s, std::strlen(s));
    std::free(s);
}

// A copy of the user's password field, or null without an entry.
char* passwd_field(const char* userName) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
    passwd pw;
    passwd* found = nullptr;
    for (;;) {
        int rc = getpwnam_r(userName, &pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        break;
    }
    char* copy = nullptr;
    if (found) {
        copy = strdup(found->pw_passwd ? found->pw_passwd : "");
        PASSERT_TEXT(UNIT, "upass != NULL", copy != nullptr);
    }
    explicit_bzero(buf.data(), buf.size());
    endpwent();
    return copy;
}

// Hashes password with setting; the result's copy, or null.
char* hash_with(const char* password, const char* setting) {
    std::unique_ptr<crypt_data> cd(new crypt_data);
    std::memset(cd.get(), 0, sizeof *cd);
    const char* r = crypt_r(password, setting, cd.get());
    char* copy = (r && r[0] != '*') ? strdup(r) : nullptr;
    explicit_bzero(cd.get(), sizeof *cd);
    return copy;
}

} // namespace

char* get_shadow_passwd(const char* userName) {
    // getspnam: the process has one thread, and it is the call the account
    // modules of the host (and test wrappers of NSS) serve.
    spwd* sp = getspnam(userName);
    char* copy = (sp && sp->sp_pwdp) ? strdup(sp->sp_pwdp) : nullptr;
    endspent();
    return copy;
}

int LoginCheck(const char* userName, const char* password) {
    PLD_TRACE(DBGCH_EXEC, "LoginCheck -- ");
    if (!userName)
        userName = "";
    if (!password)
        password = "";
    char* stored = passwd_field(userName);
    if (stored && std::strlen(stored) < 3) {
        wipe_free(stored);
        stored = get_shadow_passwd(userName);
    }
    // A missing, locked or empty entry never matches, after the same work.
    bool usable = stored && stored[0] != '\0' && stored[0] != '!' && stored[0] != '*';
    char* hashed = hash_with(password, usable ? stored : dummy_setting());
    bool ok = usable && hashed && same_text(hashed, stored);
    wipe_free(hashed);
    wipe_free(stored);
    return ok ? 0 : LOGIN_E_BADPASSWORD;
}

PAnswer* IsVantorelRunning() {
    int32_t first = 0, second = 0;
    int16_t shortOut = 0;
    char name[64];
    std::memset(name, 0, sizeof name);
    int rc = veadmapi_WhoAmI(&first, &second, name, &shortOut);
    if (rc == VESKSFR_E_EAGAIN) {
        PLD_TRACE(DBGCH_EXEC, "IsVantorelRunning() -- the security daemon does not answer");
        return new PAnswer(0, E_NOTRUNNING, nullptr);
    }
    return nullptr;
}

PAnswer* PCmdLogin::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdLogin::Execute() -- ");
    tambLoginClear();
    std::unique_ptr<PAnswerLogin> ans(new PAnswerLogin);
    ans->m_serverRelease = "1.0.0.144";
    ans->m_agentVersion = "Unknown";
    ans->m_userMode = 0xFFFFFFFFu;

    if (PAnswer* notRunning = IsVantorelRunning())
        throw notRunning;
    PLD_TRACE(DBGCH_FILL, "m_userName " << PldValue(m_userName.c_str()));

    // The agent acts as the administrator who logged in, never as another
    // identity the client names.
    bool agentUserOk = m_agentUser.IsEmpty() || m_agentUser == m_userName;
    int rc = agentUserOk ? LoginCheck(m_userName, m_password) : LOGIN_E_BADPASSWORD;
    if (rc == 0) {
        ans->m_logging.AddTail("Successfully logged in\n");
        PAnswer* conn = TheAgentComm.Connect(m_userName, m_agentUser);
        if (conn) {
            PLD_TRACE(DBGCH_EXEC, "Security Server Connection failed");
            return conn;
        }
        char version[128];
        std::memset(version, 0, sizeof version);
        GetVantorelVersion(version, 127, VV_SENTENCE, "/usr/vesk/bin/veskd");
        ans->m_agentVersion = version;

        PAnswer* read = ReadUser(m_userName, 1);
        if (!read->m_ok)
            return read;
        if (PTxUser* u = UserOf(read))
            ans->m_userMode = u->m_userMode;
        delete read;
    } else {
        if (!agentUserOk)
            ans->m_logging.AddTail("The agent user must be empty or the user who logs in\n");
        ans->m_ok = 0;
        ans->m_Win32errNum = rc;
    }
    GetSettingsFromVantorelQLM();
    PLD_TRACE(DBGCH_EXEC, (ans->m_ok ? "SUCCESS" : "FAILURE"));
    if (ans->m_ok == 1)
        tambLoginSet(m_userName);
    return ans.release();
}

PAnswer* PCmdListClasses::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdListClasses::Execute() -- ");
    std::unique_ptr<PAnswerClassList> ans(new PAnswerClassList);
    DovTree* tree = nullptr;
    PAnswer* err = GetFromQV(QV_FIND, &tree, "", "");
    std::unique_ptr<DovTree> owned(tree);
    if (err)
        return err;
    PASSERT_TEXT(UNIT, "nelem != 0", tree->m_qinfo.nelem != 0);
    PASSERT_TEXT(UNIT, "pEnt != NULL", tree->m_qinfo.pEnt != nullptr);
    for (uint32_t i = 0; i < tree->m_qinfo.nelem; ++i) {
        QvEntry e(tree->m_qinfo.pEnt[i]);
        // The class-name field may fill its whole width without a terminator.
        PString cls(e.ClassName(),
                    static_cast<int>(strnlen(e.ClassName(), sizeof tree->m_qinfo.pEnt[i].szClass)));
        if (!ClassIsSupported(cls))
            continue;
        PClassInfo* info = new PClassInfo;
        info->m_name = cls;
        info->m_defaultObject = ClassHasDefaultObj(cls) ? 1 : 0;
        ans->m_classes.AddTail(info);
    }
    PLD_TRACE(DBGCH_EXEC, (ans->m_ok ? "SUCCESS" : "FAILURE"));
    return ans.release();
}

PAnswer* PCmdMapClass::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdMapClass::Execute() -- ");
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return new PAnswer(0, 0, nullptr);
}

PAnswer* PCmdLogout::Execute() {
    PLD_TRACE(DBGCH_EXEC, "PCmdLogout::Execute() -- ");
    PAnswer* ans = new PAnswer(0, 0, nullptr);
    TAMBserverControl control;
    control.pscVTermType = TAMBserverControl::PSC_GRACEFUL;
    PLD_TRACE(DBGCH_EXEC, "SUCCESS");
    return ans;
}
