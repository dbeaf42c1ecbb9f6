#include "standard_streams.h"

#include <windows.h>

bool HasStandardStream(StandardStream Stream)
{
    const HANDLE Handle = GetStdHandle(Stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return Handle != NULL && Handle != INVALID_HANDLE_VALUE && GetFileType(Handle) != FILE_TYPE_UNKNOWN;
}
