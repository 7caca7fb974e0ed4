// Every transport name: created from its name, it names itself, and the
// default object written, read back and written again gives the same bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cattesthelp.h"

// Checks the whole catalogue of transport classes through the factory, with no test written per
// class. One test establishes that the names are distinct and registered, and the next that names
// without a factory give null. The round trip then builds on this: each name yields an object
// whose identity is checked before it is written, read and rewritten. The last test asks about
// derivation by comparing type-info objects rather than using C++ RTTI.
TEST(CatalogueNames, SeventyThreeDistinctNamesAllRegistered) {
    // The set drops repeats, so a name listed twice, or PAnswer already being in the array, would
    // leave fewer than 73 entries.
    std::set<std::string> names(VeskCatalogueNames, VeskCatalogueNames + VESK_CATALOGUE_NAMES);
    names.insert("PAnswer");
    EXPECT_EQ(names.size(), 73u);
    EXPECT_EQ(VeskCatalogueLinked(), VESK_CATALOGUE_NAMES);
    for (const std::string& n : names)
        EXPECT_NE(PTransportFactoryBase::Find(n.c_str()), nullptr) << n;
}

TEST(CatalogueNames, BaseClassesWithoutFactoryAreRefused) {
    for (const char* n :
         {"PTxObject", "PTxBasic", "PTxCommon", "PCommand", "PConnectionProps", "PGroupInfo", "PUserInfo",
          "PFileInfo", "PAuditRecord", "PInetAddr", "PClassMapEntry", "PInetACLbyName", "PInetACLbyRange",
          "PInetService", "DayTimeRestrict", "PAccessor", "PNotification", "PAclList", "PClassInfo"})
        EXPECT_EQ(PTransportFactoryBase::Create(n), nullptr) << n;
}

TEST(CatalogueNames, EveryNameRoundTripsItsDefaultObject) {
    std::vector<const char*> names(VeskCatalogueNames, VeskCatalogueNames + VESK_CATALOGUE_NAMES);
    names.push_back("PAnswer");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::unique_ptr<PIdentifiedObject> obj(PTransportFactoryBase::Create(name));
        ASSERT_NE(obj, nullptr);
        ASSERT_NE(PTransportFactoryBase::ClassName(*obj), nullptr);
        EXPECT_STREQ(PTransportFactoryBase::ClassName(*obj), name);
        // The type info carries a "class " prefix that the factory name lacks: "PTxUser" is
        // registered, "class PTxUser" is the type name.
        EXPECT_EQ(std::string(obj->GetFakeTypeInfo()->name), std::string("class ") + name);

        std::vector<uint8_t> first = WriteIdent(obj.get());
        // Starts at 1 so that the zero expected below must have been set by the read.
        size_t remaining = 1;
        std::unique_ptr<PIdentifiedObject> back = ReadIdent(first, &remaining);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(back->GetFakeTypeInfo(), obj->GetFakeTypeInfo());
        // Comparing bytes covers what Serialize writes without knowing the fields of the class.
        EXPECT_EQ(WriteIdent(back.get()), first);
    }
}

// Identity and derivation, as the request loop and the readers see them.
TEST(CatalogueNames, DerivationWithoutRtti) {
    struct Case {
        const char* name;
        // Passed by address, since a type is identified by its one static type-info object.
        const PFakeTypeInfo* base;
        bool derives;
    };
    // Both outcomes are needed: PRegACL derives from PAclBase but not the reverse, so a check that
    // said yes to everything would fail.
    const Case cases[] = {
        {"PCmdLogin", &PCommand::fakeTypeInfo, true},
        {"PCmdChangeACL", &PCommand::fakeTypeInfo, true},
        {"PCmdChangeInetACLbyRange", &PCommand::fakeTypeInfo, true},
        {"PCmdAddMember", &PCommand::fakeTypeInfo, true},
        {"PCmdDeleteCategory", &PCommand::fakeTypeInfo, true},
        {"PAnswerLogin", &PCommand::fakeTypeInfo, false},
        {"PAnswerLogin", &PAnswer::fakeTypeInfo, true},
        {"PTxUser", &PTxBasic::fakeTypeInfo, true},
        {"PTxUser", &PTxResource::fakeTypeInfo, false},
        {"PTxFile", &PTxResource::fakeTypeInfo, true},
        {"PTxTCP", &PTxCommon::fakeTypeInfo, true},
        {"PTxVESK", &PTxObject::fakeTypeInfo, true},
        {"PTxVESK", &PTxBasic::fakeTypeInfo, false},
        {"PTxSecLabel", &PTxBasic::fakeTypeInfo, false},
        {"PPgmACL", &PRegACL::fakeTypeInfo, true},
        {"PRegACL", &PAclBase::fakeTypeInfo, true},
        {"PAclBase", &PRegACL::fakeTypeInfo, false},
        {"QvBasic", &PTxObject::fakeTypeInfo, false},
        {"PClassMap", &PCommand::fakeTypeInfo, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PIdentifiedObject> obj(PTransportFactoryBase::Create(c.name));
        ASSERT_NE(obj, nullptr) << c.name;
        EXPECT_EQ(obj->IsKindOf(c.base), c.derives) << c.name << " / " << c.base->name;
    }
}
