#include "rules/watch_events.h"

#include <algorithm>
#include <cstddef>

#include "platform/clock.h"
#include "rules/object_security.h"
#include "platform/session.h"
#include "rules/windows_error.h"

namespace {

// A claim just made holds no record for the moment its maker takes to
// write one: looked at again, a few times, before it counts as forged.
constexpr int kClaimLooks = 10;
constexpr unsigned int kClaimLookPauseMilliseconds = 50;

enum class ClaimTry { Held, OtherRuns, PassedOver, Failed };

std::string Windows(unsigned long Error)
{
    return "(" + WindowsError(Error) + ")";
}

std::string OwnerText(const std::string &Sid)
{
    return Sid.empty() ? std::string("an owner that cannot be read") : Sid;
}

// A line for the log about Name: what was found there, and what came of it.
std::string FoundLine(const std::string &Name, const std::string &What, const char *Then)
{
    std::string Line = Name;
    Line += What;
    Line += Then;
    return Line;
}

// Why an object found under Name is not a watcher's of this user's, as the
// line's middle; empty when it is.
std::string SquattedBecause(const NamedObject &Found, const std::vector<std::string> &User)
{
    switch (Found.What) {
    case NamedObject::OtherKind: return "another kind of object has the name";
    case NamedObject::Refused: return "it cannot be opened " + Windows(Found.Error);
    default: break;
    }
    if (!OwnedBySystemAdministratorsOr(Found.OwnerSid, User)) {
        return "owned by " + OwnerText(Found.OwnerSid) + ", not SYSTEM, the administrators or this user";
    }
    return std::string();
}

// Claim number Each: made and held, another watcher's that runs, or passed
// over with a line in Claim.Found.
ClaimTry TryClaim(WatchEvents::Listener &Own, int Each, const std::vector<std::string> &User, WatchClaim &Claim)
{
    const std::string Name = WatcherClaimName(Each);
    NamedObject Found;
    for (int Look = 0; Look < kClaimLooks; ++Look) {
        Found = LookAtClaim(Name);
        if (Found.What == NamedObject::Absent) {
            Found = MakeClaim(Own, Name, WatcherClaimSddl(User.front()));
            if (Found.What == NamedObject::Made) {
                return ClaimTry::Held;
            }
            if (Found.What == NamedObject::Refused) {
                Claim.Problem = "cannot make " + Name + " " + Windows(Found.Error);
                return ClaimTry::Failed;
            }
            if (Found.What == NamedObject::Found) {
                continue;  // another process made it since the look: look at it
            }
        }
        const std::string Squatted = SquattedBecause(Found, User);
        if (!Squatted.empty()) {
            Claim.Found.push_back(FoundLine(Name, " is squatted: " + Squatted, "; passed over"));
            return ClaimTry::PassedOver;
        }
        if (Found.Record.Process != 0 && WatcherRuns(Found.Record)) {
            Claim.Other = static_cast<unsigned long>(Found.Record.Process);
            return ClaimTry::OtherRuns;
        }
        if (Found.Record.Process != 0) {
            break;
        }
        PauseMilliseconds(kClaimLookPauseMilliseconds);
    }
    Claim.Found.push_back(FoundLine(
        Name,
        Found.Record.Process == 0 ? std::string(" names no process")
                                  : " names process " + std::to_string(Found.Record.Process) + ", which does not run",
        " (a stale or forged claim); passed over"));
    return ClaimTry::PassedOver;
}

// The stop event of claim Each, once the claim is held: the watcher's own,
// or false with a line (or a problem) when the name was there before.
bool OwnStopEvent(WatchEvents::Listener &Own, int Each, const std::string &UserSid, WatchClaim &Claim)
{
    const std::string Name = WatcherStopName(Each);
    const NamedObject Stop = MakeStopEvent(Own, Name, WatcherStopSddl(UserSid));
    if (Stop.What == NamedObject::Made) {
        return true;
    }
    if (Stop.What == NamedObject::Refused) {
        Claim.Problem = "cannot make " + Name + " " + Windows(Stop.Error);
        return false;
    }
    // No watcher holds this claim but this one: whatever was under the
    // name before is not a watcher's.
    Claim.Found.push_back(FoundLine(Name,
                                    Stop.What == NamedObject::OtherKind
                                        ? std::string(" is squatted: another kind of object has the name")
                                        : " is squatted: it was made before, owned by " + OwnerText(Stop.OwnerSid),
                                    "; not waited on, its claim passed over"));
    return false;
}

bool Trusted(const NamedObject &Claim, const std::vector<std::string> &User)
{
    return Claim.What == NamedObject::Found && SquattedBecause(Claim, User).empty() && Claim.Record.Process != 0;
}

// Text into a record's field, cut to fit, ending in a zero.
template <std::size_t Size>
void Put(char (&Field)[Size], const std::string &Text)
{
    const std::size_t Length = std::min(Text.size(), Size - 1);
    std::copy(Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(Length), Field);
    std::fill(Field + Length, Field + Size, '\0');
}

// A record's texts end in a zero, whatever the claim's maker wrote.
void Terminate(WatcherRecord &Record)
{
    Record.Since[sizeof Record.Since - 1] = '\0';
    Record.LastChange[sizeof Record.LastChange - 1] = '\0';
    Record.HeldUntil[sizeof Record.HeldUntil - 1] = '\0';
    Record.User[sizeof Record.User - 1] = '\0';
}

// The watcher of session Where, if one runs there: in this session, a
// claim of this user's (or SYSTEM's, or the administrators'); in another,
// one whose owner is the user its record names, or SYSTEM or the
// administrators, and whose process runs in that session.
void FindWatcher(SessionWatcher &Where, bool Own, const std::vector<std::string> &User)
{
    for (int Each = 0; Each < kWatcherClaims; ++Each) {
        const std::string Name = Own ? WatcherClaimName(Each) : WatcherNameIn(WatcherClaimName(Each), Where.Session);
        NamedObject Claim = LookAtClaim(Name);
        Terminate(Claim.Record);
        const std::vector<std::string> Whose = Own ? User : std::vector<std::string>{Claim.Record.User};
        if (!Own && Whose.front().empty()) {
            continue;
        }
        if (Trusted(Claim, Whose) && WatcherRunsIn(Claim.Record, Where.Session)) {
            Where.Runs = true;
            Where.Record = Claim.Record;
            Where.Claim = Each;
            return;
        }
    }
}

}  // namespace

