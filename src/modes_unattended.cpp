#include "modes_unattended.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "adl.h"
#include "clock.h"

namespace {

constexpr unsigned int iTryPauseMilliseconds = 1000;   // between tries to reach the display
constexpr unsigned int iReadPauseMilliseconds = 500;   // between reads of the mode after a change
constexpr int iReadBacks = 5;                           // five reads over about two seconds

std::string RateText(float fRefreshRate)
{
    char Text[32];
    const std::to_chars_result Result = std::to_chars(Text, Text + sizeof Text, fRefreshRate);
    return std::string(Text, Result.ptr);
}

std::string ModeText(int iXRes, int iYRes, int iColourDepth, float fRefreshRate, int iOrientation)
{
    return std::to_string(iXRes) + "x" + std::to_string(iYRes) + "x" + std::to_string(iColourDepth) + "@" +
           RateText(fRefreshRate) + " rotation " + std::to_string(iOrientation);
}

std::string WantedText(const ModesRequest &Request)
{
    const ModeSpec &M = Request.Mode;
    return ModeText(M.iXRes, M.iYRes, M.iColourDepth, M.fRefreshRate, Request.Rotation);
}

std::string ModeText(const ADLMode &Mode)
{
    return ModeText(Mode.iXRes, Mode.iYRes, Mode.iColourDepth, Mode.fRefreshRate, Mode.iOrientation);
}

// The same size, depth and exact refresh rate; a NaN equals nothing.
bool IsWantedMode(const ADLMode &Mode, const ModeSpec &Wanted)
{
    return Mode.iXRes == Wanted.iXRes && Mode.iYRes == Wanted.iYRes && Mode.iColourDepth == Wanted.iColourDepth &&
           Mode.fRefreshRate == Wanted.fRefreshRate;
}

bool IsInMode(const ADLMode &Mode, const ModesRequest &Request)
{
    return IsWantedMode(Mode, Request.Mode) && Mode.iOrientation == Request.Rotation;
}

// Appends one line per step to the log file. A log that cannot be written
// is one warning on standard error, never a failure of the run.
class RunLog {
public:
    RunLog(const ModesRequest &Request, std::ostream &Err)
        : FileName(Request.LogFile),
          Prefix(std::string(Request.What == ModesRequest::Apply ? " apply" : " check") + " display="),
          Mode(" mode=" + WantedText(Request)),
          Err(Err)
    {
    }

    void SetDisplay(int DisplayIndex) { Display = std::to_string(DisplayIndex); }

