/*
 * Ties the units of the transport catalogue into a program and counts how many of its classes are
 * registered. The same 72 classes appear three times: as names, as extern declarations of their
 * factory objects, and as addresses in an anchor array. The addresses make the linker bring in the
 * units that define the factories, whose constructors register the classes during static
 * initialization. VeskCatalogueLinked then looks up each name, so a complete catalogue gives 72. A
 * new class needs an entry in all three lists and a larger VESK_CATALOGUE_NAMES.
 */
#include "catalogue.h"

#include "PTransport.h"

// Each string must equal the one its factory was constructed with; a misspelling compiles and only
// shows as a lower count. The bound guards one direction: a 73rd name is a compile error, but a
// name too few leaves a null pointer at the end, which the loop below would pass to Find. A const
// array has internal linkage by default, so the extern declaration in catalogue.h must be seen
// first for other units to link to it.
const char* const VeskCatalogueNames[VESK_CATALOGUE_NAMES] = {
    "QvBasic",
    "QvCommon",
    "QvSec",
    "PAnswerClassList",
    "PAnswerStringList",
    "PTxResource",
    "PTxUserDefined",
    "PTxCategory",
    "PTxAdmin",
    "PTxSuDo",
    "PTxGSuDo",
    "PTxSurrogate",
    "PTxUacc",
    "PAnswerResource",
    "PCmdListResources",
    "PCmdGetResource",
    "PCmdChangeResource",
    "PCmdDeleteResource",
    "PClassMap",
    "PAnswerClassMap",
    "PAnswerInitConnection",
    "PAnswerLogin",
    "PCmdListClasses",
    "PCmdInitConnection",
    "PCmdLogin",
    "PCmdLogout",
    "PCmdMapClass",
    "PCmdListUsers",
    "PAnswerUserList",
    "PTxUser",
    "PTxGroup",
    "PCmdListGroups",
    "PAnswerGroupList",
    "PCmdGroupChangeUser",
    "PAnswerConnectionProps",
    "PCmdGroupDeleteUser",
    "PTxFile",
    "PTxProcess",
    "PTxProgram",
    "PTxSecFile",
    "PCmdFileDir",
    "PAnswerFileList",
    "PAnswerAuditSet",
    "PCmdGetAuditRecords",
    "QvHostComm",
    "QvHostBasic",
    "PTxConnect",
    "PTxGTerminal",
    "PTxGHost",
    "PTxHost",
    "PTxHostNet",
    "PTxHostNp",
    "PTxTerminal",
    "PTxTCP",
    "PTxUDP",
    "PCmdAddMember",
    "PCmdDeleteMember",
    "PCmdChangeInetACLbyName",
    "PCmdChangeInetACLbyRange",
    "PCmdDeleteInetACLbyName",
    "PCmdDeleteInetACLbyRange",
    "PCmdListInetServices",
    "PAnswerListInetServices",
    "PAclBase",
    "PRegACL",
    "PPgmACL",
    "PCmdChangeACL",
    "PCmdDeleteACL",
    "PTxSecLabel",
    "PTxVESK",
    "PCmdAddCategory",
    "PCmdDeleteCategory",
};

