// What each operation of ADLDisplay costs over the in-process stand-in, next
// to a floor that makes the same library calls and does only the work that
// no implementation can avoid on the same records.
//
//   operations_bench [benchmark flags]      Google Benchmark
//   operations_bench --count OPERATION N    one call, counted by callgrind
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vendor/adl.h"
#include "vendor_standin/standin.h"

namespace {

const int TargetDisplay = 1;

void CopyName(char (&Field)[ADL_MAX_PATH], const std::string &Text)
{
    std::strncpy(Field, Text.c_str(), ADL_MAX_PATH - 1);
}

ADLMode ModeOf(int iXRes, int iYRes, int iColourDepth, float fRefreshRate)
{
    ADLMode Mode{};
    Mode.displayID.iDisplayLogicalIndex = TargetDisplay;
    Mode.iXRes = iXRes;
    Mode.iYRes = iYRes;
    Mode.iColourDepth = iColourDepth;
    Mode.fRefreshRate = fRefreshRate;
    return Mode;
}

// N displays with the panel last, and N possible modes with the wanted one
// (which is also the current one) last, so that every walk covers them all.
standin::Scenario RecordsScenario(int iRecords)
{
    standin::Scenario Scene;
    Scene.Files.insert("atiadlxx.dll");
    Scene.bKeepJournal = false;
    for (int i = 0; i < iRecords; ++i) {
        ADLDisplayInfo Display{};
        Display.displayID.iDisplayLogicalIndex = i == iRecords - 1 ? TargetDisplay : i + 2;
        Display.iDisplayType = ADL_DT_LCD_PANEL;
        Display.iDisplayInfoValue = ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED;
        CopyName(Display.strDisplayManufacturerName, "Manufacturer");
        CopyName(Display.strDisplayName, i == iRecords - 1 ? "KX7_DISP" : "Display " + std::to_string(i));
        Scene.Displays.push_back(Display);
    }
    standin::DisplayModes &Modes = Scene.Modes[TargetDisplay];
    Modes.PossibleModes.assign(static_cast<std::size_t>(iRecords - 1), ModeOf(640, 480, 32, 61.0f));
    Modes.PossibleModes.push_back(ModeOf(800, 600, 32, 61.0f));
    Modes.CurrentModes.push_back(ModeOf(800, 600, 32, 61.0f));
    return Scene;
}

// An object over the stand-in with N records, ready to use.
class Fixture {
public:
    explicit Fixture(int iRecords)
    {
        standin::Reset(RecordsScenario(iRecords));
        Display.InitADL();
    }
    ADLDisplay Display;
};

// --- the floors: the same library calls, then only the unavoidable work.

std::size_t FieldLength(const char (&Field)[ADL_MAX_PATH])
{
    const void *lpEnd = std::memchr(Field, '\0', ADL_MAX_PATH);
    return lpEnd != nullptr ? static_cast<std::size_t>(static_cast<const char *>(lpEnd) - Field) : ADL_MAX_PATH;
}

// Each connected display's composed name, built in one string.
void FloorDisplays(std::vector<DisplayDesc> &Displays)
{
    Displays.clear();
    int iNum = 0;
    ADLDisplayInfo *lpInfo = nullptr;
    ADL_Display_DisplayInfo_Get(0, &iNum, &lpInfo, 0);
    for (int i = 0; i < iNum; ++i) {
        const ADLDisplayInfo &Info = lpInfo[i];
        if ((Info.iDisplayInfoValue & ADL_DISPLAY_DISPLAYINFO_DISPLAYCONNECTED) == 0) {
            continue;
        }
        const std::size_t iMaker = FieldLength(Info.strDisplayManufacturerName);
        const std::size_t iName = FieldLength(Info.strDisplayName);
        std::string Name;
        Name.reserve(4 + iMaker + 1 + iName);
        Name.append("LCD:")
            .append(Info.strDisplayManufacturerName, iMaker)
            .append(1, ' ')
            .append(Info.strDisplayName, iName);
        Displays.push_back(DisplayDesc{std::move(Name), Info.displayID.iDisplayLogicalIndex});
    }
    std::free(lpInfo);
}

bool SameFields(const ADLMode &Mode, int iXRes, int iYRes, int iColourDepth, float fRefreshRate)
{
    return Mode.iXRes == iXRes && Mode.iYRes == iYRes && Mode.iColourDepth == iColourDepth &&
           Mode.fRefreshRate == fRefreshRate;
}

// The panel's current and possible modes, as every mode operation asks them.
struct ModeLists {
    ModeLists()
    {
        ADL_Display_Modes_Get(0, TargetDisplay, &iNum, &lpCurrent);
        ADL_Display_PossibleMode_Get(TargetDisplay, &iNum, &lpPossible);
    }
    ~ModeLists()
    {
        std::free(lpPossible);
        std::free(lpCurrent);
    }
    ModeLists(const ModeLists &) = delete;
    ModeLists &operator=(const ModeLists &) = delete;