    void Step(const std::string &What)
    {
        if (FileName.empty() || bBroken) {
            return;
        }
        std::ofstream Log(FileName, std::ios::app | std::ios::binary);
        Log << UtcTimestamp() << Prefix << Display << Mode << ": " << What << "\n";
        Log.flush();
        if (!Log) {
            bBroken = true;
            Err << "kx7modes: warning: cannot write the log " << FileName << "; the run goes on" << std::endl;
        }
    }

private:
    std::string FileName;
    std::string Prefix;
    std::string Mode;
    std::string Display = "none";
    std::ostream &Err;
    bool bBroken = false;
};

std::string CodeText(int iCode)
{
    return "code " + std::to_string(iCode);
}

// One run of apply or check: the library, the display found, and the log.
struct Session {
    const ModesRequest &Request;
    std::ostream &Out;
    RunLog Log;
    std::unique_ptr<ADLDisplay> Display;
    DisplayDesc Target{std::string(), 0};
    std::string Failure;  // why the last try found no display
};

int Finish(Session &S, int iStatus, const std::string &Line)
{
    S.Out << Line << std::endl;
    S.Log.Step("status " + std::to_string(iStatus) + ", " + Line);
    return iStatus;
}

std::vector<const char *> EntryPointsNeeded(const ModesRequest &Request)
{
    if (Request.What == ModesRequest::Check) {
        return {"ADL_Display_DisplayInfo_Get", "ADL_Display_Modes_Get"};
    }
    return {"ADL_Display_DisplayInfo_Get", "ADL_Display_Modes_Get", "ADL_Display_PossibleMode_Get",
            "ADL_Display_Modes_Set"};
}

// One try: loads and creates the library afresh and looks for the display.
int TryToFind(Session &S)
{
    S.Display = std::make_unique<ADLDisplay>();
    const int iInit = S.Display->InitADL();
    S.Log.Step("load and create, " + CodeText(iInit));
    if (iInit != ADL_OK) {
        S.Failure = "the display library cannot be loaded or created";
        return LibraryFailed;
    }
    const std::vector<const char *> Needed = EntryPointsNeeded(S.Request);
    const auto Missing = std::find_if(Needed.begin(), Needed.end(),
                                      [&S](const char *Name) { return !S.Display->HasEntryPoint(Name); });
    if (Missing != Needed.end()) {
        S.Failure = std::string("the display library lacks ") + *Missing;
        S.Log.Step(S.Failure);
        return LibraryFailed;
    }
    std::vector<DisplayDesc> Displays;
    const int iDisplays = S.Display->GetDisplays(Displays);
    S.Log.Step("display query, " + CodeText(iDisplays));
    if (iDisplays != ADL_OK) {
        S.Failure = "the display query failed (" + CodeText(iDisplays) + ")";
        return LibraryFailed;
    }
    const auto Found = std::find_if(Displays.begin(), Displays.end(), [&S](const DisplayDesc &Desc) {
        return Desc.NameStr.find(S.Request.Match) != std::string::npos;
    });
    if (Found == Displays.end()) {
        S.Failure = "no connected display's name holds '" + S.Request.Match + "'";
        return NoDisplay;
    }
    S.Target = *Found;
    return InMode;
}

// Tries until one try finds the display or the wait is over, about once a
// second, each try with a fresh load of the library.
int FindDisplay(Session &S)
{
    const unsigned long long iDeadline = MonotonicMilliseconds() + 1000ULL * static_cast<unsigned>(S.Request.iWaitSeconds);
    while (true) {
        const int iStatus = TryToFind(S);
        if (iStatus == InMode || MonotonicMilliseconds() >= iDeadline) {
            return iStatus;
        }
        S.Display.reset();
        PauseMilliseconds(iTryPauseMilliseconds);
    }
}

std::string DisplayName(const Session &S)
{
    return "display " + std::to_string(S.Target.DispIndex);
}

int ReadBack(Session &S, int iSet)
{
    ADLMode Current{};
    int iRead = ADL_ERR;
    for (int k = 0; k < iReadBacks; ++k) {
        if (k > 0) {
            PauseMilliseconds(iReadPauseMilliseconds);
        }
        iRead = S.Display->GetCurrentMode(S.Target.DispIndex, Current);
        S.Log.Step("read back, " + CodeText(iRead) + (iRead == ADL_OK ? ", " + ModeText(Current) : ""));
        if (iRead == ADL_OK && IsInMode(Current, S.Request)) {
            return Finish(S, InMode, "mode set: " + WantedText(S.Request) + ", read back");
        }
    }
    const std::string Found = iRead == ADL_OK ? "is in " + ModeText(Current) : "cannot be read (" + CodeText(iRead) + ")";
    return Finish(S, NotInModeAfterChange,
                  "the library accepted the change (" + CodeText(iSet) + "), but " + DisplayName(S) + " " + Found);
}

int Change(Session &S)
{
    std::vector<ADLMode> Modes;
    const int iPossible = S.Display->GetPossibleModes(S.Target.DispIndex, Modes);
    S.Log.Step("possible modes, " + CodeText(iPossible) + ", " + std::to_string(Modes.size()) + " modes");
    if (iPossible < 0) {
        return Finish(S, LibraryFailed, "the modes of " + DisplayName(S) + " cannot be read (" + CodeText(iPossible) + ")");
    }
    const auto Found = std::find_if(Modes.begin(), Modes.end(),
                                    [&S](const ADLMode &Mode) { return IsWantedMode(Mode, S.Request.Mode); });
    if (Found == Modes.end()) {
        return Finish(S, ModeNotOffered, DisplayName(S) + " does not offer " + WantedText(S.Request));
    }
    const int iModeIndex = static_cast<int>(Found - Modes.begin());
    if (S.Request.bDryRun) {
        return Finish(S, InMode, "would set " + WantedText(S.Request) + " (mode " + std::to_string(iModeIndex) +
                                     "): dry run, nothing changed");
    }
    const int iSet = S.Display->SetMode(S.Target.DispIndex, iModeIndex, S.Request.Rotation);
    S.Log.Step("change, " + CodeText(iSet));
    if (iSet < 0) {
        return Finish(S, ChangeRefused, "the library refused the change (" + CodeText(iSet) + ")");
    }
    return ReadBack(S, iSet);
}

int CheckOrApply(Session &S)
{
    S.Out << DisplayName(S) << ": " << S.Target.NameStr << std::endl;
    S.Log.SetDisplay(S.Target.DispIndex);
    ADLMode Current{};
    const int iCurrent = S.Display->GetCurrentMode(S.Target.DispIndex, Current);
    S.Log.Step("current mode, " + CodeText(iCurrent) + (iCurrent == ADL_OK ? ", " + ModeText(Current) : ""));
    if (iCurrent != ADL_OK) {
        return Finish(S, LibraryFailed, "the current mode of " + DisplayName(S) + " cannot be read (" + CodeText(iCurrent) + ")");
    }
    const bool bInMode = IsInMode(Current, S.Request);
    if (S.Request.What == ModesRequest::Check) {
        return bInMode ? Finish(S, InMode, "in mode " + WantedText(S.Request))
                       : Finish(S, NotInMode, "not in mode " + WantedText(S.Request) + "; " + DisplayName(S) +
                                                  " is in " + ModeText(Current));
    }
    if (bInMode && !S.Request.bForce) {
        return Finish(S, InMode, "already in mode " + WantedText(S.Request) + ": nothing changed");
    }
    return Change(S);
}

}  // namespace

int RunUnattended(const ModesRequest &Request, std::ostream &Out, std::ostream &Err)
{
    Session S{Request, Out, RunLog(Request, Err), nullptr, {std::string(), 0}, std::string()};
    const int iFound = FindDisplay(S);
    if (iFound != InMode) {
        return Finish(S, iFound, S.Failure);
    }
    return CheckOrApply(S);
}
