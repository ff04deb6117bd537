/* Octave's mex interface declares the array API in mex.h alone; the module
   sources include matrix.h for it, as the other hosts lay it out. */
#ifndef RAYEVAL_OCTAVE_MATRIX_H
#define RAYEVAL_OCTAVE_MATRIX_H
#include "mex.h"
#endif