WatchClaim WatchEvents::Open()
{
    WatchClaim Claim;
    const std::vector<std::string> User = WatcherUserSids();
    if (User.empty() || User.front().empty()) {
        Claim.Problem = "the running user's SID cannot be read";
        return Claim;
    }
    for (int Each = 0; Each < kWatcherClaims; ++Each) {
        switch (TryClaim(*Own, Each, User, Claim)) {
        case ClaimTry::OtherRuns: Claim.What = WatchClaim::OtherWatcher; return Claim;
        case ClaimTry::Failed: return Claim;
        case ClaimTry::PassedOver: continue;
        case ClaimTry::Held: break;
        }
        if (!OwnStopEvent(*Own, Each, User.front(), Claim)) {
            DropClaim(*Own);
            if (!Claim.Problem.empty()) {
                return Claim;
            }
            continue;
        }
        if (!Listen(*Own, Claim.Problem)) {
            return Claim;
        }
        if (Each > 0) {
            Claim.Found.push_back("claimed " + WatcherClaimName(Each) + " instead");
        }
        Claim.What = WatchClaim::Watching;
        UserSid = User.front();
        Since = UtcTimestamp();
        Publish(WatcherTally());
        return Claim;
    }
    Claim.Problem =
        "each of the watcher's " + std::to_string(kWatcherClaims) + " names is taken (the log says by what)";
    return Claim;
}

void WatchEvents::Publish(const WatcherTally &Tally)
{
    WatcherRecord Record;
    Record.Passes = Tally.Passes;
    Record.Changes = Tally.Changes;
    Put(Record.Since, Since);
    Put(Record.LastChange, Tally.LastChange);
    Put(Record.HeldUntil, Tally.HeldUntil);
    Put(Record.User, UserSid);
    WriteRecord(*Own, Record);
}

bool IsUsersSession(int State)
{
    return State == 0 || State == 4;
}

std::string WatcherNameIn(const std::string &Name, unsigned long Session)
{
    const std::string Local = "Local\\";
    return "Session\\" + std::to_string(Session) + "\\" + Name.substr(Name.rfind(Local, 0) == 0 ? Local.size() : 0);
}

std::vector<SessionWatcher> SeeWatchers(bool Everywhere)
{
    const SessionInfo Here = CurrentSession();
    std::vector<SessionWatcher> Sessions;
    if (Everywhere) {
        Sessions = LoggedOnSessions();
    }
    // This session is always looked at, unless it is the services' (a
    // SYSTEM run's session 0), which holds no user's watcher.
    const bool Listed = std::any_of(Sessions.begin(), Sessions.end(), [&Here](const SessionWatcher &Each) {
        return Each.Session == Here.ProcessSession;
    });
    if (!Listed && Here.ProcessSession != 0) {
        SessionWatcher Own;
        Own.Session = Here.ProcessSession;
        Sessions.insert(Sessions.begin(), Own);
    }
    const std::vector<std::string> User = WatcherUserSids();
    for (SessionWatcher &Each : Sessions) {
        FindWatcher(Each, Each.Session == Here.ProcessSession, User);
    }
    return Sessions;
}

std::vector<WatcherStop> StopWatchers(bool Everywhere, unsigned long Milliseconds)
{
    const unsigned long Here = CurrentSession().ProcessSession;
    std::vector<WatcherStop> Stops;
    std::vector<WatcherRecord> Asked;
    for (const SessionWatcher &Each : SeeWatchers(Everywhere)) {
        if (!Each.Runs) {
            continue;
        }
        WatcherStop Stop;
        Stop.Session = Each.Session;
        Stop.Process = static_cast<unsigned long>(Each.Record.Process);
        const std::string Name = WatcherStopName(Each.Claim);
        Stop.What = AskToStop(Each.Session == Here ? Name : WatcherNameIn(Name, Each.Session), Stop.Problem)
                        ? WatcherStop::Stopped
                        : WatcherStop::Failed;
        Stops.push_back(Stop);
        Asked.push_back(Each.Record);
    }
    // Each was asked before any is waited for: they end side by side.
    for (std::size_t Each = 0; Each < Stops.size(); ++Each) {
        if (Stops[Each].What == WatcherStop::Stopped && !WatcherEnds(Asked[Each], Milliseconds)) {
            Stops[Each].What = WatcherStop::StillRunning;
        }
    }
    if (Stops.empty()) {
        WatcherStop None;
        None.Session = Here;
        Stops.push_back(None);
    }
    return Stops;
}
