// Building the error texts of the gateways: a fixed buffer on the caller's
// stack, filled piece by piece.  The texts must read the same in every host,
// so numbers and class names are formatted here rather than by printf or by
// the host's own class names.  Nothing here needs a destructor: the host's
// error call may leave by longjmp or by unwinding.
#ifndef MEXMESSAGE_H
#define MEXMESSAGE_H

#include <stdint.h>

#include "matrix.h"

// Every text starts with the module's name, "rayeval: ...".  A host whose
// error call already puts "<function>: " in front of the text (Octave) is
// built with RAYEVAL_HOST_NAMES_ERRORS, so that the name appears once.
#if defined(RAYEVAL_HOST_NAMES_ERRORS)
#define MEX_MESSAGE_PREFIX(module) ""
#else
#define MEX_MESSAGE_PREFIX(module) module ": "
#endif

struct MexMessage {
    char text[320];
    uint32_t length;
};

static inline void msgStart(MexMessage &m)
{
    m.length = 0;
    m.text[0] = '\0';
}

static inline void msgPutChar(MexMessage &m, char c)
{
    if (m.length + 1 < sizeof m.text) {
        m.text[m.length++] = c;
        m.text[m.length] = '\0';
    }
}

static inline void msgPut(MexMessage &m, const char *s)
{
    while (*s)
        msgPutChar(m, *s++);
}

static inline void msgPutUnsigned(MexMessage &m, uint64_t v)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0)
        msgPutChar(m, digits[--n]);
}

static inline void msgPutSigned(MexMessage &m, int64_t v)
{
    if (v < 0) {
        msgPutChar(m, '-');
        msgPutUnsigned(m, static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
    } else {
        msgPutUnsigned(m, static_cast<uint64_t>(v));
    }
}

// Truncation toward zero of 0 <= d < 2^32 by 32-bit signed conversions only:
// they compile to the truncating conversion instruction, which ignores the
// rounding mode, so the floating-point control word is never touched.
static inline uint32_t truncToU32(double d)
{
    if (d < 2147483648.0)
        return static_cast<uint32_t>(static_cast<int32_t>(d));
    return static_cast<uint32_t>(static_cast<int32_t>(d - 2147483648.0)) + 2147483648u;
}

// The same for 0 <= d < 2^53 (both steps are exact).
static inline uint64_t truncToU64(double d)
{
    const uint32_t high = truncToU32(d / 4294967296.0);
    const uint32_t low = truncToU32(d - static_cast<double>(high) * 4294967296.0);
    return (static_cast<uint64_t>(high) << 32) | low;
}

static inline void msgPutDecimals(MexMessage &m, uint32_t scaled)
{
    if (scaled == 0)
        return;
    char digits[6];
    for (int n = 5; n >= 0; --n) {
        digits[n] = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    }
    int last = 5;
    while (last > 0 && digits[last] == '0')
        --last;
    msgPutChar(m, '.');
    for (int n = 0; n <= last; ++n)
        msgPutChar(m, digits[n]);
}

// A double as a user reads it: whole numbers exactly (below 2^53), others
// with up to six decimals, very large or very small ones as d.dddddde+N.
static inline void msgPutDouble(MexMessage &m, double d)
{
    if (d != d) {
        msgPut(m, "NaN");
        return;
    }
    if (d < 0.0) {
        msgPutChar(m, '-');
        d = -d;
    }
    if (d > 1.7976931348623157e308) {
        msgPut(m, "Inf");
        return;
    }
    int exponent = 0;
    if (d >= 9007199254740992.0) {
        while (d >= 10.0) {
            d /= 10.0;
            ++exponent;
        }
    } else if (d != 0.0 && d < 1e-4) {
        while (d < 1.0) {
            d *= 10.0;
            --exponent;
        }
    }
    uint64_t whole = truncToU64(d);
    // Six decimals, rounded half up; d - whole is exact.
    uint32_t scaled = truncToU32((d - static_cast<double>(whole)) * 1e6 + 0.5);
    if (scaled >= 1000000u) {
        ++whole;
        scaled = 0;
        if (exponent != 0 && whole == 10) { // 9.9999996e+N is 1e+(N+1)
            whole = 1;
            ++exponent;
        }
    }
    msgPutUnsigned(m, whole);
    msgPutDecimals(m, scaled);
    if (exponent != 0) {
        msgPutChar(m, 'e');
        msgPutChar(m, exponent > 0 ? '+' : '-');
        msgPutUnsigned(m, static_cast<uint64_t>(exponent > 0 ? exponent : -exponent));
    }
}

static inline const char *msgClassName(const mxArray *a)
{
    switch (mxGetClassID(a)) {
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxSTRUCT_CLASS: return "struct";
    case mxCELL_CLASS: return "cell";
    case mxFUNCTION_CLASS: return "function handle";
    default: return "unknown class";
    }
}

// What came: "complex double of size 3x1", "struct of size 0x0".
static inline void msgPutArray(MexMessage &m, const mxArray *a)
{
    if (mxIsNumeric(a) && mxIsComplex(a))
        msgPut(m, "complex ");
    msgPut(m, msgClassName(a));
    msgPut(m, " of size ");
    const uint64_t ndim = static_cast<uint64_t>(mxGetNumberOfDimensions(a));
    const mwSize *dims = mxGetDimensions(a);
    for (uint64_t i = 0; i < ndim; ++i) {
        if (i != 0)
            msgPutChar(m, 'x');
        msgPutUnsigned(m, static_cast<uint64_t>(dims[i]));
    }
}

#endif // MEXMESSAGE_H
