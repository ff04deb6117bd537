// The extension-module library of the stand-in host.  The error call hands
// its text to the loader, which ends the call by jumping back to its own
// frame; without a loader (no call running) the text is printed and the
// process stops, since mexErrMsgTxt must never return.

#include "mex.h"
#include "host_internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
HostMexErrorHandler g_onError = nullptr;
HostMexWarningHandler g_onWarning = nullptr;

[[noreturn]] void raise(const char *id, const char *text)
{
    if (!text)
        text = "";
    if (g_onError)
        g_onError(id, text);
    fprintf(stderr, "host: error outside a call: %s\n", text);
    abort();
}
} // namespace

extern "C" {

void hostSetMexHandlers(HostMexErrorHandler onError, HostMexWarningHandler onWarning)
{
    g_onError = onError;
    g_onWarning = onWarning;
}

void mexErrMsgTxt(const char *text)
{
    raise(nullptr, text);
}

void mexErrMsgIdAndTxt(const char *id, const char *format, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    raise(id, text);
}

void mexWarnMsgTxt(const char *text)
{
    if (!text)
        text = "";
    if (g_onWarning)
        g_onWarning(text);
    else
        fprintf(stderr, "Warning: %s\n", text);
}

int mexPrintf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vprintf(format ? format : "", ap);
    va_end(ap);
    fflush(stdout);
    return n;
}

} // extern "C"
