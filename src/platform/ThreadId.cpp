/*
 * Returns gettid's number for the calling thread, cast to unsigned.
 */
#include "platform/ThreadId.h"

#include <unistd.h>

namespace platform {

unsigned CurrentThreadId()
{
    return static_cast<unsigned>(::gettid());
}

} // namespace platform
