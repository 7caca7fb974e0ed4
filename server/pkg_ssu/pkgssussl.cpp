// Start-up kind "ssl": dialogue with the controlling process.
#include "pkgssussl.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "pkgssuint.h"
#include "vwire.h"

namespace {
// Allows one dialogue per process, since descriptors 0 and 1 carry it for whichever object runs
// it.
bool sslInitDone = false;

// One write that never raises SIGPIPE: sockets get MSG_NOSIGNAL; for pipes
// the signal is blocked around the write and a pending one is discarded.
ssize_t writeNoSigpipe(int fd, const void* buf, size_t len) {
    // The send doubles as the test for a socket: only ENOTSOCK leads on to the plain write, and
    // any other failure goes straight back to the caller.
    ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
    if (n >= 0 || errno != ENOTSOCK) {
        return n;
    }
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Looked up before the write, because a standard signal does not queue: a SIGPIPE that was
    // already waiting could not be told from a new one. If one was waiting, it is left in place.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    n = write(fd, buf, len);
    // The signal calls below may change errno, while the caller logs it and tells a retry from a
    // failure by it.
    const int savedErrno = errno;
    if (n < 0 && savedErrno == EPIPE && !wasPending) {
        struct timespec zero = {0, 0};
        // The zero timeout takes a waiting SIGPIPE or returns at once. This must come before the
        // old mask is restored, or unblocking would deliver the signal.
        while (sigtimedwait(&pipeSet, nullptr, &zero) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = savedErrno;
    return n;
}

// Moves exactly count bytes with io(p + done, left), one system call a
// round, retrying after EINTR; count, or -1 on a failure or an early end.
template <typename Io> int transferAll(const char* what, int count, Io io) {
    // Checked before the cast, since -1 as a size_t would become a huge count.
    if (count < 0) {
        return -1;
    }
    const VWireMoved m = vwire_Transfer(static_cast<size_t>(count), [what, &io](size_t done, size_t left) {
        ssize_t n = io(done, left);
        if (n < 0) {
            const int e = errno;
            PSSDBG(what << " error, errno " << e << " (" << std::strerror(e) << ")");
            if (e == EINTR) {
                PSSDBG("(retry)");
            }
            // Logging may change errno, so the value of the failed call is put back for the code
            // that called this lambda.
            errno = e;
        }
        return n;
    });
    // A partial transfer also gives -1; the caller does not learn how many bytes moved.
    return m.done == static_cast<size_t>(count) ? count : -1;
}

// The address a message's text names, or null (with its line) when the text
// names none.
PKGNETbAddress* messageAddress(const unsigned char* data, unsigned int length) {
    // Message data has no terminating zero, so the length bounds the copy, and null data becomes
    // an empty text. Both the log and the address parser take c_str(), so a zero byte inside the
    // data ends the text there.
    std::string text(reinterpret_cast<const char*>(data), data != nullptr ? length : 0);
    PSSDBG("...open PKGNET address: " << text.c_str());
    PKGNETpkgControl pc;
    PKGNETbAddress* addr = pc.pnpcNewAddr(text.c_str());
    if (addr == nullptr) {
        PSSDBG("Can't create address, " << pc.pnErrString());
    }
    return addr;
}
} // namespace

// ---------------------------------------------------------------- descriptor pair

PKGSSUipc::PKGSSUipc(int readDesc, int writeDesc) : psiReadDesc(readDesc), psiWriteDesc(writeDesc) {}

PKGSSUipc::~PKGSSUipc() {}

// Reading resumes at p + done, so a frame that arrives in pieces is assembled in order.
int PKGSSUipc::psiRead(void* buffer, int count) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    const int fd = psiReadDesc;
    return transferAll("Read", count, [p, fd](size_t done, size_t left) { return read(fd, p + done, left); });
}

int PKGSSUipc::psiWrite(const void* buffer, int count) {
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    const int fd = psiWriteDesc;
    return transferAll("Write", count,
                       [p, fd](size_t done, size_t left) { return writeNoSigpipe(fd, p + done, left); });
}

// ---------------------------------------------------------------- message

PKGSSUmsgData::PKGSSUmsgData() : psmdId(0), psmdLength(0), psmdBuffer(nullptr) {}

PKGSSUmsgData::~PKGSSUmsgData() {
    delete[] psmdBuffer;
}

// Reads the 3 header bytes, then as many data bytes as they announce: 04 00 0A means ID 4 and ten
// more bytes. Returns 0 if either read falls short, and the object then still holds its previous
// message.
int PKGSSUmsgData::psmdReceive(PKGSSUipc* ipc) {
    unsigned char header[3];
    if (ipc->psiRead(header, 3) != 3) {
        return 0;
    }
    // Frame: message ID, 16-bit data length, the data.
    VWireReader h(header, sizeof header);
    const unsigned int id = h.U8();
    const unsigned int length = h.BE16();
    // At most 3 + 65535 bytes. The header space stays in front of the data so that psmdSend can
    // write the frame from one buffer.
    unsigned char* buf = new unsigned char[3 + length];
    std::memcpy(buf, header, 3);
    if (length > 0 && ipc->psiRead(buf + 3, static_cast<int>(length)) != static_cast<int>(length)) {
        delete[] buf;
        return 0;
    }
    // The old message is released only now that the new frame is complete.
    delete[] psmdBuffer;
    psmdBuffer = buf;
    psmdLength = length;
    psmdId = id;
    return 1;
}

// Sends the current ID and data as one frame; a received message that nobody changed goes back as
// it came.
int PKGSSUmsgData::psmdSend(PKGSSUipc* ipc) {
    // The frame's length field has 16 bits; longer data cannot be framed.
    if (psmdLength > 0xFFFFu) {
        return 0;
    }
    // A message that was never filled has no buffer yet; one is made so that the header has a
    // place.
    if (psmdBuffer == nullptr) {
        psmdBuffer = new unsigned char[3 + psmdLength]();
    }
    // psmdMsgID and psmdData change the fields but not the header bytes, so the header is rebuilt
    // before each send.
    VWireWriter w(psmdBuffer, 3);
    w.U8(psmdId);
    w.BE16(psmdLength);
    const int total = static_cast<int>(3 + psmdLength);
    return ipc->psiWrite(psmdBuffer, total) == total ? 1 : 0;
}

// Replaces the data and leaves the ID alone. Null data with a length gives that many zero bytes.
// The copy is made before the old buffer is deleted, so data may point into this same message.
void PKGSSUmsgData::psmdData(const char* data, unsigned int length) {
    unsigned char* buf = new unsigned char[3 + length]();
    if (length > 0 && data != nullptr) {
        std::memcpy(buf + 3, data, length);
    }
    delete[] psmdBuffer;
    psmdBuffer = buf;
    psmdLength = length;
}

// The pointer leads into the message's own buffer and is valid until the next successful receive,
// the next replacement of the data or the destructor. It is null while there is no buffer.
const unsigned char* PKGSSUmsgData::psmdData(unsigned int* length) const {
    if (length != nullptr) {
        *length = psmdLength;
    }
    return psmdBuffer != nullptr ? psmdBuffer + 3 : nullptr;
}

// ---------------------------------------------------------------- the kind

PKGSSUserverSSL::PKGSSUserverSSL() : pssEndpoint(nullptr), pssRemoteAddr(nullptr) {}

// Deletes the endpoint only if pssNewLocalEndpoint has not handed it out, as that call clears the
// member.
PKGSSUserverSSL::~PKGSSUserverSSL() {
    delete pssEndpoint;
    delete pssRemoteAddr;
}

// Runs a strict exchange: receive a frame, process it, send the same message object back as the
// reply. A failed step ends the dialogue with 0, and a message that fails in processing gets no
// reply.
int PKGSSUserverSSL::pssInitialize() {
    PKGSSUmsgData msg;
    PKGSSUipc ipc(0, 1);
    if (sslInitDone) {
        return 0;
    }
    sslInitDone = true;
    PSSDBG("Process data from the controlling process");
    int goOn = 1;
    int ok = 1;
    while (goOn && ok) {
        ok = msg.psmdReceive(&ipc);
        if (ok) {
            ok = pssInitProcess(&msg, &goOn);
        }
        if (ok) {
            // goOn is tested only at the top of the loop, so the EOS message is answered too
            // before the dialogue ends.
            ok = msg.psmdSend(&ipc);
        }
    }
    PSSDBG("...SSL initialization complete");
    return ok;
}

// Acts on one message and turns it into its own reply. Cases that leave msg alone echo the
// request; 0 stops the dialogue.
int PKGSSUserverSSL::pssInitProcess(PKGSSUmsgData* msg, int* goOn) {
    unsigned int length = 0;
    const unsigned char* data = msg->psmdData(&length);
    switch (msg->psmdMsgID()) {
    case PKGSSU_MSG_EOS:
        PSSDBG("...process EOS");
        *goOn = 0;
        return 1;

    case PKGSSU_MSG_PKGNET_ADDR: {
        PSSDBG("...process PKGNET_ADDR");
        PKGNETbAddress* addr = messageAddress(data, length);
        if (addr == nullptr) {
            return 0;
        }
        // A repeated address message replaces the earlier endpoint, but only after the new text
        // has given an address.
        delete pssEndpoint;
        pssEndpoint = addr->pnaNewEndpoint();
        if (pssEndpoint == nullptr) {
            PSSDBG("Can't create endpoint, " << addr->pnErrString());
            delete addr;
            return 0;
        }
        delete addr;
        pssEndpoint->pnepPending = 1;
        if (!pssEndpoint->pnepOpen()) {
            PSSDBG("Can't open endpoint, " << pssEndpoint->pnErrString());
            delete pssEndpoint;
            pssEndpoint = nullptr;
            return 0;
        }
        pssDebugEndpoint("Endpoint open: ", pssEndpoint);
        PSSDBG("...get \"real\" local address");
        // Asked after the open because the address in use can differ from the requested one, as
        // when the system picks the port for port 0. If this fails, the open endpoint stays in the
        // member for the destructor.
        PKGNETbAddress* local = pssEndpoint->pnepNewLocalInstance();
        if (local == nullptr) {
            return 0;
        }
        const char* localText = local->pnaPkgAddr(PKGNET_CHARADDR_ALL);
        if (localText == nullptr) {
            delete local;
            return 0;
        }
        PSSDBG("...which is: " << localText);
        // The reply keeps the ID of the request and carries the real address. The text is copied
        // into the message before local is deleted.
        msg->psmdData(localText, static_cast<unsigned int>(std::strlen(localText)));
        delete local;
        return 1;
    }

    case PKGSSU_MSG_PKGNET_RADDR: {
        PSSDBG("...process PKGNET_RADDR");
        delete pssRemoteAddr;
        // Text that names no address leaves the member null, not pointing at the deleted one.
        pssRemoteAddr = messageAddress(data, length);
        return pssRemoteAddr != nullptr ? 1 : 0;
    }

    default:
        PSSDBG("...process ?");
        // An unknown ID does not end the dialogue: the reply is the three bytes 01 00 00, and the
        // next message is read.
        msg->psmdMsgID(PKGSSU_MSG_UNKNOWN);
        msg->psmdData(nullptr, 0);
        return 1;
    }
}

// Completes the endpoint opened during the dialogue and passes it to the caller, so pssInitialize
// has to run first. A further call after success returns null.
PKGNETbEndpoint* PKGSSUserverSSL::pssNewLocalEndpoint() {
    if (pssEndpoint == nullptr) {
        return nullptr;
    }
    if (pssEndpoint->pnepConditions & PKGNET_COND_COTS) {
        // A peer named by the controller is the only client served.
        if (!(pssEndpoint->pnepConditions & PKGNET_COND_CONNECTED)) {
            PSSDBG("Waiting for connection...");
            PKGNETbEndpoint* client = pssAcceptClient(pssEndpoint, pssRemoteAddr);
            if (client == nullptr) {
                PSSDBG("Accept failed");
                return nullptr;
            }
            // When a peer is configured the old listener has been deleted inside pssAcceptClient,
            // so the member must take the new endpoint at once. After a failed accept it still
            // holds the listener.
            pssEndpoint = client;
        } else if (pssRemoteAddr != nullptr && !pssPeerAllowed(pssEndpoint, pssRemoteAddr)) {
            return nullptr;
        }
    } else {
        if (!pssEndpoint->pnepRemote(pssRemoteAddr)) {
            PSSDBG("Remote failed");
            return nullptr;
        }
    }
    PKGNETbEndpoint* ep = pssEndpoint;
    // Cleared so that the destructor does not delete an endpoint the caller now owns.
    pssEndpoint = nullptr;
    return ep;
}