    int iNum = 0;
    ADLMode *lpCurrent = nullptr;
    ADLMode *lpPossible = nullptr;
};

void FloorSetModeByValue()
{
    const ModeLists Lists;
    for (int i = 0; i < Lists.iNum; ++i) {
        if (SameFields(Lists.lpPossible[i], 800, 600, 32, 61.0f)) {
            ADLMode Mode = Lists.lpPossible[i];
            Mode.iOrientation = 90;
            ADL_Display_Modes_Set(0, TargetDisplay, 1, &Mode);
            std::puts("mode set");
            break;
        }
    }
}

void FloorModes(std::vector<std::string> &Texts, int &iActive)
{
    Texts.clear();
    const ModeLists Lists;
    const ADLMode &Current = Lists.lpCurrent[0];
    for (int i = 0; i < Lists.iNum; ++i) {
        const ADLMode &Mode = Lists.lpPossible[i];
        char Text[256];
        std::snprintf(Text,
                      sizeof Text,
                      "%dx%d %d bpp %.0f Hz ",
                      Mode.iXRes,
                      Mode.iYRes,
                      Mode.iColourDepth,
                      static_cast<double>(Mode.fRefreshRate));
        Texts.emplace_back(Text);
        if (SameFields(Mode, Current.iXRes, Current.iYRes, Current.iColourDepth, Current.fRefreshRate)) {
            iActive = i;
        }
    }
}

// --- one call of each, shared by the benchmarks and the counted runs.

using Call = std::function<void()>;

std::map<std::string, std::function<Call(Fixture &)>> Operations()
{
    return {
        {"GetDisplays",
         [](Fixture &F) {
             auto Displays = std::make_shared<std::vector<DisplayDesc>>();
             return [&F, Displays] { F.Display.GetDisplays(*Displays); };
         }},
        {"GetDisplaysFloor",
         [](Fixture &) {
             auto Displays = std::make_shared<std::vector<DisplayDesc>>();
             return [Displays] { FloorDisplays(*Displays); };
         }},
        {"SetModeByValue", [](Fixture &F) { return [&F] { F.Display.SetMode(TargetDisplay, 800, 600, 32, 61, 90); }; }},
        {"SetModeByValueFloor", [](Fixture &) { return [] { FloorSetModeByValue(); }; }},
        {"GetModes",
         [](Fixture &F) {
             auto Modes = std::make_shared<std::vector<std::string>>();
             return [&F, Modes] {
                 int iActive = 0;
                 int iRotation = 0;
                 F.Display.GetModes(TargetDisplay, *Modes, &iActive, &iRotation);
             };
         }},
        {"GetModesFloor",
         [](Fixture &) {
             auto Texts = std::make_shared<std::vector<std::string>>();
             return [Texts] {
                 int iActive = 0;
                 FloorModes(*Texts, iActive);
             };
         }},
        {"SetModeByIndex",
         [](Fixture &F) {
             std::vector<std::string> Modes;
             int iActive = 0;
             int iRotation = 0;
             F.Display.GetModes(TargetDisplay, Modes, &iActive, &iRotation);
             const int iLast = static_cast<int>(Modes.size()) - 1;
             return [&F, iLast] { F.Display.SetMode(TargetDisplay, iLast, 90); };
         }},
        {"SetModeByIndexFloor",
         [](Fixture &) {
             int iNum = 0;
             ADLMode *lpPossible = nullptr;
             ADL_Display_PossibleMode_Get(TargetDisplay, &iNum, &lpPossible);
             std::shared_ptr<ADLMode> List(lpPossible, std::free);
             return [List, iNum] {
                 ADLMode &Mode = List.get()[iNum - 1];
                 Mode.iOrientation = 90;
                 ADL_Display_Modes_Set(0, TargetDisplay, 1, &Mode);
             };
         }},
    };
}

void RunBenchmark(benchmark::State &State, const std::string &Name)
{
    Fixture F(static_cast<int>(State.range(0)));
    const Call Once = Operations().at(Name)(F);
    for (auto _ : State) {
        Once();
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * State.range(0));
}

void RegisterBenchmarks()
{
    for (const auto &Operation : Operations()) {
        const std::string Name = Operation.first;
        benchmark::RegisterBenchmark(Name.c_str(), [Name](benchmark::State &State) { RunBenchmark(State, Name); })
            ->Arg(10)
            ->Arg(1000)
            ->Arg(100000)
            ->Unit(benchmark::kMicrosecond);
    }
}

// One call after a warm-up call, with callgrind counting only that call.
int CountOnce(const std::string &Name, int iRecords)
{
    Fixture F(iRecords);
    const Call Once = Operations().at(Name)(F);
    Once();
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    Once();
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // Keep freed memory in the heap: a list of 100,000 display records is
    // 55 MB, and without this every call would pay the kernel for a fresh
    // mapping, which says nothing about either the program or its floor.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // "mode set" from every SetMode by value: results go to --benchmark_out.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--count") {
        return CountOnce(argv[2], std::atoi(argv[3]));
    }
    RegisterBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
