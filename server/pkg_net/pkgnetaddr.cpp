// Package-address text in both directions: the factories of
// PKGNETpkgControl, and pnaPkgAddr of every address.
//
// Text as read: family "_" variant quote sub-address quote sub-address quote
// ... where the variant is the run of letters and digits after the first
// underscore, the quote is the next character, and a quote preceded by a
// backquote belongs to the sub-address (backquotes themselves are dropped).
// The text may be of any length: nothing is copied into fixed buffers.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pkgnet.h"
#include "pkgnetdbg.h"
#include "pkgnetip.h"

namespace {
// The cast matters where char is signed: isalnum is undefined for negative values, which bytes
// above 127 would give.
bool isAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Restores the package options on every exit of a scope.
class OptionsGuard {
public:
    // pnPkgOptions is static, so a change reaches the whole package and not just one address;
    // hence the saved copy and the restore in the destructor.
    OptionsGuard() : saved_(PKGNETbNetPack::pnPkgOptions) {}
    ~OptionsGuard() { PKGNETbNetPack::pnPkgOptions = saved_; }

private:
    unsigned int saved_;
};

// New address of a type for the two typed factories; null with the
// factory's error code in owner.
PKGNETbAddress* newTypedAddr(PKGNETbNetPack& owner, PKGNETaddrType type) {
    PKGNETapiControl api;
    PKGNETbAddress* addr = api.pnacNewInstance(type);
    if (addr == nullptr) {
        owner.pnErrCode = api.pnErrCode;
        PNDBG("...can't create new address instance " << owner.pnErrString());
    }
    return addr;
}

// The last step of every factory: the address once pnaSetAddr has succeeded
// (set), else null with the address's error code in owner.
PKGNETbAddress* setAddrResult(PKGNETbNetPack& owner, PKGNETbAddress* addr, int set) {
    if (!set) {
        owner.pnErrCode = addr->pnErrCode;
        PNDBG("...can't set address, " << addr->pnErrString());
        delete addr;
        return nullptr;
    }
    PNDBG("...address was set into " << static_cast<const void*>(addr));
    return addr;
}
} // namespace

// Splits the text in one pass, but creates the address before looking at the quote, because the
// address itself says how many sub-addresses it takes. With quote ' the text F_V'a`'b'c' gives
// family F, variant V and the sub-addresses a'b and c. From the creation on, each failing exit
// must delete addr.
PKGNETbAddress* PKGNETpkgControl::pnpcNewAddr(const char* text) {
    if (text == nullptr) {
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return nullptr;
    }
    PNDBG("Translate package address: '" << text << "'");

    const char* underscore = std::strchr(text, '_');
    if (underscore == nullptr) {
        PNDBG("...missing '_' separator");
        pnErrCode = PKGNETerrCode::NO_DECODE;
        return nullptr;
    }
    std::string family(text, static_cast<size_t>(underscore - text));
    const char* pos = underscore + 1;
    const char* variantStart = pos;
    while (*pos != '\0' && isAlnum(*pos)) {
        ++pos;
    }
    std::string variant(variantStart, static_cast<size_t>(pos - variantStart));

    PNDBG("...create new address instance");
    PKGNETapiControl api;
    PKGNETbAddress* addr = api.pnacNewInstance(family.c_str(), variant.c_str());
    if (addr == nullptr) {
        pnErrCode = api.pnErrCode;
        PNDBG("...can't create, " << pnErrString());
        return nullptr;
    }

    // The variant loop stopped at the first character that is not a letter or digit, so that
    // character is the quote. A zero here means the text ended with the variant.
    const char quote = *pos;
    if (quote == '\0') {
        PNDBG("...no quote character?");
        delete addr;
        pnErrCode = PKGNETerrCode::NO_DECODE;
        return nullptr;
    }
    ++pos;

    const unsigned int levels = addr->pnaLevels();
    PNDBG("..." << levels << " sub-addresses (max) are used");
    PNDBG("...decoding using quote '" << quote << "'");

    std::vector<std::string> subs;
    // Fewer sub-addresses than levels are accepted, and text after the last one allowed is not
    // looked at.
    while (subs.size() < levels && *pos != '\0') {
        std::string sub;
        bool closed = false;
        char prev = '\0';
        for (; *pos != '\0'; ++pos) {
            const char c = *pos;
            // prev holds the raw character before this one, dropped backquotes included; that is
            // how an escaped quote falls through to push_back instead of ending the sub-address.
            if (c == quote && prev != '`') {
                closed = true;
                ++pos;
                break;
            }
            if (c != '`') {
                sub.push_back(c);
            }
            prev = c;
        }
        if (!closed) {
            PNDBG("...no final quote?");
            delete addr;
            pnErrCode = PKGNETerrCode::NO_DECODE;
            return nullptr;
        }
        PNDBG("...sub-addr '" << sub << "'");
        subs.push_back(sub);
    }

    PNDBG("Total sub-address count " << subs.size());
    // Reached when the text ends right after the opening quote, as in F_V', or when the type has
    // no levels. An unclosed F_V'a fails earlier with NO_DECODE.
    if (subs.empty()) {
        PNDBG("...sub-address count limits are 0 and " << levels);
        delete addr;
        pnErrCode = PKGNETerrCode::BAD_PARAM;
        return nullptr;
    }
    PNDBG("...set address");
    // The pointers lead into the strings of subs, so subs must stay unchanged until pnaSetAddr
    // returns. An empty sub-address still yields a valid pointer, to its terminator.
    std::vector<char*> ptrs;
    ptrs.reserve(subs.size());
    for (std::string& s : subs) {
        ptrs.push_back(&s[0]);
    }
    return setAddrResult(*this, addr, addr->pnaSetAddr(ptrs.data(), static_cast<unsigned int>(ptrs.size())));
}

