// The native programs' standard streams: descriptors 1 and 2.
#include "platform/standard_streams.h"

#include <fcntl.h>

bool HasStandardStream(StandardStream Stream)
{
    return fcntl(Stream == StandardStream::Output ? 1 : 2, F_GETFD) != -1;
}

// Descriptors take bytes as they are already.
void UseBinaryOutput() {}
