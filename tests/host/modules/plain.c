/* A module for testing the stand-in host: a gateway and no version text. */
#include "mex.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    (void)nlhs;
    (void)nrhs;
    (void)prhs;
    plhs[0] = mxCreateDoubleScalar(42.0);
}
