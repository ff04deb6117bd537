// Octave has no matrix.h: its mex.h declares the whole interface.  The
// module sources include matrix.h, so in an Octave build this file stands in.
#include "mex.h"

// Octave's error call puts "<function>: " in front of every text itself, so
// the module's own texts leave their name out there.
#ifndef RAYEVAL_HOST_NAMES_ERRORS
#define RAYEVAL_HOST_NAMES_ERRORS 1
#endif
