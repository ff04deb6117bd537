// An index over the boxes of one call, so that a segment is tested only
// against the boxes that may meet it, with exactly the answer that testing
// every box with `intersects` gives.
//
// Why the answer cannot change.  For a box whose bounds are finite, the
// slab test on (lo, hi) equals the slab test on (min, max): the orientation
// rule makes the entry quotient use the smaller bound when the direction d
// is positive (or the 2^-1022 stand-in) and the larger bound when d is
// negative, whichever order the bounds were written in.  The test is then a
// monotone function of its six quotients: lowering an entry quotient or
// raising an exit quotient can only turn "not met" into "met".  Each
// quotient fl(fl(bound - p) / d) is monotone in the bound, because rounding
// is monotone, in every rounding mode and where it overflows (to an
// infinity, or to the largest double of that sign, as a directed mode may
// round).  A node of the tree holds, per axis, the smallest lower and
// the largest upper bound of its boxes, so its quotients, computed by the
// very same expressions from the very same p and d, are no larger (entry)
// and no smaller (exit) than those of any box below it.  So when the slab
// test says "not met" for a node, it says so for every box below: the tree
// is pruned with no error margin at all, and only a box's own test, the
// same expressions as `intersects`, ever says "met".
//
// The argument needs every quotient to be a number: no NaN, which a
// comparison would skip.  That holds when p, q and q - p are finite and
// every bound minus p is finite, which is checked per segment against the
// bounds of all finite boxes.  Under a directed rounding mode a difference
// that overflows may come out as the largest double rather than an
// infinity, and pass for finite: its quotient is a number all the same.
// The argument also needs `intersects` to form these very quotients: it
// does wherever |q - p| is below 2^1023 on every axis (from there up it
// takes an axis on halved differences, in general.h), which is checked
// too.  A segment that fails the checks, and every box with a NaN or
// infinite bound, is tested with `intersects` itself.
//
// The division-free rejection used in front of the quotients.  With
// a = fl(near - p), b = fl(far - p) and a positive d (for a negative d the
// signs of a, b and d are turned over together, which is exact and leaves
// every comparison below as it was):
// - entry = fl(a / d) > 1 whenever a > fl(d (1 + 2^-50)).  For a normal d
//   that is at least d (1 + 2^-51) (the product's relative error is below
//   2^-52 in any mode, and it does not overflow: d is below 2^1023 here),
//   so a / d >= 1 + 2^-51, a double above 1, and rounding in any mode
//   keeps the quotient at or above it.  For a subnormal d, a > fl(d (1 +
//   2^-50)) >= d makes a at least d + 2^-1074, and a / d >= 1 + 2^-52
//   likewise;
// - exit = fl(b / d) < 0 whenever fl(b 2^1000) <= -d.  The scaling is
//   exact, or it overflows: for a negative b to -infinity or, under a
//   directed mode, to minus the largest double, with b 2^1000 below both
//   and so below -d as well; for a positive b to +infinity or the largest
//   double, never at or below -d.  So b / d <= -2^-1000, a normal double,
//   which no rounding takes to zero.
// Either one is "not met", for a box or for a node (whose a is no larger and
// whose b is no smaller than those of the boxes below it, by the same
// monotone rounding), with no division.  The margins are needed: a
// quotient b / d just below zero can round to -0, which the slab test does
// not count as behind p, and under a directed rounding mode a quotient just
// above 1 can round to 1.  Boxes whose faces lie that close to the
// segment's ends go on to the quotients, which decide.
//
// The flat screen, for up to OBSTACLE_FLAT_SCREEN_BOXES finite boxes, in
// place of the tree.  Per segment and axis it takes two limits, lo below
// the segment's smaller coordinate and hi above its larger one, by a
// margin of 2^-20 of the coordinates' magnitudes plus 2^-1000 (far more
// than rounding needs; the margin decides only how many boxes are left).
// A box whose smallest bound on an axis is above hi, or whose largest
// bound is below lo, is screened out, with comparisons alone.  Why such a
// box is not met: the division-free rejection above is monotone in the
// bound it is given (the difference bound - p rounded, perhaps turned over
// in sign, perhaps scaled by 2^1000: every step, rounding and overflow
// included in any mode, keeps or reverses the order alike for all
// bounds).  So each limit is itself put to the
// rejection on its axis, as the bound it stands for (hi for the smaller
// bound: the near one for a positive d, the far one for a negative d; lo
// the other way round), with the expressions the pair tests use.  A limit
// that the rejection does not reject is dropped (hi becomes +infinity, lo
// -infinity: nothing is screened out on that side).  A bound strictly
// beyond a rejected limit is then rejected too, by monotonicity, and a
// rejected box is not met.  The boxes left go to the pair tests, which
// alone say "met": the flat screen answers as the tree does, and as
// `intersects` does over every box.
//
// A batch through the flat screen (screenSegments), with segments, and
// then (segment, box) pairs, in the lanes in place of axes or boxes.  Its
// filters differ from the flat screen's, but each drops only boxes that
// the pair test does not meet, for the reason given first, and only the
// pair test says "met", so each segment gets the answer of `intersects`
// over every box:
// - Where a met box lies.  If the pair test meets a box, take
//   t = max(0, maxEntry): entry <= t <= exit on every axis and 0 <= t <= 1.
//   With u = 2^-52 (an operation's relative error in any rounding mode; a
//   subtraction that comes out subnormal is exact, a quotient that
//   underflows is off by up to 2^-1074), entry <= t on an axis with d > 0
//   gives lo - p <= t d + 3u |lo - p| + 2^-1074 |d|, and exit >= t the same
//   for hi (turned over for d < 0; an infinite entry or exit leaves the
//   inequality true as it stands).  So the exact point X = p + t d, on the
//   segment the kernel tests (d as computed, the stand-in for 0
//   included), lies within the box widened on each axis a by
//   W_a = 6u (B_a + |p_a|) + 2^-1074 |d_a|, B_a bounding every box's bounds
//   in magnitude.
// - The limits: per axis lo = min(p, q) - m and hi = max(p, q) + m, with
//   m = fl(fl(fl(B_a + |p_a|) + |q_a|) 2^-20) + 2^-1000.  X_a lies between
//   p_a and p_a + d_a, and p_a + d_a within u |q_a - p_a| + 2^-1022 of q_a
//   (d is fl(q - p), or the stand-in); the box reaches within W_a of X_a.
//   m exceeds the sum of both, with the rounding of lo and hi themselves,
//   more than 2^20 times over (2^-1000 takes the absolute parts).  So a box
//   whose smallest bound on an axis is above hi, or whose largest bound is
//   below lo, is not met.  A segment with an end that is NaN or above
//   2^1021 in magnitude goes to isSegmentBlocked on its own, as
//   isSegmentBlocked sends it to the full scan; its lane, and the lanes
//   past the batch, get hi = -infinity, which no finite bound is at or
//   below, so no pair is formed for them.
// - The boxes within the limits: first the clusters of four boxes in tree
//   order, each by the smallest lower and the largest upper bound of its
//   boxes per axis (the copies of the last box that pad the arrays change
//   neither; where the minimum of +0 and -0 may come out as either, no
//   comparison tells them apart).  A cluster whose smallest lower bound on
//   an axis is above hi has every lower bound of its boxes above hi, and
//   likewise for the largest upper bound below lo.  The boxes of the
//   clusters left are then compared one by one (a lower bound at most hi,
//   an upper bound at least lo, on z: x and y are left to the band; this
//   drops only boxes outside the limits).  Pad lanes past the last box
//   (copies of it) form no pair.
// - The band: of these boxes, those whose footprint (x and y) lies clearly
//   beside the segment's line are dropped too: long segments among
//   buildings have many boxes within their limits and few near their line.
//   X is on the line through p along d, so with the box's exact centre c
//   and half widths h,
//   |d_y (c_x - p_x) - d_x (c_y - p_y)| <= |d_y| (h_x + W_x) + |d_x| (h_y + W_y).
//   The batch computes the cross term on the left and |d_y| h_x + |d_x| h_y
//   from c = fl(fl(lo + hi) / 2) and h = fl(fl(hi - lo) / 2), each off by
//   a few u (B_a + |p_a|), or by underflow, and drops the box only where the
//   cross term exceeds that sum plus the margin
//   2^-20 (|d_y| ((G_x + |p_x|) + |d_x|) + |d_x| ((G_y + |p_y|) + |d_y|)) + 2^-1000,
//   G_a = B_a + 2^-900.  Its relative part is more than 2^20 times every
//   error above (each at most a few dozen u times these magnitudes, or
//   2^-1074 |d_x d_y|); 2^-900 |d| covers an underflow of c or h taken
//   times d, and 2^-1000 an underflow anywhere in the margin or the terms.
//   The band is formed only where the x and y of the segment's ends and
//   of every box are at most 2^500 in magnitude, so that no term
//   overflows; elsewhere the margin is +infinity, and a comparison that is
//   unordered drops nothing either.
// - Each pair: in its own lane, from its segment's p and d and its box's
//   bounds, the expressions of pairTestSse2 and quadTestAvx for that lane:
//   the sign, the near side and the limits of the division-free rejection
//   as makeRay and makeSseRay derive them from d (the near side is the
//   smaller bound exactly where d > 0), the differences, the rejection,
//   the quotients, the running maximum of the entries (from minus the
//   largest double) and minimum of the exits (from the largest double) in
//   axis order, the three comparisons.  So a pair answers as the
//   pair test does for that box, which is the answer of `intersects`.  A
//   pair tested twice (the last one, to fill a register) answers twice
//   alike.
// - A segment is blocked when one of its pairs is met.  Every box left
//   out of its pairs is not met, so this is "some box is met": the answer
//   of `intersects` over every box, and of the flat screen.
// The SSE2 and the AVX forms differ only in how many lanes an instruction
// takes.
#ifndef RAYEVAL_OBSTACLE_INDEX_H
#define RAYEVAL_OBSTACLE_INDEX_H

