// The specular search: for each entry (a start and an end point), every
// path that reflects specularly off up to `order` faces of axis-aligned
// boxes (and off a ground plane z = z0, if there is one) and that rayeval,
// handed the returned points and the same boxes, reports as not blocked.
//
// A path is a face sequence f1 .. fm (m <= order, no face twice in a row).
// Image method: I0 = start, I_i = mirror of I_{i-1} in the plane of f_i;
// the reflection points come back from the end: r_m where the segment
// I_m -> end meets the plane of f_m, r_{i-1} where I_{i-1} -> r_i meets the
// plane of f_{i-1}.  The path counts when
//   (a) every r_i lies in its face's closed rectangle (the ground: anywhere);
//   (b) both neighbours of every r_i lie strictly on the face's outer side;
//   (c) after the touch step (below) no segment meets a box, decided by the
//       kernel and the box index that rayeval decides with;
//   (d) its length, summed as rayeval sums it from the returned points, is
//       at most maxLength.
//
// The touch step.  r_i lies on its own box's closed face, so the box test
// counts the segments that end there as blocked.  Each face point (the
// ground's are never moved: the ground never blocks) is moved off its face
// along the outward normal only: its coordinate on the face's axis becomes
// fl(c +- k u) for the face's bound c, k = 1, 2, 4, ... kTouchCap, until
// neither segment at the point meets the point's own box.  The unit u is
// the ulp of the largest magnitude among c and the two neighbours'
// coordinates on that axis: a unit tied to c alone would be far too small
// for a face near 0 (there the ulps of c are subnormal), where the
// segments' differences round at the neighbours' scale.  Each difference
// the slab test forms on that axis rounds by about u, so a few units
// suffice to tell the point from the face (k = 1 in the hand cases);
// reaching the cap, 2^8 times more, means the point cannot be told from
// the face: the path is treated as blocked by its own face (grazing).
// Points are moved in path order, each against its (already moved)
// previous point and its (not yet moved) next one; then (c) decides on the
// final points.  A point moves by at most (kTouchCap + 1) u, and the length
// changes by at most twice the sum of the moves (plus rounding).
//
// Everything here works on raw arrays; the only host calls are mxCalloc,
// mxMalloc (inside the box index) and mxFree.
#ifndef SPECULAR_SPECULAR_H
#define SPECULAR_SPECULAR_H

#include <stdint.h>

// Largest multiple of the unit a touch move tries (2^10).
static const uint32_t kTouchCap = 1024;

// Highest order the search takes.
static const uint32_t kSpecularMaxOrder = 3;

// Largest magnitude B of any coordinate the search takes: box bounds,
// starts, ends and the ground's z0 (the gateway refuses larger ones).
// Within it every value the search forms is finite, in every rounding
// mode, so no path is lost to an overflow and no point comes back
// infinite; beyond it a path's length can overflow although the exact one
// is finite.  Each rounded operation errs by less than 2^-52 relative in
// any mode (or by a subnormal step, which no bound here feels); the slack
// below absorbs it.
//   - Images: a mirror gives 2c - x, at most 2B + |x|: 3B, 5B and 7B after
//     one, two and three reflections.
//   - Reflection points r = s + t (q - s): t lies in [0, 1] in every mode
//     (c - s and q - s on the face's axis have one sign, the first is the
//     smaller in magnitude, and rounding is monotone), so each coordinate
//     of r is within (1 + 2^-49) max(|s|, |q|): every point, moved or not,
//     is below 7.01 B, and every difference q - s below 14.02 B.
//   - Lengths are formed from squares, as rayeval sums them:
//     (dx^2 + dy^2) + dz^2 <= 3 (14.02 B)^2 < 590 B^2.  A first or last
//     segment has an end within B, dx <= 8.01 B, so the four segments of
//     an order-3 path sum to at most sqrt(3) (2 * 8.01 + 2 * 14.02) B,
//     below 80 B.
//   - Everything else (a face's distance from a point, the visibility
//     test's shrunk boxes and samples, the images and points of the
//     order-2 prune) is a sum, difference or square of a few coordinates
//     of these sizes; a grid cell is a clamped monotone function of a
//     coordinate, whatever its size.  Only maxlength is not bounded: near
//     the largest double the window and the margin built from it may
//     overflow, which widens them to every cell and every face, in every
//     mode.
// So 590 B^2 must stay below the largest double, 1.8e308: B < 5.5e152.
// B = 1e150 leaves a factor of 300 in the squares; a scene in metres
// never comes near it.
static const double kSpecularCoordinateBound = 1e150;

// Face codes: 6 * b + j (b zero-based box, j = 1 .. 6: x = xmin, x = xmax,
// y = ymin, y = ymax, z = zmin, z = zmax), -1 the ground, 0 none.
static const int32_t kGroundFace = -1;

// What the search takes for granted (the gateway checks it): every
// coordinate finite and within kSpecularCoordinateBound, min <= max on
// each axis of a box, every start and end outside every box and above the
// ground.
struct SpecularRequest {
    const double *boxes;   // N x 6 column-major: xmin xmax ymin ymax zmin zmax
    uint32_t boxCount;     // N
    const double *starts;  // 3 x S
    const double *ends;    // 3 x S
    uint32_t entryCount;   // S
    uint32_t order;        // 1 .. 3
    bool hasGround;
    double groundZ;
    double maxLength;      // > 0, may be +Inf
};

// The paths found, in the result's layout, grown by doubling.
struct SpecularPaths {
    uint32_t order;     // rows of faces, columns of a page of points
    uint32_t count;     // K
    uint32_t capacity;
    int32_t *faces;     // order x capacity
    int32_t *entry;     // capacity, one-based entry numbers
    double *points;     // 3 x order x capacity, NaN past a path's order
};

// The first box (zero-based) whose closed extent holds p, or -1.
int64_t specularContainingBox(const double *boxes, uint32_t boxCount, const double *p);

// Runs the search; `paths` is set up here and freed by specularFreePaths.
void specularSearch(const SpecularRequest &request, SpecularPaths &paths);
void specularFreePaths(SpecularPaths &paths);

// One face sequence for one entry, as the search decides it (a)-(d), for
// the tests: true and the moved points (3 x m) and the length when the
// path counts.  `boxes` as in the request; blocking by a scan of every box.
bool specularEvaluateSequence(const SpecularRequest &request, const int32_t *faces, uint32_t m,
                              const double *start, const double *end, double *points,
                              double *length);

// The touch step's move of one coordinate: fl(c + sign * k * u), u the
// ulp of the largest of |c|, |a|, |b| (for the tests).
double specularTouchCoordinate(double c, double sign, uint32_t k, double a, double b);

#endif // SPECULAR_SPECULAR_H
