/* Array interface of the host, as the extension modules see it.
 *
 * This is our own stand-in, written from the host's public C interface, so
 * that the modules can be built and tested without the host on the machine.
 * Only what the modules and their tests use is declared here.  Every mx...
 * function lives in the array library (libmx).
 */
#ifndef HOST_MATRIX_H
#define HOST_MATRIX_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#  if defined(HOST_BUILDING_LIBMX)
#    define HOST_MX_API __declspec(dllexport)
#  else
#    define HOST_MX_API __declspec(dllimport)
#  endif
#else
#  define HOST_MX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes and indices: 32 bits on the 32-bit hosts, 64 bits on a 64-bit host. */
typedef size_t mwSize;
typedef size_t mwIndex;
typedef ptrdiff_t mwSignedIndex;

typedef struct mxArray_tag mxArray;

typedef unsigned char mxLogical;
typedef uint16_t mxChar;

typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

/* Element access. */
HOST_MX_API double *mxGetPr(const mxArray *array);
HOST_MX_API double *mxGetPi(const mxArray *array);
HOST_MX_API void *mxGetData(const mxArray *array);
HOST_MX_API void *mxGetImagData(const mxArray *array);

/* Shape. */
HOST_MX_API size_t mxGetM(const mxArray *array);
HOST_MX_API size_t mxGetN(const mxArray *array);
HOST_MX_API mwSize mxGetNumberOfDimensions(const mxArray *array);
HOST_MX_API const mwSize *mxGetDimensions(const mxArray *array);
HOST_MX_API size_t mxGetNumberOfElements(const mxArray *array);
HOST_MX_API size_t mxGetElementSize(const mxArray *array);

/* Class queries. */
HOST_MX_API mxClassID mxGetClassID(const mxArray *array);
HOST_MX_API const char *mxGetClassName(const mxArray *array);
HOST_MX_API bool mxIsDouble(const mxArray *array);
HOST_MX_API bool mxIsSingle(const mxArray *array);
HOST_MX_API bool mxIsComplex(const mxArray *array);
HOST_MX_API bool mxIsNumeric(const mxArray *array);
HOST_MX_API bool mxIsLogical(const mxArray *array);
HOST_MX_API bool mxIsChar(const mxArray *array);
HOST_MX_API bool mxIsCell(const mxArray *array);
HOST_MX_API bool mxIsStruct(const mxArray *array);
HOST_MX_API bool mxIsEmpty(const mxArray *array);
HOST_MX_API bool mxIsInt8(const mxArray *array);
HOST_MX_API bool mxIsUint8(const mxArray *array);
HOST_MX_API bool mxIsInt16(const mxArray *array);
HOST_MX_API bool mxIsUint16(const mxArray *array);
HOST_MX_API bool mxIsInt32(const mxArray *array);
HOST_MX_API bool mxIsUint32(const mxArray *array);
HOST_MX_API bool mxIsInt64(const mxArray *array);
HOST_MX_API bool mxIsUint64(const mxArray *array);

/* Structures. */
HOST_MX_API int mxGetNumberOfFields(const mxArray *array);
HOST_MX_API const char *mxGetFieldNameByNumber(const mxArray *array, int field);
HOST_MX_API int mxGetFieldNumber(const mxArray *array, const char *name);
HOST_MX_API mxArray *mxGetField(const mxArray *array, mwIndex index, const char *name);
HOST_MX_API mxArray *mxGetFieldByNumber(const mxArray *array, mwIndex index, int field);
HOST_MX_API void mxSetField(mxArray *array, mwIndex index, const char *name, mxArray *value);
HOST_MX_API void mxSetFieldByNumber(mxArray *array, mwIndex index, int field, mxArray *value);

/* Cells. */
HOST_MX_API mxArray *mxGetCell(const mxArray *array, mwIndex index);
HOST_MX_API void mxSetCell(mxArray *array, mwIndex index, mxArray *value);

/* Creation and destruction.  New numeric arrays are zero-filled. */
HOST_MX_API mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
HOST_MX_API mxArray *mxCreateDoubleScalar(double value);
HOST_MX_API mxArray *mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID classId, mxComplexity flag);
HOST_MX_API mxArray *mxCreateNumericArray(mwSize ndim, const mwSize *dims, mxClassID classId, mxComplexity flag);
HOST_MX_API mxArray *mxCreateLogicalMatrix(mwSize m, mwSize n);
HOST_MX_API mxArray *mxCreateLogicalScalar(bool value);
HOST_MX_API mxArray *mxCreateString(const char *text);
HOST_MX_API mxArray *mxCreateCellMatrix(mwSize m, mwSize n);
HOST_MX_API mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **fieldnames);
HOST_MX_API mxArray *mxCreateStructArray(mwSize ndim, const mwSize *dims, int nfields, const char **fieldnames);
HOST_MX_API mxArray *mxDuplicateArray(const mxArray *array);
HOST_MX_API void mxDestroyArray(mxArray *array);

/* Host storage.  Blocks taken during a call and not freed are reclaimed
 * when the call ends. */
HOST_MX_API void *mxCalloc(size_t count, size_t size);
HOST_MX_API void *mxMalloc(size_t size);
HOST_MX_API void mxFree(void *block);

#ifdef __cplusplus
}
#endif

#endif /* HOST_MATRIX_H */