#include <stddef.h>
#include <stdint.h>

#include "evaluation.h"

// Boxes per leaf of the tree, tested two at a time (SSE2) or four (AVX).
#define OBSTACLE_LEAF_SIZE 4

// Finite boxes up to this many are screened flat instead of through the
// tree (where the processor has SSE2).
#define OBSTACLE_FLAT_SCREEN_BOXES 32

// Children of an inner node, tested at once.
#define OBSTACLE_NODE_LANES 4
// `first` of a lane that holds no child; its bounds (lower +infinity, upper
// -infinity) are never met.
#define OBSTACLE_EMPTY_LANE 0xffffffffu

// One inner node: the bounds of its up to four children, lane c for child
// c.  A child is a node (count 0, first is its node number), a leaf of
// `count` boxes from box `first` on, or nothing (OBSTACLE_EMPTY_LANE).
// The lanes are the four quarters of the node's boxes, or its halves where
// a half makes a leaf.
struct ObstacleNode {
    double lower[3][OBSTACLE_NODE_LANES];
    double upper[3][OBSTACLE_NODE_LANES];
    uint32_t first[OBSTACLE_NODE_LANES];
    uint32_t count[OBSTACLE_NODE_LANES];
};

// The index of one call.  Finite boxes are held in tree order as their
// per-axis smallest and largest bound, in arrays padded with three copies
// of the last box (lower[axis][i] lies `stride` doubles after
// lower[axis - 1][i], and upper[0] after lower[2], as in a node); boxes
// with a NaN or infinite bound stay references to the caller's intervals
// and are tested with `intersects`.
struct ObstacleIndex {
    ObstacleSet all;          // every box, for segments the tree cannot take
    uint32_t boxCount;        // finite boxes in the tree
    double *lower[3];         // boxCount (+1 pad) smallest bounds per axis
    double *upper[3];         // boxCount (+1 pad) largest bounds per axis
    uint32_t stride;          // doubles from lower[axis] to lower[axis + 1]
    bool useAvx;              // leaves tested four boxes at a time
    bool flat;                // the flat screen in place of the tree
    uint32_t nodeCount;       // 0: the finite boxes form one leaf
    ObstacleNode *nodes;      // node 0 is the root
    double sceneLower[3];     // bounds of all finite boxes
    double sceneUpper[3];
    bool moderate;            // every finite bound at most 2^1021 in magnitude
    const double **otherX;    // boxes with a NaN or infinite bound
    const double **otherY;
    const double **otherZ;
    uint32_t otherCount;
    void *storage;            // the one block all arrays live in
};

