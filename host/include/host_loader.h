/* The host side of the stand-in: loads a module by file name and calls its
 * gateway under watch.
 *
 * A call runs with the argument arrays' element data read-only, every plane
 * and block placed against an inaccessible guard page, and exactly
 * max(nlhs, 1) result slots (also against a guard page).  The loader reports,
 * without crashing, a read or write past any array's data, a write into an
 * argument, a result slot written beyond those handed, an argument list read
 * beyond nrhs, a floating-point control state (x87 control word, MXCSR) left
 * changed, and misuse of the array interface (destroying or changing an
 * argument, handing an argument back as a result...).
 *
 * Everything a call takes (arrays, mxCalloc/mxMalloc blocks) and does not
 * hand back in a result slot is released when the call ends, also after an
 * error or a fault.  Results handed back are the caller's, to mxDestroyArray.
 * Arrays made outside a call are the caller's.  One call at a time, on one
 * thread.
 */
#ifndef HOST_LOADER_H
#define HOST_LOADER_H

#include <stddef.h>
#include "matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*HostGateway)(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);

typedef struct HostModule HostModule;

/* Loads the module file and finds its mexFunction (and, where it has one,
 * mexVersion, called once here).  Null on failure, with the reason in
 * error. */
HostModule *hostLoadModule(const char *path, char *error, size_t errorSize);
void hostUnloadModule(HostModule *module);
/* The text mexVersion returned, or null when the module has none. */
const char *hostModuleVersion(const HostModule *module);
HostGateway hostModuleGateway(const HostModule *module);

typedef enum {
    HOST_CALL_OK = 0,  /* results handed back */
    HOST_CALL_ERROR,   /* the module reported an error: message is its exact text */
    HOST_CALL_FAULT    /* the loader caught the module doing harm: message says what */
} HostCallStatus;

/* Calls the module.  results must have room for max(nlhs, 1) entries; each
 * is set to the array the module stored in that slot, or null.  On anything
 * but HOST_CALL_OK every entry is null.  message (may be null) receives the
 * error or fault text, or "" on success. */
HostCallStatus hostCall(HostModule *module, int nlhs, mxArray **results, int nrhs, const mxArray *const *args,
                        char *message, size_t messageSize);
/* The same for a gateway linked into the program. */
HostCallStatus hostCallFunction(HostGateway gateway, int nlhs, mxArray **results, int nrhs,
                                const mxArray *const *args, char *message, size_t messageSize);

/* How mexErrMsgTxt ends a call: by a jump back to the loader (0, the
 * default) or by a C++ exception that unwinds through the module's frames
 * (1), as a host built around C++ does.  A module must survive both.  Across
 * DLLs of the Windows build the exception cannot be caught: use 0 there. */
void hostSetErrorUnwinds(int unwinds);

const char *hostCallStatusName(HostCallStatus status);
/* Warnings (mexWarnMsgTxt) of the last call, one a line; "" when none. */
const char *hostLastCallWarnings(void);

/* Live arrays (every array counts, fields and cells too) and live
 * mxCalloc/mxMalloc blocks, to prove that nothing outlives a call. */
size_t hostLiveArrayCount(void);
size_t hostLiveBlockCount(void);

/* The peak, during the last call, of the bytes held in live mxCalloc/
 * mxMalloc blocks the call took: the module's working storage beyond its
 * arguments and results.  Reset when a call begins. */
size_t hostLastCallPeakBlockBytes(void);

#ifdef __cplusplus
}
#endif

#endif /* HOST_LOADER_H */
