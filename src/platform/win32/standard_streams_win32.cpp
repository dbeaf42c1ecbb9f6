#include "platform/standard_streams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

bool HasStandardStream(StandardStream Stream)
{
    const HANDLE Handle = GetStdHandle(Stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return Handle != nullptr && Handle != INVALID_HANDLE_VALUE && GetFileType(Handle) != FILE_TYPE_UNKNOWN;
}

void UseBinaryOutput()
{
    // Nothing is buffered when this is called: the stream was flushed.
    static_cast<void>(std::fflush(stdout));
    _setmode(_fileno(stdout), _O_BINARY);
}