// Bytes that buildObstacleIndex takes for count boxes: 160 + 200 * count
// at most, in one block.
size_t obstacleIndexBytes(uint32_t count);

// Builds the index over the set in one mxMalloc block, which
// freeObstacleIndex returns.  The set's lists are only read.
void buildObstacleIndex(ObstacleIndex &index, const ObstacleSet &set);
void freeObstacleIndex(ObstacleIndex &index);

// Does the segment from p to q meet a box of the set?  The same answer as
// testing every box with intersects(p, q, ...).
bool isSegmentBlocked(ObstacleIndex &index, const double *p, const double *q);

// Segments screened together: screenSegments takes any number, this many
// at a time.
#define OBSTACLE_SCREEN_BATCH 64

// blocked[k] = 1 where the segment from from[k] to to[k] (three doubles
// each) meets a box of the set, else 0: for each k the answer of
// isSegmentBlocked(index, from[k], to[k]), for any n (taken
// OBSTACLE_SCREEN_BATCH at a time).  Screening many
// segments in one call lets the work run without a branch per segment: for
// a flat index of moderate finite boxes (the flat case of
// isSegmentBlocked) through the flat screen in batch form, described
// above; else, and for segments with an end that is NaN or above 2^1021 in
// magnitude, segment by segment through isSegmentBlocked.  Uses the AVX
// form where index.useAvx says so, else the SSE2 form.
void screenSegments(ObstacleIndex &index, const double *const *from, const double *const *to,
                    uint32_t n, uint8_t *blocked);

