/* Extension-module interface of the host: the gateway every module exports
 * and the calls a module makes back into the host.  Every mex... function
 * lives in the extension-module library (libmex).
 */
#ifndef HOST_MEX_H
#define HOST_MEX_H

#include "matrix.h"

#if defined(_WIN32)
#  if defined(HOST_BUILDING_LIBMEX)
#    define HOST_MEX_API __declspec(dllexport)
#  else
#    define HOST_MEX_API __declspec(dllimport)
#  endif
#else
#  define HOST_MEX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The gateway a module exports; the host calls it once per call. */
void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

/* Reports text as the error of the current call and ends the call: it does
 * not return, and the host reclaims what the call took. */
HOST_MEX_API void mexErrMsgTxt(const char *text) __attribute__((noreturn));
HOST_MEX_API void mexErrMsgIdAndTxt(const char *id, const char *format, ...)
    __attribute__((noreturn, format(printf, 2, 3)));
HOST_MEX_API void mexWarnMsgTxt(const char *text);
HOST_MEX_API int mexPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif /* HOST_MEX_H */
