// TAMBnetHandler: turns the process's one client endpoint into the two object
// streams of the session. The entry and the request loop touch only the two
// stream members, after pnhStartupSet succeeded.
#pragma once

class PTransportStream;
class PKGNETbEndpoint;
class TPIPendpPKGNET;

class TAMBnetHandler {
public:
    TAMBnetHandler();
    ~TAMBnetHandler();
    TAMBnetHandler(const TAMBnetHandler&) = delete;
    TAMBnetHandler& operator=(const TAMBnetHandler&) = delete;

    // Routes the network packages' diagnostic output to the debug log when
    // channel 16 is enabled, else silences it.
    void pnhSetDebug();
    // Applies one -n option: null (nothing), "notpip...", "tpip=<service>";
    // 1 when accepted, 0 otherwise.
    int pnhOption(const char* option);
    // Establishes the client session for a start-up kind (null = "ssl");
    // 1 when both streams exist.
    int pnhStartupSet(const char* kind);
    // Closes the client endpoint gracefully (after a successful set-up).
    void pnhGracefulClose();

    PTransportStream* pnhInStreamP;  // reading stream, owned
    PTransportStream* pnhOutStreamP; // writing stream, owned
    int pnhUseTPIP;                  // 1 secure transport, 0 plain
    char* pnhServiceName;            // application service (heap copy), null = default
    // The network endpoint of a plain session (null in secure mode).
    PKGNETbEndpoint* pnhPlainEndpoint() const;

private:
    // The plain half: the two streams directly over the endpoint.
    int pnhStartupPlain(PKGNETbEndpoint* endpoint);
};
