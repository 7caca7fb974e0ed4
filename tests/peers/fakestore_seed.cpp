// Seed file of the fake agent's store. One directive per line; '#' starts a
// remark; texts with blanks go in double quotes (the script's words).
//
//   object <side> <class> <name>   side 1 (or database) or 2 (or native);
//                                  the object is created (an existing one
//                                  is replaced)
//     value <prop> <text>...       values as a command sends them, converted
//                                  as a create converts them (access and
//                                  audit names, numbers, DAYS, TIMES, ...)
//     str | scalar | oid | gconn | acl | pacl | daytime | inetacl | mskmtch |
//     insracl | pwrules | pwhist | trpinfo ...
//                                  a property laid out as given (the script's
//                                  property lines, fakeagent_script.cpp)
//   end
#include <fstream>

#include "fakestore.h"

bool FakeStore::LoadSeed(const std::string& path, std::string* err) {
    std::ifstream in(path);
    if (!in) {
        *err = "cannot open " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    bool inObj = false;
    int side = 0;
    FakeEntry e;
    std::vector<FakeCmdProp> values;
    auto bad = [&](const std::string& why) {
        *err = path + ":" + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        std::vector<std::string> t = FakeScriptTokens(line);
        if (t.empty())
            continue;
        if (!inObj) {
            if (t[0] != "object" || t.size() != 4)
                return bad("expected object <side> <class> <name>");
            side = t[1] == "1" || t[1] == "database" ? kDatabase
                   : t[1] == "2" || t[1] == "native" ? kNative
                                                     : 0;
            if (!side)
                return bad("unknown side " + t[1]);
            if (t[2].empty() || t[2].size() > 16)
                return bad("bad class " + t[2]);
            e = FakeEntry{t[2], true, t[3], {}};
            values.clear();
            inObj = true;
            continue;
        }
        if (t[0] == "end") {
            // The converted values go through the same path as a create.
            {
                std::lock_guard<std::mutex> g(mu_);
                std::string missing = ApplyProps(side, e, values);
                if (!missing.empty())
                    return bad("no value " + missing + " to remove");
            }
            Put(side, e);
            inObj = false;
            continue;
        }
        if (t[0] == "value") {
            if (t.size() < 3)
                return bad("value without a value");
            std::vector<FakeCmdProp> line;
            for (size_t i = 2; i < t.size(); ++i)
                line.push_back({t[1], true, t[i], i == 2 ? 0 : 0x8});
            std::string badv = BadValue(side, e.cls, line);
            if (!badv.empty())
                return bad("value that does not convert: " + badv);
            values.insert(values.end(), line.begin(), line.end());
            continue;
        }
        std::string why;
        if (!FakeScriptProp(t, &e.props, &why))
            return bad(why);
    }
    if (inObj)
        return bad("object without end");
    return true;
}
