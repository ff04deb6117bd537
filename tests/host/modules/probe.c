/* A module for testing the stand-in host itself, not a product module.  Its
 * first argument names what it does: behave, report an error, or commit one
 * of the faults the host is meant to catch. */
#include "mex.h"

#include <stdint.h>
#include <string.h>

/* Matches only when the whole array equals the name. The lengths are compared first because mxChar
   data is counted, not null-terminated: "sum" against a 7-character argument stops at 3 != 7. */
static int is(const mxArray *mode, const char *name)
{
    size_t n = mxGetNumberOfElements(mode);
    const mxChar *chars = (const mxChar *)mxGetData(mode);
    if (strlen(name) != n)
        return 0;
    for (size_t i = 0; i < n; ++i)
        if (chars[i] != (unsigned char)name[i])
            return 0;
    return 1;
}

/* Arrays and blocks taken and never given back: the host must reclaim them. */
static void litter(void)
{
    mxCreateDoubleMatrix(4, 4, mxCOMPLEX);
    mxCalloc(10, sizeof(double));
    mxMalloc(3);
    const char *names[] = {"f"};
    mxArray *s = mxCreateStructMatrix(1, 1, 1, names);
    /* Once set, the string belongs to the structure, so reclaiming s has to take the nested string
       with it. */
    mxSetField(s, 0, "f", mxCreateString("kept in a structure nobody keeps"));
}

