// Gateway of rayeval_check:
//
//   ok = rayeval_check(paths, scene, starts, ends, class, selection [, obstacles])
//
// Every test of rayeval's gateway on the same argument list, with the same
// texts, and no evaluation: a caller that spreads one evaluation over
// processes or cluster nodes refuses a bad list before it writes or submits
// anything.  Being the gateway itself, compiled without its last step, it
// cannot drift from what rayeval accepts.
#define RAYEVAL_CHECK_ONLY 1
#include "rayeval_mex.cpp"
