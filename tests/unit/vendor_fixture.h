// A test that runs ADLDisplay over the in-process stand-in library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vendor/adl.h"
#include "platform_standins/library_loader.h"
#include "scenario/language.h"
#include "vendor_standin/standin.h"

class StandinTest : public ::testing::Test {
protected:
    // Starts the stand-in on a scenario in its text form.
    static void Given(const std::string &ScenarioText)
    {
        standin::Reset(scenario::ParseLibrary(ScenarioText, "given"));
        standin_loader::ClearLookups();
    }

    static const std::vector<std::string> &Calls() { return standin::Journal(); }

    // The journal lines that start with Prefix.
    static std::vector<std::string> CallsTo(const std::string &Prefix)
    {
        std::vector<std::string> Lines;
        for (const std::string &Line : Calls()) {
            if (Line.compare(0, Prefix.size(), Prefix) == 0) {
                Lines.push_back(Line);
            }
        }
        return Lines;
    }
};

// A library that loads and starts, for tests of the operations after InitADL.
inline const char *const ReadyLibrary = "file atiadlxx.dll\n";

// The kiosk's panel in landscape at 60 Hz, offering its working mode.
inline const char *const LandscapePanel = R"(file atiadlxx.dll
display logical=1 type=2 maker=Kiosk name=KX7_DISP
current-mode 1 x=1024 y=768 bpp=32 hz=60 orient=0
possible-mode 1 x=800 y=600 bpp=32 hz=61
)";