#if defined(__i386__) || defined(__x86_64__)
static unsigned short getX87(void) { unsigned short cw; __asm__ volatile("fnstcw %0" : "=m"(cw)); return cw; }
static void setX87(unsigned short cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
static unsigned getMxcsr(void) { unsigned v; __asm__ volatile("stmxcsr %0" : "=m"(v)); return v; }
/* Loading a value with a reserved bit set faults, so callers start from getMxcsr() and change only
   the bits they need. */
static void setMxcsr(unsigned v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }
#endif

const char *mexVersion(void)
{
    return "probe 1.0";
}

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[])
{
    /* The count is tested first, so prhs[0] is not read when there are no arguments. mexErrMsgTxt
       does not return, so mode is a char array from here on. */
    if (nrhs < 1 || !mxIsChar(prhs[0]))
        mexErrMsgTxt("probe: the first argument names the behaviour");
    const mxArray *mode = prhs[0];
    /* NULL when only the mode was passed; modes that use arg need a second argument of the kind
       they read. */
    const mxArray *arg = nrhs > 1 ? prhs[1] : NULL;

    if (is(mode, "sum")) {
        /* Result 0: the sum of argument 2's doubles; result 1 (when asked
         * for): complex (count, -1). */
        litter();
        const double *x = mxGetPr(arg);
        size_t n = mxGetNumberOfElements(arg);
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum += x[i];
        plhs[0] = mxCreateDoubleScalar(sum);
        /* The first result slot exists even when nlhs is 0, but the second only when two results
           are requested. */
        if (nlhs >= 2) {
            plhs[1] = mxCreateDoubleMatrix(1, 1, mxCOMPLEX);
            mxGetPr(plhs[1])[0] = (double)n;
            mxGetPi(plhs[1])[0] = -1.0;
        }
    } else if (is(mode, "structure")) {
        const char *names[] = {"matrix", "text", "cells"};
        mwSize dims[3] = {2, 3, 1};
        mxArray *s = mxCreateStructMatrix(1, 1, 3, names);
        mxArray *m = mxCreateNumericArray(3, dims, mxDOUBLE_CLASS, mxREAL);
        /* The bound 6 is 2 * 3 * 1. Values run from 0.5 to 5.5 in column-major order, so the
           second row of the first column holds 1.5. */
        for (int i = 0; i < 6; ++i)
            mxGetPr(m)[i] = i + 0.5;
        mxSetField(s, 0, "matrix", m);
        mxSetField(s, 0, "text", mxCreateString("hi"));
        mxArray *c = mxCreateCellMatrix(1, 2);
        /* Only index 1 is filled, so the result also carries a cell that was never set. */
        mxSetCell(c, 1, mxCreateLogicalScalar(true));
        mxSetField(s, 0, "cells", c);
        plhs[0] = s;
    } else if (is(mode, "error")) {
        litter();
        /* Control leaves the function here, so litter() must come first for the error path to have
           anything to reclaim. */
        mexErrMsgTxt("probe: deliberate error\n");
    } else if (is(mode, "error-id")) {
        litter();
        mexErrMsgIdAndTxt("probe:formatted", "value %d of %s", 7, "seven");
    } else if (is(mode, "too-many-elements")) {
        litter();
        /* With an unsigned mwSize the first dimension is half its largest value. Each dimension
           fits, but their product is about three times what the type can hold. */
        mwSize dims[3] = {(mwSize)-1 / 2, 3, 2};
        mxCreateNumericArray(3, dims, mxUINT8_CLASS, mxREAL);
    } else if (is(mode, "too-many-bytes")) {
        litter();
        /* Here the element count fits, but at 8 bytes per double the real part alone needs about
           twice the largest mwSize. */
        mxCreateDoubleMatrix((mwSize)-1 / 4, 1, mxCOMPLEX);
    } else if (is(mode, "warn")) {
        mexWarnMsgTxt("first warning");
        mexWarnMsgTxt("second warning");
        plhs[0] = mxCreateLogicalScalar(true);
    } else if (is(mode, "calloc-zero")) {
        void *p = mxCalloc(0, sizeof(double));
        plhs[0] = mxCreateLogicalScalar(p != NULL);
    } else if (is(mode, "fp-restored")) {
#if defined(__i386__) || defined(__x86_64__)
        /* Both control registers are saved before either changes and are put back before
           returning, so the host should see no difference. */
        unsigned short cw = getX87();
        unsigned csr = getMxcsr();
        setX87((unsigned short)(cw | 0x0C00));
        setMxcsr(csr | 0x6000);
        setMxcsr(csr);
        setX87(cw);
#endif
        plhs[0] = mxCreateDoubleScalar(1);
    }
    /* ---- the faults ---- */
    else if (is(mode, "read-past")) {
        const volatile unsigned char *data = (const volatile unsigned char *)mxGetData(arg);
        /* Count times element size is the offset of the first byte after the data, 24 for three
           doubles. The volatile access keeps the compiler from dropping the unused read. */
        volatile unsigned char sink = data[mxGetNumberOfElements(arg) * mxGetElementSize(arg)];
        (void)sink;
    } else if (is(mode, "read-past-imag")) {
        const volatile double *im = mxGetPi(arg);
        volatile double sink = im[mxGetNumberOfElements(arg)];
        (void)sink;
    } else if (is(mode, "read-field-past")) {
        const volatile double *x = mxGetPr(mxGetField(arg, 0, "x"));
        volatile double sink = x[mxGetNumberOfElements(mxGetField(arg, 0, "x"))];
        (void)sink;
    } else if (is(mode, "write-arg")) {
        volatile double *x = mxGetPr(arg);
        x[0] = 1.0;
    } else if (is(mode, "write-field")) {
        volatile double *x = mxGetPr(mxGetField(arg, 0, "x"));
        x[0] = 1.0;
    } else if (is(mode, "write-dims")) {
        /* The cast removes const, so the increment lands in the dimensions the array itself
           reports. */
        mwSize *dims = (mwSize *)mxGetDimensions(arg);
        dims[0] += 1;
    } else if (is(mode, "write-past-created")) {
        mxArray *a = mxCreateDoubleMatrix(1, 3, mxREAL);
        volatile double *x = mxGetPr(a);
        /* Valid indices are 0 to 2, so this is the first double after the block. */
        x[3] = 1.0;
    } else if (is(mode, "write-past-calloc")) {
        void *volatile *list = (void *volatile *)mxCalloc(3, sizeof(void *));
        list[3] = (void *)list;
    } else if (is(mode, "write-slot-1")) {
        plhs[0] = mxCreateDoubleScalar(0);
        plhs[1] = mxCreateDoubleScalar(1);
    } else if (is(mode, "read-arg-slot")) {
        const mxArray *volatile *args = (const mxArray *volatile *)prhs;
        const mxArray *volatile sink = args[nrhs];
        (void)sink;
    } else if (is(mode, "wild-write")) {
        /* Not a null pointer as the compiler sees it, so that no sanitizer or
         * optimiser turns it into something else. */
        volatile uintptr_t address = 64;
        *(volatile int *)address = 1;
    } else if (is(mode, "divide-by-zero")) {
#if defined(__i386__) || defined(__x86_64__)
        /* EDX is cleared because divl divides the pair EDX:EAX. Assembly is used since a C
           division by zero is undefined and might never reach the processor. */
        __asm__ volatile("xorl %%edx, %%edx\n\txorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tdivl %%ecx" : : : "eax", "ecx", "edx");
#endif
    } else if (is(mode, "round-up")) {
#if defined(__i386__) || defined(__x86_64__)
        /* Both rounding bits are cleared before one is set; OR alone would leave 0x0C00 unchanged.
           Nothing is restored afterwards, unlike in "fp-restored". */
        setX87((unsigned short)((getX87() & ~0x0C00) | 0x0800));
        setMxcsr((getMxcsr() & ~0x6000u) | 0x4000u);
#endif
        plhs[0] = mxCreateDoubleScalar(1);
    } else if (is(mode, "mxcsr-flush-to-zero")) {
#if defined(__i386__) || defined(__x86_64__)
        setMxcsr(getMxcsr() | 0x8000u);
#endif
        plhs[0] = mxCreateDoubleScalar(1);
    } else if (is(mode, "x87-single-precision")) {
#if defined(__i386__) || defined(__x86_64__)
        setX87((unsigned short)(getX87() & ~0x0300));
#endif
        plhs[0] = mxCreateDoubleScalar(1);
    } else if (is(mode, "destroy-arg")) {
        mxDestroyArray((mxArray *)arg);
    } else if (is(mode, "set-field-of-arg")) {
        mxSetField((mxArray *)arg, 0, "x", mxCreateDoubleScalar(1));
    } else if (is(mode, "return-arg")) {
        /* Hands back the caller's own array, not a duplicate, so argument and result are one
           object. */
        plhs[0] = (mxArray *)arg;
    } else if (is(mode, "same-result-twice")) {
        mxArray *a = mxCreateDoubleScalar(2);
        plhs[0] = a;
        plhs[1] = a;
    } else if (is(mode, "destroyed-result")) {
        mxArray *a = mxCreateDoubleScalar(2);
        mxDestroyArray(a);
        /* The slot receives the address of an array that has already been destroyed. */
        plhs[0] = a;
    } else {
        mexErrMsgTxt("probe: unknown behaviour");
    }
}
