// event_message_text PROGRAM ID STRING...: the text of event ID in
// PROGRAM's message table, with the STRINGs inserted, as Event Viewer
// formats an event (the program loaded as data, never run), on standard
// output in UTF-8; exit 1 when there is none.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int Count, wchar_t **Arguments)
{
    if (Count < 3) {
        std::fputs("usage: event_message_text PROGRAM ID STRING...\n", stderr);
        return 2;
    }
    const HMODULE Program = LoadLibraryExW(Arguments[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (Program == nullptr) {
        std::fprintf(stderr, "cannot load the program as data (Windows error %lu)\n", GetLastError());
        return 1;
    }
    std::vector<DWORD_PTR> Strings;
    for (int k = 3; k < Count; ++k) {
        Strings.push_back(reinterpret_cast<DWORD_PTR>(Arguments[k]));
    }
    wchar_t Text[4096];
    const DWORD Length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        Program,
                                        std::wcstoul(Arguments[2], nullptr, 10),
                                        0,
                                        Text,
                                        4096,
                                        reinterpret_cast<va_list *>(Strings.data()));
    if (Length == 0) {
        std::fprintf(stderr, "no message (Windows error %lu)\n", GetLastError());
        return 1;
    }
    char Utf8[16384];
    const int Bytes =
        WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(Length), Utf8, sizeof(Utf8), nullptr, nullptr);
    std::fwrite(Utf8, 1, static_cast<size_t>(Bytes), stdout);
    return 0;
}
