// squat_watcher mapping PID | mutex | stop-event: what a process of the
// session could leave under the watcher's first names before it starts:
// the claim's name as a mapping holding PID, as a mutex, or the stop
// event's name as an event with a null DACL. Says "squatting" once it
// holds it; then each line "signal" on standard input sets the event
// (saying "signalled"), and the end of the input ends it. A test's tool.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int Count, char **Words)
{
    const char *const Kind = Count >= 2 ? Words[1] : "";
    SECURITY_DESCRIPTOR Open;
    InitializeSecurityDescriptor(&Open, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&Open, TRUE, nullptr, FALSE);  // a null DACL: anyone may do anything
    SECURITY_ATTRIBUTES Attributes = {sizeof Attributes, &Open, FALSE};
    HANDLE Squat = nullptr;
    if (std::strcmp(Kind, "mapping") == 0 && Count >= 3) {
        Squat = CreateFileMappingA(INVALID_HANDLE_VALUE, &Attributes, PAGE_READWRITE, 0, 4096, "Local\\kx7mode-watch");
        void *const View = Squat != nullptr ? MapViewOfFile(Squat, FILE_MAP_WRITE, 0, 0, sizeof(DWORD)) : nullptr;
        if (View == nullptr) {
            Squat = nullptr;
        } else {
            *static_cast<DWORD *>(View) = static_cast<DWORD>(std::strtoul(Words[2], nullptr, 10));
        }
    } else if (std::strcmp(Kind, "mutex") == 0) {
        Squat = CreateMutexA(&Attributes, FALSE, "Local\\kx7mode-watch");
    } else if (std::strcmp(Kind, "stop-event") == 0) {
        Squat = CreateEventA(&Attributes, FALSE, FALSE, "Local\\kx7mode-watch-stop");
    }
    if (Squat == nullptr) {
        std::printf("cannot squat: error %lu\n", GetLastError());
        return 2;
    }
    std::printf("squatting\n");
    std::fflush(stdout);
    char Line[64];
    while (std::fgets(Line, sizeof Line, stdin) != nullptr) {
        if (std::strncmp(Line, "signal", 6) == 0 && SetEvent(Squat)) {
            std::printf("signalled\n");
            std::fflush(stdout);
        }
    }
    CloseHandle(Squat);
    return 0;
}
