/* What the loader needs from the array and extension-module libraries beyond
 * the modules' interface: call scoping, page protection, fingerprints and
 * address lookup.  Exported from libmx / libmex, but declared only here, so
 * that modules never see it.
 */
#ifndef HOST_INTERNAL_H
#define HOST_INTERNAL_H

#include "matrix.h"
#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pages: every mapping is whole pages, read-write when made. */
enum { HOST_PAGE_NONE = 0, HOST_PAGE_READ = 1, HOST_PAGE_READ_WRITE = 2 };
HOST_MX_API size_t hostPageSize(void);
HOST_MX_API void *hostPageMap(size_t length);
HOST_MX_API int hostPageProtect(void *start, size_t length, int access);
HOST_MX_API void hostPageUnmap(void *start, size_t length);

/* Call scope.  Between begin and end every array and block made is the
 * call's; end releases all of them except the arrays under the kept roots
 * (which must be the call's own, checked by the caller), which become the
 * caller's. */
HOST_MX_API void hostMxBeginCall(void);
HOST_MX_API void hostMxEndCall(mxArray *const *keep, size_t keepCount);
HOST_MX_API int hostMxInCall(void);
/* Called (and must not return) when storage runs out during a call. */
HOST_MX_API void hostMxSetFailureHandler(void (*handler)(const char *text));

/* Misuse of the interface seen during the call (mxDestroyArray of an
 * argument, mxSetField on an argument, unknown field...).  Copies the text
 * and clears it; returns nonzero when there was any. */
HOST_MX_API int hostMxTakeMisuse(char *buffer, size_t size);

HOST_MX_API int hostMxIsLive(const mxArray *array);
HOST_MX_API int hostMxIsCallArray(const mxArray *array); /* made during the current call */
HOST_MX_API size_t hostMxLiveArrays(void);
HOST_MX_API size_t hostMxLiveBlocks(void);
/* Peak bytes of live mxCalloc/mxMalloc blocks during the current or last
 * call (reset when a call begins). */
HOST_MX_API size_t hostMxCallPeakBlockBytes(void);

/* Element data of an array and all arrays under it: read-only or writable. */
HOST_MX_API void hostMxProtect(const mxArray *array, int readOnly);
/* Hashes of the header (class, dimensions, field names, child identities)
 * and of the element data, through all arrays under it. */
HOST_MX_API void hostMxFingerprint(const mxArray *array, uint64_t *header, uint64_t *data);

typedef enum { HOST_LOC_NONE = 0, HOST_LOC_ARRAY, HOST_LOC_BLOCK } HostLocKind;
typedef enum { HOST_ZONE_DATA = 0, HOST_ZONE_PAST_END, HOST_ZONE_BEFORE_START } HostLocZone;
typedef struct {
    HostLocKind kind;
    const mxArray *array; /* HOST_LOC_ARRAY */
    int imaginary;        /* the imaginary plane */
    HostLocZone zone;
    ptrdiff_t offset;     /* from the first data byte */
    size_t bytes;         /* data size of the plane or block */
    int callOwned;        /* made during the current call */
    int zeroed;           /* block from mxCalloc (else mxMalloc) */
} HostMxLocation;
HOST_MX_API int hostMxLocate(const void *address, HostMxLocation *where);

/* libmex: where mexErrMsgTxt goes (the handler must not return) and where
 * warnings go.  Null handlers restore printing (and abort for errors). */
typedef void (*HostMexErrorHandler)(const char *id, const char *text);
typedef void (*HostMexWarningHandler)(const char *text);
HOST_MEX_API void hostSetMexHandlers(HostMexErrorHandler onError, HostMexWarningHandler onWarning);

#ifdef __cplusplus
}
#endif

#endif