// The slab test of two boxes at once, given in the index's form (smallest
// and largest bound per axis, lanes 0 and 1), from p in direction d (the
// stand-in already put for a zero component).  Bit 0 of the result: box 0
// is met, bit 1: box 1.  Only for segments and boxes that the tree takes.
// The portable form is the definition; the SSE2 form, where it is built,
// computes the same expressions lane by lane.
unsigned slabTestPairPortable(const double *p, const double *d, const double *const lower[3],
                              const double *const upper[3]);
unsigned slabTestPairSse2(const double *p, const double *d, const double *const lower[3],
                          const double *const upper[3]);
// The same through the four-lane AVX form, with lanes 2 and 3 repeating
// lanes 0 and 1, where this build has it and the processor runs it; else
// the portable form.
unsigned slabTestPairAvx(const double *p, const double *d, const double *const lower[3],
                         const double *const upper[3]);
// The flat screen's limits for the segment from p to q, per axis: boxes
// with a smallest bound above hi[axis] or a largest bound below lo[axis]
// are not met (an infinite limit screens out nothing).  Only for segments
// that the tree takes.  avx: the AVX form, where the processor has it
// (the same limits by construction; the tests hold the two to each other).
void flatScreenLimits(const double *p, const double *q, double *lo, double *hi, bool avx);
// Whether slabTestPairSse2 is the SSE2 form (false: it is the portable one).
bool obstacleIndexHasSse2();
// Whether the index tests leaves with the AVX form on this processor.
bool obstacleIndexHasAvx();

#endif // RAYEVAL_OBSTACLE_INDEX_H
