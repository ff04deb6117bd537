// The walk and the box index as they were at commit 805ac49, before the
// flat screen and the screening ahead of the products, compiled into the
// namespace `baseline` so that rayeval_bench times the old code beside the
// new one in one process (the machine's noise then hits both alike).
// bench/baseline/ holds the old files unchanged; they are benchmark code
// only and never ship.  Everything they include from outside is included
// here first, so that their own includes find it done.  The gateway calls
// baseline::before_get_lencoeff.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(_WIN32)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "baseline_walk.h"
#include "evaluation.h"
#include "general.h"
#include "matrix.h"

// Functions of the host's or the request's types would be found twice
// (in the namespace and, by their arguments' types, outside it): inside,
// they take other names.
#define get_coeff_mxArray before_get_coeff_mxArray
#define createResults before_createResults
#define walkTable before_walkTable
#define get_lencoeff_one_all before_get_lencoeff_one_all
#define get_lencoeff_all_all before_get_lencoeff_all_all
#define get_lencoeff before_get_lencoeff

namespace baseline {
void get_lencoeff_one_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request);
void get_lencoeff_all_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request);
#include "baseline/obstacle_index.cpp"
#include "baseline/evaluation.cpp"
} // namespace baseline