PKGNETbAddress* PKGNETpkgControl::pnpcNewAddr(PKGNETaddrType type, char** subAddrs, unsigned int count) {
    PNDBG("Translate multi-string address type " << type);
    PKGNETbAddress* addr = newTypedAddr(*this, type);
    if (addr == nullptr) {
        return nullptr;
    }
    return setAddrResult(*this, addr, addr->pnaSetAddr(subAddrs, count));
}

// Differs from the string form in that sizes gives a length for each part, so the parts need no
// terminator.
PKGNETbAddress* PKGNETpkgControl::pnpcNewAddr(PKGNETaddrType type, void** subAddrs, unsigned int* sizes,
                                              unsigned int count) {
    PNDBG("Translate byte-array address type " << type);
    PKGNETbAddress* addr = newTypedAddr(*this, type);
    if (addr == nullptr) {
        return nullptr;
    }
    return setAddrResult(*this, addr, addr->pnaSetAddr(subAddrs, sizes, count));
}

// The last text is cached with its mode; asking for the other mode builds a new one. Null means
// that a part was missing or memory ran out, and the cached text is then left as it was.
const char* PKGNETbAddress::pnaPkgAddr(PKGNETcharAddrMode mode) {
    if (pnaPkgText != nullptr && pnaPkgMode == mode) {
        PNDBG("Get package addr: " << pnaPkgText);
        return pnaPkgText;
    }
    PNDBG("Create package addr...");
    const unsigned int levels = pnaLevels();
    unsigned int written = levels;
    // The test for levels above 0 keeps the unsigned subtraction from wrapping round.
    if (mode == PKGNET_CHARADDR_NOLAST && levels > 0) {
        written = levels - 1;
    }
    const char* family = pnaFamily();
    const char* variant = pnaVariant();
    if (family == nullptr || variant == nullptr) {
        return nullptr;
    }
    std::vector<std::string> subs;
    {
        // The inner block limits the cleared host name option to the pnaCharAddr calls; the guard
        // also restores it on the early return.
        OptionsGuard guard;
        pnPkgOptions &= ~PKGNET_OPT_HOSTNAMES;
        for (unsigned int level = 0; level < written; ++level) {
            const char* sub = pnaCharAddr(level);
            if (sub == nullptr) {
                return nullptr;
            }
            subs.emplace_back(sub);
        }
    }

    std::string text(family);
    text += '_';
    text += variant;
    text += '\'';
    // With nothing to write a question mark stands in, giving F_V'?'.
    if (subs.empty()) {
        text += "?'";
    } else {
        for (const std::string& sub : subs) {
            for (char c : sub) {
                // Only the quote is escaped, matching what pnpcNewAddr undoes: a'b is written as
                // a`'b.
                if (c == '\'') {
                    text += '`';
                }
                text += c;
            }
            text += '\'';
        }
        // The extra quote closes an empty last sub-address: two levels with first part a give
        // F_V'a'', which reads back as a and an empty string.
        if (mode == PKGNET_CHARADDR_NOLAST) {
            text += '\'';
        }
    }
    PNDBG("...address is " << text.size() + 1 << " bytes");

    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // Callers may still hold the pointer returned earlier, so the replaced text is put on a list
    // and not freed here.
    if (pnaPkgText != nullptr) {
        pnaOldTexts.push_back(pnaPkgText);
    }
    pnaPkgText = copy;
    pnaPkgMode = mode;
    PNDBG("...new addr (mode " << mode << ") is: " << pnaPkgText);
    return pnaPkgText;
}
