#include <iostream>
#include <streambuf>

#include "platform/library_loader.h"
#include "platform/library_search.h"
#include "kx7modes/dispatcher.h"
#include "platform/standard_streams.h"
#include "platform/text_encoding.h"

namespace {

// kx7modesw.exe, built from this file for the Windows GUI subsystem, opens
// no console window; it may well have no standard streams at all.
#if defined(KX7_WINDOWLESS)
constexpr bool kWindowless = true;
constexpr const char kProgram[] = "kx7modesw";
#else
constexpr bool kWindowless = false;
constexpr const char kProgram[] = "kx7modes";
#endif

// Takes every line and keeps none: where a windowless run has no stream.
class Nowhere : public std::streambuf {
protected:
    int overflow(int Character) override { return traits_type::not_eof(Character); }
};

}  // namespace

// On Windows the C runtime's wide entry point (MinGW's -municode).
#if defined(_WIN32)
// NOLINTNEXTLINE(readability-identifier-naming): the C runtime's name
int wmain(int Count, wchar_t *Words[])
#else
int main(int Count, char *Words[])
#endif
{
    SetDefaultLibraryDirectories(kDefaultDllDirectories);
    Nowhere Discarded;
    std::ostream Silent(&Discarded);
    std::ostream &Out = kWindowless && !HasStandardStream(StandardStream::Output) ? Silent : std::cout;
    std::ostream &Err = kWindowless && !HasStandardStream(StandardStream::Error) ? Silent : std::cerr;
    return RunModesTool(ProgramArguments(Count, Words), Out, Err, kProgram);
}