// One registration of every unit, referenced so that no unit is left out.
extern PTransportFactory<QvBasic> QvBasic_factory;
// The object names follow the pattern of P_IMPLEMENT_IDENTIFIED, class name plus _factory, also
// where a unit such as catacl.cpp writes its factories out by hand. Name and template argument
// must both agree with the definition. A factory that no unit defines ends in an unresolved symbol
// at link time, not in a lower count.
extern PTransportFactory<QvCommon> QvCommon_factory;
extern PTransportFactory<QvSec> QvSec_factory;
extern PTransportFactory<PAnswerClassList> PAnswerClassList_factory;
extern PTransportFactory<PAnswerStringList> PAnswerStringList_factory;
extern PTransportFactory<PTxResource> PTxResource_factory;
extern PTransportFactory<PTxUserDefined> PTxUserDefined_factory;
extern PTransportFactory<PTxCategory> PTxCategory_factory;
extern PTransportFactory<PTxAdmin> PTxAdmin_factory;
extern PTransportFactory<PTxSuDo> PTxSuDo_factory;
extern PTransportFactory<PTxGSuDo> PTxGSuDo_factory;
extern PTransportFactory<PTxSurrogate> PTxSurrogate_factory;
extern PTransportFactory<PTxUacc> PTxUacc_factory;
extern PTransportFactory<PAnswerResource> PAnswerResource_factory;
extern PTransportFactory<PCmdListResources> PCmdListResources_factory;
extern PTransportFactory<PCmdGetResource> PCmdGetResource_factory;
extern PTransportFactory<PCmdChangeResource> PCmdChangeResource_factory;
extern PTransportFactory<PCmdDeleteResource> PCmdDeleteResource_factory;
extern PTransportFactory<PClassMap> PClassMap_factory;
extern PTransportFactory<PAnswerClassMap> PAnswerClassMap_factory;
extern PTransportFactory<PAnswerInitConnection> PAnswerInitConnection_factory;
extern PTransportFactory<PAnswerLogin> PAnswerLogin_factory;
extern PTransportFactory<PCmdListClasses> PCmdListClasses_factory;
extern PTransportFactory<PCmdInitConnection> PCmdInitConnection_factory;
extern PTransportFactory<PCmdLogin> PCmdLogin_factory;
extern PTransportFactory<PCmdLogout> PCmdLogout_factory;
extern PTransportFactory<PCmdMapClass> PCmdMapClass_factory;
extern PTransportFactory<PCmdListUsers> PCmdListUsers_factory;
extern PTransportFactory<PAnswerUserList> PAnswerUserList_factory;
extern PTransportFactory<PTxUser> PTxUser_factory;
extern PTransportFactory<PTxGroup> PTxGroup_factory;
extern PTransportFactory<PCmdListGroups> PCmdListGroups_factory;
extern PTransportFactory<PAnswerGroupList> PAnswerGroupList_factory;
extern PTransportFactory<PCmdGroupChangeUser> PCmdGroupChangeUser_factory;
extern PTransportFactory<PAnswerConnectionProps> PAnswerConnectionProps_factory;
extern PTransportFactory<PCmdGroupDeleteUser> PCmdGroupDeleteUser_factory;
extern PTransportFactory<PTxFile> PTxFile_factory;
extern PTransportFactory<PTxProcess> PTxProcess_factory;
extern PTransportFactory<PTxProgram> PTxProgram_factory;
extern PTransportFactory<PTxSecFile> PTxSecFile_factory;
extern PTransportFactory<PCmdFileDir> PCmdFileDir_factory;
extern PTransportFactory<PAnswerFileList> PAnswerFileList_factory;
extern PTransportFactory<PAnswerAuditSet> PAnswerAuditSet_factory;
extern PTransportFactory<PCmdGetAuditRecords> PCmdGetAuditRecords_factory;
extern PTransportFactory<QvHostComm> QvHostComm_factory;
extern PTransportFactory<QvHostBasic> QvHostBasic_factory;
extern PTransportFactory<PTxConnect> PTxConnect_factory;
extern PTransportFactory<PTxGTerminal> PTxGTerminal_factory;
extern PTransportFactory<PTxGHost> PTxGHost_factory;
extern PTransportFactory<PTxHost> PTxHost_factory;
extern PTransportFactory<PTxHostNet> PTxHostNet_factory;
extern PTransportFactory<PTxHostNp> PTxHostNp_factory;
extern PTransportFactory<PTxTerminal> PTxTerminal_factory;
extern PTransportFactory<PTxTCP> PTxTCP_factory;
extern PTransportFactory<PTxUDP> PTxUDP_factory;
extern PTransportFactory<PCmdAddMember> PCmdAddMember_factory;
extern PTransportFactory<PCmdDeleteMember> PCmdDeleteMember_factory;
extern PTransportFactory<PCmdChangeInetACLbyName> PCmdChangeInetACLbyName_factory;
extern PTransportFactory<PCmdChangeInetACLbyRange> PCmdChangeInetACLbyRange_factory;
extern PTransportFactory<PCmdDeleteInetACLbyName> PCmdDeleteInetACLbyName_factory;
extern PTransportFactory<PCmdDeleteInetACLbyRange> PCmdDeleteInetACLbyRange_factory;
extern PTransportFactory<PCmdListInetServices> PCmdListInetServices_factory;
extern PTransportFactory<PAnswerListInetServices> PAnswerListInetServices_factory;
// A linker takes an object file out of an archive whole, so a reference to any one of the five
// factories in catacl.cpp brings in all five. With every class listed, the references stay
// complete even if a class moves to another unit.
extern PTransportFactory<PAclBase> PAclBase_factory;
extern PTransportFactory<PRegACL> PRegACL_factory;
extern PTransportFactory<PPgmACL> PPgmACL_factory;
extern PTransportFactory<PCmdChangeACL> PCmdChangeACL_factory;
extern PTransportFactory<PCmdDeleteACL> PCmdDeleteACL_factory;
extern PTransportFactory<PTxSecLabel> PTxSecLabel_factory;
extern PTransportFactory<PTxVESK> PTxVESK_factory;
extern PTransportFactory<PCmdAddCategory> PCmdAddCategory_factory;
extern PTransportFactory<PCmdDeleteCategory> PCmdDeleteCategory_factory;

