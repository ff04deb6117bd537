// Gateway of intersects:
//
//   hit = intersects(p, q, xInterval, yInterval, zInterval)
//
// The segment-box test as a host function.  Every argument is tested before
// its data is read, so that a short or missing argument is reported instead
// of read past.  The host's error call may leave by longjmp or by unwinding:
// nothing alive here has a destructor.
#include <stdint.h>

#include "general.h"
#include "mex.h"
#include "mexmessage.h"

namespace {

const char *const kNames[5] = {"p", "q", "xInterval", "yInterval", "zInterval"};
const uint64_t kNeed[5] = {3, 3, 2, 2, 2};

} // namespace

#if defined(_WIN32)
#define INTERSECTS_GATEWAY
#else
#define INTERSECTS_GATEWAY __attribute__((visibility("default")))
#endif

extern "C" INTERSECTS_GATEWAY void mexFunction(int nlhs, mxArray *plhs[], int nrhs,
                                               const mxArray *prhs[])
{
    (void)nlhs; // only result slot 0 is ever written
    MexMessage m;
    if (nrhs < 5) {
        msgStart(m);
        msgPut(m, MEX_MESSAGE_PREFIX("intersects") "expected 5 arguments (p, q, xInterval, yInterval, zInterval); got ");
        msgPutUnsigned(m, static_cast<uint64_t>(nrhs < 0 ? 0 : nrhs));
        msgPut(m, ".");
        mexErrMsgTxt(m.text);
        return;
    }
    const double *data[5];
    for (int k = 0; k < 5; ++k) {
        const mxArray *a = prhs[k];
        const bool realDouble = mxIsDouble(a) && !mxIsComplex(a);
        const uint64_t have = static_cast<uint64_t>(mxGetNumberOfElements(a));
        if (realDouble && have >= kNeed[k]) {
            data[k] = mxGetPr(a);
            continue;
        }
        msgStart(m);
        msgPut(m, MEX_MESSAGE_PREFIX("intersects") "argument ");
        msgPutUnsigned(m, static_cast<uint64_t>(k) + 1);
        msgPut(m, " (");
        msgPut(m, kNames[k]);
        msgPut(m, ") must be a real double array of at least ");
        msgPutUnsigned(m, kNeed[k]);
        msgPut(m, " values; got ");
        msgPutArray(m, a);
        msgPut(m, ".");
        mexErrMsgTxt(m.text);
        return;
    }
    plhs[0] = mxCreateLogicalMatrix(1, 1);
    mxLogical *hit = static_cast<mxLogical *>(mxGetData(plhs[0]));
    *hit = intersects(data[0], data[1], data[2], data[3], data[4]) ? 1 : 0;
}
