// Loading, creating and unloading the library through ADLDisplay's states.

#include "unit/vendor_fixture.h"

namespace {

// Drives ADLDisplay through its life: nothing loaded, library held but not created, ready, and
// destroyed. Tables of scenario texts feed two parameterized tests, one comparing the whole
// journal after destruction and one showing that an unusable object makes no calls. Separate tests
// cover a retry after a failed load, the order of entry point lookups, and the memory helpers.
// Destruction is part of what is tested, so several tests hold the object in an inner block and
// read the records only after it closes.
struct InitCase {
    const char *Name;
    const char *Scenario;
    int iFirstResult;
    int iSecondResult;
    std::vector<std::string> Journal;  // after the object is destroyed
    // Failure messages then show the case's name instead of a dump of the struct.
    friend void PrintTo(const InitCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

// The trailing 1 is the iEnumConnectedAdapters argument.
const char *const CreateCall = "ADL_Main_Control_Create callback=allocates 1";

// Only a create result of exactly -1 makes InitADL fail: -2 and 1 both give ADL_OK. Once a library
// is held, a failed create is not tried again, so the second call repeats ADL_ERR and the journal
// still has one create line. Shut-down does not depend on create having worked; "CreateMissing"
// still expects the destroy call, and it is left out only where that entry point is missing too.
// With both files present the first name wins and the second is not attached.
std::vector<InitCase> InitCases()
{
    return {
        {"NoFile", "", ADL_ERR, ADL_ERR, {}},
        {"FirstName",
         "file atiadlxx.dll\nfile atiadlxy.dll",
         ADL_OK,
         ADL_OK,
         {"attach system32\\atiadlxx.dll", CreateCall, "ADL_Main_Control_Destroy", "detach FreeLibrary"}},
        {"SecondName",
         "file atiadlxy.dll",
         ADL_OK,
         ADL_OK,
         {"attach system32\\atiadlxy.dll", CreateCall, "ADL_Main_Control_Destroy", "detach FreeLibrary"}},
        {"CreateFails",
         "file atiadlxx.dll\ncreate -1",
         ADL_ERR,
         ADL_ERR,
         {"attach system32\\atiadlxx.dll", CreateCall, "ADL_Main_Control_Destroy", "detach FreeLibrary"}},
        {"CreateMissing",
         "file atiadlxx.dll\nmissing ADL_Main_Control_Create",
         ADL_ERR,
         ADL_ERR,
         {"attach system32\\atiadlxx.dll", "ADL_Main_Control_Destroy", "detach FreeLibrary"}},
        {"CreateAndDestroyMissing",
         "file atiadlxx.dll\nmissing ADL_Main_Control_Create\nmissing ADL_Main_Control_Destroy",
         ADL_ERR,
         ADL_ERR,
         {"attach system32\\atiadlxx.dll", "detach FreeLibrary"}},
        {"CreateErrorBelowMinusOne",
         "file atiadlxx.dll\ncreate -2",
         ADL_OK,
         ADL_OK,
         {"attach system32\\atiadlxx.dll", CreateCall, "ADL_Main_Control_Destroy", "detach FreeLibrary"}},
        {"CreateWarning",
         "file atiadlxx.dll\ncreate 1",
         ADL_OK,
         ADL_OK,
         {"attach system32\\atiadlxx.dll", CreateCall, "ADL_Main_Control_Destroy", "detach FreeLibrary"}},
        {"DestroyMissing",
         "file atiadlxx.dll\nmissing ADL_Main_Control_Destroy",
         ADL_OK,
         ADL_OK,
         {"attach system32\\atiadlxx.dll", CreateCall, "detach FreeLibrary"}},
    };
}

class InitADLTest : public StandinTest, public ::testing::WithParamInterface<InitCase> {};

// Calling InitADL twice loads and creates at most once, and destruction
// shuts down and unloads whatever was loaded, whatever InitADL returned.
TEST_P(InitADLTest, LoadsCreatesAndReleases)
{
    const InitCase &Case = GetParam();
    Given(Case.Scenario);
    {
        // The inner block ends the object's life before the journal is compared, because the
        // destroy and detach lines come from its destructor.
        ADLDisplay Display;
        EXPECT_EQ(Display.InitADL(), Case.iFirstResult);
        EXPECT_EQ(Display.InitADL(), Case.iSecondResult);
    }
    // Comparing the whole journal, not a selection, also catches a second attach or create made by
    // the repeated InitADL.
    EXPECT_EQ(Calls(), Case.Journal);
}

// googletest needs unique test names made of letters, digits and underscores, so a new case's Name
// must keep to that.
INSTANTIATE_TEST_SUITE_P(States, InitADLTest, ::testing::ValuesIn(InitCases()),
                         [](const ::testing::TestParamInfo<InitCase> &Info) { return Info.param.Name; });

// Every operation that needs the library answers its failure value and asks
// the library nothing: before InitADL, when no file loads, and when the
// library is held but could not be created.
struct UnusableCase {
    const char *Name;
    const char *Scenario;
    // False leaves the object as constructed, with a loadable file at hand, to show that
    // operations do not load the library by themselves.
    bool bCallInitADL;
    friend void PrintTo(const UnusableCase &Case, std::ostream *Out) { *Out << Case.Name; }
};

class UnusableObjectTest : public StandinTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableObjectTest, OperationsCallNothing)
{
    Given(GetParam().Scenario);
    ADLDisplay Display;
    if (GetParam().bCallInitADL) {
        EXPECT_EQ(Display.InitADL(), ADL_ERR);
    }
    // A failed create has already left attach and create lines in the journal, so the later check
    // compares with this snapshot, not with an empty list.
    const std::vector<std::string> JournalAfterInit = Calls();

