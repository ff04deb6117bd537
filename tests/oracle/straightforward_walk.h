// The path walk exactly as first written: every segment screened against
// every box in list order with the swap-to-front, every coefficient product
// formed from scratch.  It is the oracle that the accelerated evaluation is
// compared with, bit for bit; it never ships.
#ifndef RAYEVAL_TESTS_ORACLE_STRAIGHTFORWARD_WALK_H
#define RAYEVAL_TESTS_ORACLE_STRAIGHTFORWARD_WALK_H

#include <stdint.h>

#include "evaluation.h"
#include "matrix.h"

namespace straightforward {

// The same contracts as the module's get_lencoeff, get_lencoeff_one_all and
// get_lencoeff_all_all.  The request's obstacle lists are reordered by the
// screening, as the module's first version did.
void get_lencoeff(mxArray **lengths, mxArray **coefficients, const EvaluationRequest &request);
void get_lencoeff_one_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request);
void get_lencoeff_all_all(double *lengths, double *coeffRe, double *coeffIm, uint32_t M,
                          const EvaluationRequest &request);

} // namespace straightforward

#endif // RAYEVAL_TESTS_ORACLE_STRAIGHTFORWARD_WALK_H
