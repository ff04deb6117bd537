// Turning fuzzer bytes into host argument lists, and judging what a gateway
// did with them.
//
// The bytes are read front to back by a small decoder; when they run out
// every further read gives 0, so any input, even an empty one, decodes to a
// call.  Most arguments are built "plausibly" (the class and shape the
// gateway expects, sizes that fit each other, with small mutations), so that
// the fuzzer reaches the evaluation itself; the rest are wild arrays of any
// class, shape, complexity and size, and structures with missing, extra and
// mistyped fields.
//
// A finding (fault report of the loader, a message that is not one of the
// module's own, a result of the wrong shape, memory left behind) prints
// what happened and aborts, which libFuzzer records as a crash.
#ifndef RAYEVAL_FUZZ_SUPPORT_H
#define RAYEVAL_FUZZ_SUPPORT_H

#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host_loader.h"
#include "matrix.h"

namespace fuzz {

class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : p_(data), n_(size) {}
    uint8_t u8()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
    // 0 .. n-1
    uint32_t below(uint32_t n) { return n <= 256 ? u8() % n : u16() % n; }
    // True with probability in256/256.  A zero byte (also the bytes after
    // the end) gives the usual outcome: false for a rare event, true for a
    // common one, so that short inputs decode to plausible calls.
    bool chance(uint32_t in256)
    {
        const uint32_t v = u8();
        return in256 < 128 ? v >= 256 - in256 : v < in256;
    }

private:
    const uint8_t *p_;
    size_t n_;
};

// Doubles worth trying: ordinary grid values most of the time, else the
// values that break conversions and comparisons.
inline double fuzzDouble(Bytes &b)
{
    static const double special[] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 2.9, 0.4, 3.7, -0.5, 255.0, 256.0, 65535.0, 65536.0,
        2147483647.0, 2147483648.0, -2147483648.0, 4294967295.0, 4294967296.0, 4294967296.5,
        9007199254740992.0, 9.2233720368547758e18, -9.2233720368547758e18, 1.8446744073709552e19,
        1e300, -1e300, 1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324, 1e-300,
        __builtin_nan(""), -__builtin_nan(""), __builtin_inf(), -__builtin_inf(),
    };
    const uint8_t tag = b.u8();
    if (tag < 170)
        return (static_cast<int>(tag % 33) - 16) * 0.25;
    if (tag < 240)
        return special[b.below(sizeof special / sizeof special[0])];
    uint64_t bits = b.u64();
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

inline mxClassID numericClass(uint32_t i)
{
    static const mxClassID classes[] = {mxDOUBLE_CLASS, mxSINGLE_CLASS, mxINT8_CLASS,
                                        mxUINT8_CLASS,  mxINT16_CLASS,  mxUINT16_CLASS,
                                        mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS,
                                        mxUINT64_CLASS};
    return classes[i % 10];
}

// Fills every element of a numeric, logical or char array from the bytes.
// smallInts: integer classes get values 0 .. smallInts-1 mostly.
inline void fillArray(Bytes &b, mxArray *a, uint32_t smallInts)
{
    const size_t n = mxGetNumberOfElements(a);
    const mxClassID c = mxGetClassID(a);
    void *planes[2] = {mxGetData(a), mxIsComplex(a) ? mxGetImagData(a) : 0};
    for (int plane = 0; plane < 2; ++plane) {
        void *data = planes[plane];
        if (data == 0)
            continue;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t raw = b.chance(40) ? b.u64() : b.below(smallInts ? smallInts : 256);
            switch (c) {
            case mxDOUBLE_CLASS: static_cast<double *>(data)[i] = fuzzDouble(b); break;
            case mxSINGLE_CLASS: static_cast<float *>(data)[i] = static_cast<float>(fuzzDouble(b)); break;
            case mxINT8_CLASS: case mxUINT8_CLASS: case mxLOGICAL_CLASS:
                static_cast<uint8_t *>(data)[i] = static_cast<uint8_t>(raw); break;
            case mxINT16_CLASS: case mxUINT16_CLASS: case mxCHAR_CLASS:
                static_cast<uint16_t *>(data)[i] = static_cast<uint16_t>(raw); break;
            case mxINT32_CLASS: case mxUINT32_CLASS:
                static_cast<uint32_t *>(data)[i] = static_cast<uint32_t>(raw); break;
            case mxINT64_CLASS: case mxUINT64_CLASS:
                static_cast<uint64_t *>(data)[i] = raw; break;
            default: break;
            }
        }
    }
}

