// libFuzzer target: the input bytes become a stand-in library, then the whole
// fixed run, one of kx7modes' forms (its verbs too) and a few mode-list calls
// run over it in-process.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "vendor/adl.h"
#include "kx7mode/display_setup.h"
#include "kx7modes/dispatcher.h"
#include "vendor_standin/standin.h"

namespace {

// About half the draws come from the table, where three of seven entries are 0, so success turns
// up in roughly one draw in five. A plain random int would almost never be 0, and few runs would
// get past their first call. Once the input is used up, the coin gives false and the result is the
// smallest int, a failure.
int ResultCode(FuzzedDataProvider &In)
{
    const int Codes[] = {0, 0, 0, -1, -2, 1, std::numeric_limits<int>::max()};
    return In.ConsumeBool() ? In.PickValueInArray(Codes) : In.ConsumeIntegral<int>();
}

int DisplayIndex(FuzzedDataProvider &In)
{
    // The same narrow range serves the display records, the mode lists' keys and the later calls,
    // so that they often name the same display. It also lets two records share an index, and lets
    // -1 through.
    return In.ConsumeIntegralInRange(-1, 4);
}

// A reply's count never claims more records than the list holds: a library
// that lies about a list it hands back cannot be read safely by anyone.
standin::ListReply Reply(FuzzedDataProvider &In, std::size_t iRecords)
{
    standin::ListReply Result;
    Result.iResult = ResultCode(In);
    Result.bNullList = In.ConsumeProbability<float>() < 0.1f;
    if (In.ConsumeProbability<float>() < 0.2f) {
        Result.bCountSet = true;
        // A null list has no records to overrun, so its count may be any int. With two records the
        // count runs from -3 to 2, which covers negative, zero and short counts.
        Result.iCount =
            Result.bNullList ? In.ConsumeIntegral<int>() : In.ConsumeIntegralInRange(-3, static_cast<int>(iRecords));
    }
    return Result;
}

float RefreshRate(FuzzedDataProvider &In)
{
    // NaN and infinity have to be listed here, because ConsumeFloatingPoint gives finite values
    // only. The last entry is the float just under 61, about 60.999996, which tells rounding from
    // truncation.
    const float Rates[] = {61.0f,
                           60.0f,
                           59.94f,
                           std::nanf(""),
                           std::numeric_limits<float>::infinity(),
                           -0.0f,
                           std::nextafter(61.0f, 0.0f)};
    return In.ConsumeBool() ? In.PickValueInArray(Rates) : In.ConsumeFloatingPoint<float>();
}

// Each field has its own coin between a usual value and any int, so about one mode in eight is
// 800x600 at 32 bits whole, and others miss in a single field. That keeps the fixed request in
// ModeListCalls within reach. The index is passed in, so that a mode carries the number of the
// display whose list holds it.
ADLMode Mode(FuzzedDataProvider &In, int iDisplay)
{
    ADLMode M{};
    M.displayID.iDisplayLogicalIndex = iDisplay;
    M.iXRes = In.ConsumeBool() ? 800 : In.ConsumeIntegral<int>();
    M.iYRes = In.ConsumeBool() ? 600 : In.ConsumeIntegral<int>();
    M.iColourDepth = In.ConsumeBool() ? 32 : In.ConsumeIntegral<int>();
    M.fRefreshRate = RefreshRate(In);
    M.iOrientation = In.ConsumeBool() ? 90 * In.ConsumeIntegralInRange(0, 3) : In.ConsumeIntegral<int>();
    M.iModeFlag = In.ConsumeIntegral<int>();
    return M;
}

// Expects a Field that is already zeroed, as Display's D{} leaves it: the copy writes the text
// alone and adds no terminator. A text of ADL_MAX_PATH characters fills the array and leaves no
// zero at its end.
void Name(FuzzedDataProvider &In, char (&Field)[ADL_MAX_PATH])
{
    std::string Text = In.ConsumeBool() ? "KX7_DISP" : "";
    Text += In.ConsumeRandomLengthString(ADL_MAX_PATH);
    // The prefix comes on top of up to ADL_MAX_PATH random characters, so the text can be 8
    // characters too long for the array. Without this cut the copy would write past Field.
    Text.resize(std::min<std::size_t>(Text.size(), ADL_MAX_PATH));
    std::copy(Text.begin(), Text.end(), Field);
}

ADLDisplayInfo Display(FuzzedDataProvider &In)
{
    ADLDisplayInfo D{};
    D.displayID.iDisplayLogicalIndex = DisplayIndex(In);
    D.iDisplayType = In.ConsumeIntegralInRange(-1, 7);
    // The OR can only set the connected bit. When the coin is false the random value still decides
    // it, so about three displays in four are connected.
    D.iDisplayInfoValue = In.ConsumeIntegral<int>() | (In.ConsumeBool() ? ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED : 0);
    Name(In, D.strDisplayName);
    Name(In, D.strDisplayManufacturerName);
    return D;
}

// Mostly a run at the console; else another session, as SYSTEM or not,
// with the run at the console ending in any way.
standin::SessionState Session(FuzzedDataProvider &In)
{
    standin::SessionState Given;
    if (In.ConsumeProbability<float>() < 0.8f) {
        return Given;
    }
    // These facts are drawn independently, so combinations that a real session would not show also
    // occur.
    Given.Where.ProcessSession = In.ConsumeIntegralInRange<unsigned long>(0, 2);
    Given.Where.System = In.ConsumeBool();
    Given.Where.Administrator = In.ConsumeBool();
    Given.Where.ConsoleUser = In.ConsumeBool();
    Given.Where.ConsoleLocked = In.ConsumeBool();
    Given.Run.Started = In.ConsumeBool();
    // A failed call is named only when the run did not start, which keeps these two fields
    // consistent. The fields below are filled either way.
    Given.Run.FailedCall = Given.Run.Started ? "" : "CreateProcessAsUserW";
    Given.Run.TimedOut = In.ConsumeProbability<float>() < 0.2f;
    Given.Run.ExitStatus = ResultCode(In);
    // A long output can use up the input. Later draws then give their lowest value: a probability
    // of 0, which passes each "less than" test, and the low end of each range.
    Given.Run.Output = In.ConsumeRandomLengthString(70000);
    Given.Forged = In.ConsumeProbability<float>() < 0.2f;
    return Given;
}

// A folder's or program's security: trusted, a user's, or anyone's, with
// any ACEs.
SecurityDescription Security(FuzzedDataProvider &In)
{
    // These are SYSTEM, the Administrators, Users, Authenticated Users, Creator Owner, Owner
    // Rights, an ordinary account and a built-in administrator account. Owners and entries draw
    // from the same list, so an entry can name the owner itself.
    const char *const Sids[] = {"S-1-5-18",
                                "S-1-5-32-544",
                                "S-1-5-32-545",
                                "S-1-5-11",
                                "S-1-3-0",
                                "S-1-3-4",
                                "S-1-5-21-1-2-3-1001",
                                "S-1-5-21-1-2-3-500",
                                ""};
    SecurityDescription Given;
    Given.OwnerSid = In.PickValueInArray(Sids);
    Given.NullDacl = In.ConsumeProbability<float>() < 0.05f;
    Given.Entries.resize(In.ConsumeIntegralInRange(0, 4));
    for (AccessEntry &Entry : Given.Entries) {
        // A braced list is evaluated from left to right, so the same bytes give the same entry
        // with any compiler.
        Entry = {In.ConsumeIntegralInRange<unsigned>(0, 12),
                 In.ConsumeIntegralInRange<unsigned>(0, 0x1F),
                 In.ConsumeIntegral<unsigned long>(),
                 In.PickValueInArray(Sids)};
    }
    return Given;
}

// Mostly no folders to judge; else a few, for the privileged runs' warning.
std::vector<SecuredObject> ProgramChain(FuzzedDataProvider &In)
{
    std::vector<SecuredObject> Chain(In.ConsumeProbability<float>() < 0.8f ? 0 : In.ConsumeIntegralInRange(1, 3));
    for (SecuredObject &Object : Chain) {
        Object.Path = In.ConsumeRandomLengthString(40);
        Object.Role = In.ConsumeBool() ? TrustRole::Program : TrustRole::Above;
        // Windows error 5 is access denied. The security below is drawn even so, and an object can
        // carry both an error and a description.
        Object.Error = In.ConsumeProbability<float>() < 0.1f ? 5 : 0;
        Object.Security = Security(In);
    }
    return Chain;
}

// A DEVMODE's display fields, mostly near a real mode, else anything.
DeviceMode WindowsMode(FuzzedDataProvider &In)
{
    // Drawn once for the whole mode: the fields that go through Field are either all near their
    // values or all random.
    const bool Any = In.ConsumeProbability<float>() < 0.2f;
    const auto Field = [&In, Any](unsigned long Near) {
        // Near 800 gives 800 to 802, and near 60 gives 60 to 62, so modes that differ by one or
        // two are common.
        return Any ? In.ConsumeIntegral<unsigned long>() : Near + In.ConsumeIntegralInRange<unsigned long>(0, 2);
    };
    return {In.ConsumeIntegral<unsigned long>(),
            Field(In.ConsumeBool() ? 800 : 600),
            Field(In.ConsumeBool() ? 600 : 800),
            Field(In.ConsumeBool() ? 32 : 16),
            Field(60),
            Field(0)};
}

// Windows' display calls: the null driver's desk, or up to three displays
// with random names, modes and answers.
standin::WindowsDesk WindowsDeskFrom(FuzzedDataProvider &In)
{
    // Fields that are not set below keep the null driver's values.
    standin::WindowsDesk Desk = standin::NullDriverDesk();
    if (In.ConsumeProbability<float>() < 0.3f) {
        return Desk;
    }
    Desk.Declared = true;
    Desk.Missing = In.ConsumeProbability<float>() < 0.05f;
    const long Answers[] = {0, 50, 5, 122, -1};
    Desk.ConfigAnswer = In.PickValueInArray(Answers);
    Desk.Displays.resize(In.ConsumeIntegralInRange(0, 3));
    for (standin::WindowsMonitor &Display : Desk.Displays) {
        Display.Device = In.ConsumeBool() ? "\\\\.\\DISPLAY1" : In.ConsumeRandomLengthString(20);
        Display.Monitor = In.ConsumeBool() ? "KX7_DISP" : In.ConsumeRandomLengthString(40);
        Display.PnpName = In.ConsumeRandomLengthString(40);
        Display.Adapter = In.ConsumeRandomLengthString(40);
        Display.Modes.resize(In.ConsumeIntegralInRange(0, 8));
        for (DeviceMode &Mode : Display.Modes) {
            Mode = WindowsMode(In);
        }
        Display.Current = WindowsMode(In);
        Display.HasCurrent = In.ConsumeProbability<float>() < 0.9f;
        // The test and the change answer separately, so a mode can pass its test and still be
        // refused when it is applied.
        Display.TestAnswer = In.ConsumeIntegralInRange<long>(-7, 1);
        Display.ChangeAnswer = In.ConsumeIntegralInRange<long>(-7, 1);
        Display.ReadsBeforeShown = In.ConsumeIntegralInRange(-1, 6);
    }
    return Desk;
}

standin::Scenario ScenarioFrom(FuzzedDataProvider &In)
{
    standin::Scenario Scene;
    if (In.ConsumeProbability<float>() < 0.9f) {
        Scene.Files.insert(In.ConsumeBool() ? "atiadlxx.dll" : "atiadlxy.dll");
    }
    for (const standin::Export &EntryPoint : standin::Exports()) {
        // Each export is dropped on its own, so a library may lack several at once.
        if (In.ConsumeProbability<float>() < 0.05f) {
            Scene.MissingEntryPoints.insert(EntryPoint.Name);
        }
    }
    Scene.iCreateResult = ResultCode(In);
    Scene.iDestroyResult = ResultCode(In);
    Scene.bAllocationFails = In.ConsumeProbability<float>() < 0.03f;
    Scene.iLoadFailures = In.ConsumeIntegralInRange(0, 3);
    Scene.iCreateFailures = In.ConsumeIntegralInRange(0, 3);
    Scene.Displays.resize(In.ConsumeIntegralInRange(0, 5));
    for (ADLDisplayInfo &D : Scene.Displays) {
        D = Display(In);
        // Pushed once per display, so that ConnectAfter stays in step with Displays by position.
        Scene.ConnectAfter.push_back(In.ConsumeIntegralInRange(0, 4));
    }
    // Has to follow the filling of Displays, whose size is the upper limit of the count.
    Scene.DisplayInfoReply = Reply(In, Scene.Displays.size());
    for (int iDisplays = In.ConsumeIntegralInRange(0, 3); iDisplays > 0; --iDisplays) {
        const int iDisplay = DisplayIndex(In);
        // An index drawn twice reaches the same entry again, and the later round overwrites the
        // earlier one, so there may be fewer lists than rounds.
        standin::DisplayModes &Modes = Scene.Modes[iDisplay];
        Modes.CurrentModes.resize(In.ConsumeIntegralInRange(0, 2));
        for (ADLMode &M : Modes.CurrentModes) {
            M = Mode(In, iDisplay);
        }
        Modes.PossibleModes.resize(In.ConsumeIntegralInRange(0, 8));
        for (ADLMode &M : Modes.PossibleModes) {
            M = Mode(In, iDisplay);
        }
        Modes.CurrentReply = Reply(In, Modes.CurrentModes.size());
        Modes.PossibleReply = Reply(In, Modes.PossibleModes.size());
        Modes.iSetResult = ResultCode(In);
        Modes.iReadsBeforeApplied = In.ConsumeIntegralInRange(-1, 6);
        Modes.iPossibleFailsFirst = In.ConsumeIntegralInRange(0, 2);
        Modes.iPossibleEmptyFirst = In.ConsumeIntegralInRange(0, 2);
    }
    const char *const Locks[] = {"", "free", "busy", "abandoned", "squatted", "refused"};
    Scene.Lock = In.PickValueInArray(Locks);
    Scene.Session = Session(In);
    Scene.ProgramChain = ProgramChain(In);
    Scene.Windows = WindowsDeskFrom(In);
    return Scene;
}

// One of kx7modes' forms, with options the library's answers meet or miss;
// the clock of the native build makes every wait instant.
std::vector<std::string> ModesArguments(FuzzedDataProvider &In)
{
    // The words are fixed because random text would seldom get past the parsing of options. The
    // values are ones the scenario can produce: DISP is part of KX7_DISP, and 59.94 is among the
    // listed refresh rates.
    static const std::vector<std::vector<std::string>> Forms = {
        {},
        {"list", "--json"},
        {"1", "0", "90"},
        {"apply"},
        {"apply", "--force"},
        {"apply", "--dry-run"},
        {"apply", "--wait", "3", "--mode", "800x600@59.94", "--rotation", "0"},
        {"check"},
        {"check", "--match", "DISP", "--wait", "2"},
        {"list", "--via", "windows"},
        {"list", "--via", "windows", "--json"},
        {"apply", "--via", "windows"},
        {"apply", "--via", "windows", "--rotation", "270", "--mode", "800x600@60"},
        {"check", "--via", "windows", "--match", "DISP"},
        {"apply", "--via", "auto", "--wait", "2"},
    };
    // The range includes both ends, hence the size less one: 15 forms give indexes 0 to 14.
    return Forms[In.ConsumeIntegralInRange<std::size_t>(0, Forms.size() - 1)];
}

void ModeListCalls(FuzzedDataProvider &In)
{
    ADLDisplay Display;
    if (Display.InitADL() != ADL_OK) {
        return;
    }
    std::vector<std::string> Modes;
    // These live outside the loop, so each GetModes call starts with what the one before left in
    // them.
    int iActive = 0;
    int iRotation = 0;
    for (int iCalls = In.ConsumeIntegralInRange(0, 6); iCalls > 0; --iCalls) {
        switch (In.ConsumeIntegralInRange(0, 2)) {
        case 0: Display.GetModes(DisplayIndex(In), Modes, &iActive, &iRotation); break;
        // A list holds at most eight possible modes, indexes 0 to 7, so -1, 8 and 9 are outside
        // every list.
        case 1: Display.SetMode(DisplayIndex(In), In.ConsumeIntegralInRange(-1, 9), In.ConsumeIntegral<int>()); break;
        default: Display.SetMode(DisplayIndex(In), 800, 600, 32, 61, 90); break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The runs' lines are of no interest; libFuzzer reports on stderr.
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

// The scenario, the tool's arguments and the mode-list calls draw from one provider in that order,
// so adding or moving a draw changes what saved inputs mean. What the runs return is ignored,
// since failing is a normal outcome here; a finding is a crash, a hang or a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    FuzzedDataProvider In(Data, Size);
    standin::Reset(ScenarioFrom(In));
    RunDisplaySetup();
    std::ostringstream Lines;
    RunModesTool(ModesArguments(In), Lines, Lines);
    ModeListCalls(In);
    return 0;
}
