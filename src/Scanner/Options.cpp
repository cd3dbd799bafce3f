/*
 * Holds the option record at 4 bytes; an added field stops the build.
 */
#include "Scanner/Options.h"

static_assert(sizeof(tagOPTIONS) == 4);