    std::vector<DisplayDesc> Displays = {{"kept", 7}};
    EXPECT_EQ(Display.GetDisplays(Displays), ADL_ERR);
    ASSERT_EQ(Displays.size(), 1u);
    EXPECT_EQ(Displays[0].NameStr, "kept");
    EXPECT_EQ(Display.GetPrimaryDisplayName(), "");
    // This overload names the mode by its values; the one with three arguments below takes an
    // index into the stored list. Both must refuse.
    EXPECT_EQ(Display.SetMode(0, 800, 600, 32, 61, 90), ADL_ERR);
    std::vector<std::string> Modes = {"kept"};
    int iActive = 5;
    int iRotation = 6;
    EXPECT_EQ(Display.GetModes(0, Modes, &iActive, &iRotation), ADL_ERR);
    EXPECT_EQ(Modes, std::vector<std::string>{"kept"});
    // 5 and 6 are arbitrary marks: if they survive, GetModes did not write to its outputs before
    // failing.
    EXPECT_EQ(iActive, 5);
    EXPECT_EQ(iRotation, 6);
    EXPECT_EQ(Display.SetMode(0, 0, 90), ADL_ERR);
    EXPECT_EQ(Calls(), JournalAfterInit);
}

INSTANTIATE_TEST_SUITE_P(
    States, UnusableObjectTest,
    ::testing::Values(UnusableCase{"BeforeInitADL", "file atiadlxx.dll", false}, UnusableCase{"NoFile", "", true},
                      UnusableCase{"CreateFailed", "file atiadlxx.dll\ncreate -1", true},
                      UnusableCase{"CreateMissing", "file atiadlxx.dll\nmissing ADL_Main_Control_Create", true}),
    [](const ::testing::TestParamInfo<UnusableCase> &Info) { return Info.param.Name; });

// When no file loaded, a later InitADL tries again.
TEST_F(StandinTest, InitADLRetriesLoadingAfterNoFile)
{
    Given("");
    ADLDisplay Display;
    EXPECT_EQ(Display.InitADL(), ADL_ERR);
    // Swaps the scenario while Display stays alive, so the second InitADL runs on an object that
    // has already failed once.
    standin::Reset(scenario::ParseLibrary(ReadyLibrary, "given"));
    EXPECT_EQ(Display.InitADL(), ADL_OK);
    // Retrying applies only while no library is held; after a failed create, InitADL keeps
    // answering ADL_ERR without a new attempt.
    EXPECT_EQ(CallsTo("attach"), std::vector<std::string>{"attach system32\\atiadlxx.dll"});
}

// InitADL looks up the create call, then every entry point the object holds,
// in this order, once; destruction looks up the shut-down call.
TEST_F(StandinTest, InitADLLooksUpEachEntryPointInOrder)
{
    // One missing entry point must neither stop the lookups after it nor make InitADL fail.
    // Operations that need it report the lack later.
    Given(std::string(ReadyLibrary) + "missing ADL_Adapter_Active_Get");
    {
        ADLDisplay Display;
        ASSERT_EQ(Display.InitADL(), ADL_OK);
        ASSERT_EQ(Display.InitADL(), ADL_OK);
    }
    // Thirteen names in all: create, the eleven held entry points, then destroy from the
    // destructor. The second InitADL adds none.
    EXPECT_EQ(standin_loader::Lookups(),
              (std::vector<std::string>{"ADL_Main_Control_Create",
                                        "ADL_Display_Modes_Get",
                                        "ADL_Display_Modes_Set",
                                        "ADL_Adapter_NumberOfAdapters_Get",
                                        "ADL_Adapter_AdapterInfo_Get",
                                        "ADL_Adapter_Active_Get",
                                        "ADL_Display_DisplayInfo_Get",
                                        "ADL_Display_ModeTimingOverride_Get",
                                        "ADL_Display_ModeTimingOverride_Set",
                                        "ADL_Display_ModeTimingOverrideList_Get",
                                        "ADL_Adapter_VideoBiosInfo_Get",
                                        "ADL_Display_PossibleMode_Get",
                                        "ADL_Main_Control_Destroy"}));
}

// These helpers work without a library, so the test needs neither the fixture nor a scenario.
TEST(MemoryTest, AllocAndFree)
{
    void *lpBuffer = ADL_Main_Memory_Alloc(16);
    ASSERT_NE(lpBuffer, nullptr);
    // Free takes the pointer's address so that it can null the caller's pointer, which makes a
    // second call harmless.
    ADL_Main_Memory_Free(&lpBuffer);
    EXPECT_EQ(lpBuffer, nullptr);
    ADL_Main_Memory_Free(&lpBuffer);  // a null buffer is left alone
    EXPECT_EQ(lpBuffer, nullptr);
}

}  // namespace