// Bounded sizes: a dimension is mostly small, now and then a little larger,
// and the whole array never holds more than a few thousand elements.
inline mwSize fuzzExtent(Bytes &b)
{
    const uint8_t t = b.u8();
    if (t < 200)
        return t % 5;
    if (t < 250)
        return t % 17;
    return 1 + b.below(300);
}

const size_t kMaxElements = 4096;

inline mxArray *numericArray(Bytes &b, mxClassID c, std::vector<mwSize> dims, bool complexData,
                             uint32_t smallInts)
{
    size_t n = 1;
    for (mwSize &d : dims) {
        if (d != 0 && n * d > kMaxElements)
            d = 1;
        n *= d;
    }
    if (c == mxLOGICAL_CLASS || c == mxCHAR_CLASS)
        complexData = false;
    mxArray *a = mxCreateNumericArray(dims.size(), dims.data(), c, complexData ? mxCOMPLEX : mxREAL);
    fillArray(b, a, smallInts);
    return a;
}

inline mxArray *wildArray(Bytes &b, int depth);

// A structure: 0..2 elements, fields drawn from the names the gateways
// know, a few close misses and strangers, in any order and any mix.
inline mxArray *wildStruct(Bytes &b, int depth, const char *const *preferred, int preferredCount)
{
    static const char *const names[] = {"O", "positions", "coefficients", "x", "y", "z",
                                        "o", "Positions", "extra", "data"};
    const char *chosen[12];
    int nfields = 0;
    const int total = static_cast<int>(sizeof names / sizeof names[0]);
    for (int i = 0; i < total && nfields < 12; ++i) {
        bool isPreferred = false;
        for (int j = 0; j < preferredCount; ++j)
            isPreferred = isPreferred || strcmp(preferred[j], names[i]) == 0;
        if (b.chance(isPreferred ? 230 : 20))
            chosen[nfields++] = names[i];
    }
    // Field order shuffled.
    for (int i = nfields - 1; i > 0; --i) {
        const int j = static_cast<int>(b.below(static_cast<uint32_t>(i + 1)));
        const char *t = chosen[i];
        chosen[i] = chosen[j];
        chosen[j] = t;
    }
    const uint8_t e = b.u8();
    const mwSize m = e < 220 ? 1 : e % 3, n = e < 220 ? 1 : (e >> 2) % 3;
    mxArray *s = mxCreateStructMatrix(m, n, nfields, chosen);
    for (mwSize i = 0; i < m * n; ++i)
        for (int f = 0; f < nfields; ++f)
            if (b.chance(240))
                mxSetField(s, i, chosen[f], depth > 0 ? wildArray(b, depth - 1) : mxCreateDoubleScalar(fuzzDouble(b)));
    return s;
}

inline mxArray *wildArray(Bytes &b, int depth)
{
    const uint8_t kind = b.u8() % 16;
    std::vector<mwSize> dims(b.below(5));
    for (mwSize &d : dims)
        d = fuzzExtent(b);
    if (kind < 10)
        return numericArray(b, numericClass(kind), dims, b.chance(60), 0);
    if (kind == 10)
        return numericArray(b, mxLOGICAL_CLASS, dims, false, 2);
    if (kind == 11)
        return numericArray(b, mxCHAR_CLASS, dims, false, 128);
    if (kind == 12 && depth > 0) {
        const mwSize m = b.below(3), n = b.below(3);
        mxArray *c = mxCreateCellMatrix(m, n);
        for (mwSize i = 0; i < m * n; ++i)
            if (b.chance(200))
                mxSetCell(c, i, wildArray(b, depth - 1));
        return c;
    }
    if (kind == 13 && depth > 0)
        return wildStruct(b, depth - 1, 0, 0);
    if (kind == 14)
        return mxCreateDoubleScalar(fuzzDouble(b));
    return mxCreateDoubleMatrix(0, 0, mxREAL);
}