// Call this after static initialization, for instance from main. Constructors in different units
// run in no fixed order, so an earlier call could miss classes whose factories are not yet
// constructed. Compare the result with VESK_CATALOGUE_NAMES to learn whether the catalogue is
// complete.
int VeskCatalogueLinked() {
    // Base pointers let factories of different template types share one array. It has no stated
    // bound, so a class left out here still compiles, and its unit may then be missing from a
    // program linked from an archive.
    static PTransportFactoryBase* const anchors[] = {
        &QvBasic_factory,
        &QvCommon_factory,
        &QvSec_factory,
        &PAnswerClassList_factory,
        &PAnswerStringList_factory,
        &PTxResource_factory,
        &PTxUserDefined_factory,
        &PTxCategory_factory,
        &PTxAdmin_factory,
        &PTxSuDo_factory,
        &PTxGSuDo_factory,
        &PTxSurrogate_factory,
        &PTxUacc_factory,
        &PAnswerResource_factory,
        &PCmdListResources_factory,
        &PCmdGetResource_factory,
        &PCmdChangeResource_factory,
        &PCmdDeleteResource_factory,
        &PClassMap_factory,
        &PAnswerClassMap_factory,
        &PAnswerInitConnection_factory,
        &PAnswerLogin_factory,
        &PCmdListClasses_factory,
        &PCmdInitConnection_factory,
        &PCmdLogin_factory,
        &PCmdLogout_factory,
        &PCmdMapClass_factory,
        &PCmdListUsers_factory,
        &PAnswerUserList_factory,
        &PTxUser_factory,
        &PTxGroup_factory,
        &PCmdListGroups_factory,
        &PAnswerGroupList_factory,
        &PCmdGroupChangeUser_factory,
        &PAnswerConnectionProps_factory,
        &PCmdGroupDeleteUser_factory,
        &PTxFile_factory,
        &PTxProcess_factory,
        &PTxProgram_factory,
        &PTxSecFile_factory,
        &PCmdFileDir_factory,
        &PAnswerFileList_factory,
        &PAnswerAuditSet_factory,
        &PCmdGetAuditRecords_factory,
        &QvHostComm_factory,
        &QvHostBasic_factory,
        &PTxConnect_factory,
        &PTxGTerminal_factory,
        &PTxGHost_factory,
        &PTxHost_factory,
        &PTxHostNet_factory,
        &PTxHostNp_factory,
        &PTxTerminal_factory,
        &PTxTCP_factory,
        &PTxUDP_factory,
        &PCmdAddMember_factory,
        &PCmdDeleteMember_factory,
        &PCmdChangeInetACLbyName_factory,
        &PCmdChangeInetACLbyRange_factory,
        &PCmdDeleteInetACLbyName_factory,
        &PCmdDeleteInetACLbyRange_factory,
        &PCmdListInetServices_factory,
        &PAnswerListInetServices_factory,
        &PAclBase_factory,
        &PRegACL_factory,
        &PPgmACL_factory,
        &PCmdChangeACL_factory,
        &PCmdDeleteACL_factory,
        &PTxSecLabel_factory,
        &PTxVESK_factory,
        &PCmdAddCategory_factory,
        &PCmdDeleteCategory_factory,
    };
    int found = 0;
    // The lists are not matched by index, so their order does not affect the count. Each name that
    // is not found lowers it by one without telling which: if PRegACL alone were registered under
    // another string, the result would be 71.
    for (const char* name : VeskCatalogueNames)
        if (PTransportFactoryBase::Find(name) != nullptr)
            ++found;
    // The address of a factory object is never null, so this yields found. The test makes the
    // function read anchors, the array that holds the references.
    return anchors[0] != nullptr ? found : 0;
}
