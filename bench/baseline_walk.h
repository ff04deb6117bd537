// The old walk (bench/baseline_walk.cpp), for the benchmark only.
#ifndef RAYEVAL_BENCH_BASELINE_WALK_H
#define RAYEVAL_BENCH_BASELINE_WALK_H

#include "evaluation.h"

namespace baseline {
// The macros in baseline_walk.cpp give the old functions these prefixed names; a rename here needs
// the same change there, or callers fail to link.
void before_get_lencoeff(mxArray **lengths, mxArray **coefficients, const EvaluationRequest &request);
void before_get_lencoeff_one_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                                 const EvaluationRequest &request);
}

#endif
