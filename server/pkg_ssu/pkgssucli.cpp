// Start-up kind "cli": console dialogue on standard input and output.
#include "pkgssucli.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "pkgssuint.h"

namespace {
// Both flags belong to the process, not to an object: once set, a second PKGSSUserverCLI gets 0
// from pssInitialize and null from pssNewLocalEndpoint.
bool cliInitDone = false;
bool cliEndpointDone = false;

enum class Answer { Line, TooLong, End };

// One operator answer. An answer longer than the limit is consumed up to
// its end of line and refused as a whole.
Answer readAnswer(std::string& line) {
    bool tooLong = false;
    bool ended = false;
    // A last line that ends at the end of input without a '\n' still counts as an answer, so ended
    // is not looked at. End comes back only when no character was left to read.
    if (!pssReadLine(stdin, PKGSSU_CLI_LINE_MAX, line, &tooLong, &ended)) {
        return Answer::End;
    }
    return tooLong ? Answer::TooLong : Answer::Line;
}

void prompt(const char* text) {
    std::cout << text;
    std::cout.flush();
}

void say(const std::string& text) {
    std::cout << text << '\n';
    std::cout.flush();
}

void sayEndpoint(const char* text, PKGNETbEndpoint* ep) {
    std::cout << text;
    ep->pnepPrint(&std::cout);
    std::cout << '\n';
    std::cout.flush();
}
} // namespace

int PKGSSUserverCLI::pssInitialize() {
    if (cliInitDone) {
        return 0;
    }
    cliInitDone = true;
    return 1;
}

// Asks until an endpoint can be created, opens it, then fixes the client by accept (stream) or by
// a second question (datagram). Null means the operator quit, the input ended or a step failed; an
// endpoint made by then has been deleted. A returned endpoint is the caller's.
PKGNETbEndpoint* PKGSSUserverCLI::pssNewLocalEndpoint() {
    if (cliEndpointDone) {
        return nullptr;
    }
    // Set before the dialogue starts, so quitting or a failed open also uses up the single
    // attempt.
    cliEndpointDone = true;

    PKGNETpkgControl pc;
    std::string answer;
    PKGNETbEndpoint* ep = nullptr;
    while (ep == nullptr) {
        prompt("Please enter the server's address [q to quit]: ");
        Answer a = readAnswer(answer);
        if (a == Answer::End || (a == Answer::Line && answer == "q")) {
            return nullptr;
        }
        // An over-long answer takes the same path as a bad address, so its cut-off beginning is
        // never tried as an address.
        PKGNETbAddress* addr = (a == Answer::Line) ? pc.pnpcNewAddr(answer.c_str()) : nullptr;
        if (addr == nullptr) {
            say("Invalid address specification");
            continue;
        }
        ep = addr->pnaNewEndpoint();
        if (ep == nullptr) {
            say(std::string("Can't create endpoint, ") + addr->pnErrString());
        }
        // Deleted only after pnErrString has supplied the message. If ep is still null the loop
        // asks again.
        delete addr;
    }

    ep->pnepPending = 1;
    if (!ep->pnepOpen()) {
        say(std::string("Can't open endpoint, ") + ep->pnErrString());
        delete ep;
        return nullptr;
    }
    sayEndpoint("Endpoint open: ", ep);

    if (ep->pnepConditions & PKGNET_COND_COTS) {
        say("Wait for client request...");
        if (!ep->pnepAccept()) {
            say(std::string("Can't accept connection, ") + ep->pnErrString());
            delete ep;
            return nullptr;
        }
    } else {
        for (;;) {
            prompt("Enter remote client address or x to permit any client [q to quit]: ");
            Answer a = readAnswer(answer);
            if (a == Answer::End || (a == Answer::Line && answer == "q")) {
                delete ep;
                return nullptr;
            }
            // Leaves the loop without calling pnepRemote, so no peer is set on the endpoint.
            if (a == Answer::Line && answer == "x") {
                say("Accept data from any client");
                break;
            }
            PKGNETbAddress* addr = (a == Answer::Line) ? pc.pnpcNewAddr(answer.c_str()) : nullptr;
            if (addr == nullptr) {
                say("Invalid address specification");
                continue;
            }
            const int ok = ep->pnepRemote(addr);
            delete addr;
            if (ok) {
                break;
            }
            // A refused peer keeps the endpoint open and repeats the question; only "q" or the end
            // of input gives the endpoint up here.
            say(std::string("Unable to set remote address, ") + ep->pnErrString());
        }
    }
    sayEndpoint("Full endpoint is ", ep);
    return ep;
}