// A size near the one the gateway needs: mostly exact, sometimes one off,
// now and then anything.
inline mwSize nearSize(Bytes &b, mwSize want)
{
    const uint8_t t = b.u8();
    if (t < 200)
        return want;
    if (t < 220)
        return want + 1;
    if (t < 240)
        return want > 0 ? want - 1 : 0;
    return fuzzExtent(b);
}

// ---------------------------------------------------------------------------
// Judging the outcome.

[[noreturn]] inline void finding(const char *what, const std::string &detail)
{
    fprintf(stderr, "\n*** fuzz finding: %s\n%s\n", what, detail.c_str());
    fflush(stderr);
    abort();
}

inline bool printableAscii(const char *s)
{
    for (; *s; ++s)
        if (*s < 0x20 || *s > 0x7e)
            return false;
    return true;
}

inline bool startsWith(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

inline bool endsWith(const std::string &s, const char *suffix)
{
    const size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Everything made since arraysBefore was counted has been released.
inline void checkNothingLive(size_t arraysBefore, const char *when)
{
    if (hostLiveArrayCount() != arraysBefore || hostLiveBlockCount() != 0) {
        char text[160];
        snprintf(text, sizeof text, "%s: %zu live arrays (expected %zu), %zu live blocks", when,
                 hostLiveArrayCount(), arraysBefore, hostLiveBlockCount());
        finding("memory outlived the call", text);
    }
}

// With RAYEVAL_FUZZ_STATS set, a tally of how the calls ended is printed at
// exit: results, or each message up to its first number or quote, so that
// one sees which tests the inputs reach.
struct Tally {
    std::vector<std::pair<std::string, size_t>> counts;
    bool enabled = getenv("RAYEVAL_FUZZ_STATS") != nullptr;
    ~Tally()
    {
        if (!enabled)
            return;
        for (const auto &c : counts)
            fprintf(stderr, "%8zu  %s\n", c.second, c.first.c_str());
    }
    void add(const std::string &text)
    {
        if (!enabled)
            return;
        std::string key = text.substr(0, text.find_first_of("0123456789\"", 20));
        for (auto &c : counts)
            if (c.first == key) {
                ++c.second;
                return;
            }
        counts.emplace_back(key, 1);
    }
};

inline Tally &tally()
{
    static Tally t;
    return t;
}

inline int roundingMode(Bytes &b)
{
    static const int modes[] = {FE_TONEAREST, FE_TONEAREST, FE_TONEAREST, FE_TONEAREST,
                                FE_TONEAREST, FE_DOWNWARD,  FE_UPWARD,    FE_TOWARDZERO};
    return modes[b.u8() % 8];
}

// One gateway call as both targets make it: the fuzzer's rounding mode set
// around the call (and round-to-nearest restored), then the findings that
// hold for any gateway: no fault report, the rounding mode left as it was,
// and an error text that is one of the gateway's own.  The outcome goes to
// the tally.  results gets max(nlhs, 1) slots; message holds the error text.
struct Call {
    HostCallStatus status;
    std::vector<mxArray *> results;
    char message[1024];
};

inline void callAndCheck(Call &call, HostGateway gateway, int nlhs, const std::vector<mxArray *> &args,
                         int mode, bool (*isOwnMessage)(const std::string &))
{
    call.results.assign(nlhs > 1 ? nlhs : 1, nullptr);
    fesetround(mode);
    call.status = hostCallFunction(gateway, nlhs, call.results.data(), static_cast<int>(args.size()),
                                   const_cast<const mxArray *const *>(args.data()), call.message,
                                   sizeof call.message);
    const int modeAfter = fegetround();
    fesetround(FE_TONEAREST);

    if (call.status == HOST_CALL_FAULT)
        finding("the loader caught the gateway doing harm", call.message);
    if (modeAfter != mode)
        finding("the call changed the rounding mode", "");
    tally().add(call.status == HOST_CALL_ERROR ? std::string(call.message) : std::string("(results)"));
    if (call.status == HOST_CALL_ERROR && !isOwnMessage(call.message))
        finding("an error text that is not the gateway's own", std::string("[") + call.message + "]");
}

} // namespace fuzz

#endif // RAYEVAL_FUZZ_SUPPORT_H
