// Embree 3 as a peer of the module's box screening: on the segments that a
// call screens in each benchmark scene (screened_segments.h: scene 1 with
// 32 boxes, the 32 x 32 city with 1,024, the 128 x 128 city with 16,384),
// the time per segment of "does the segment meet any box", in one run:
//
//   ours      the screening the walk uses for that scene: screenSegments
//             in batches of OBSTACLE_SCREEN_BATCH where the index is flat
//             (up to OBSTACLE_FLAT_SCREEN_BOXES boxes: the batched walk),
//             else isSegmentBlocked segment by segment (the tree: the walk
//             in order), on an index built once outside the timing;
//   Embree    the boxes as one mesh of 12 triangles a box, and as a user
//             geometry whose occlusion callback runs `intersects`
//             (general.h) on the segment's own doubles; each with and
//             without RTC_SCENE_FLAG_ROBUST, at the medium and the high
//             build quality, queried by rtcOccluded1 single rays,
//             rtcOccluded4/8/16 packets and rtcOccluded1M streams (coherent
//             and incoherent), on a scene committed once outside the timing.
//
// A ray is p + t (q - p), t from tnear = 0 to tfar = 1, the direction left
// unnormalized, all in single precision as Embree takes it; the rays are
// made once from the doubles, and a query copies them into its packets or
// stream (occlusion overwrites tfar) and reads the answers back, which is
// timed with it.  The builds are timed apart: buildObstacleIndex, and
// Embree's from the boxes to a committed scene.  Embree builds on one
// thread (the device's threads=1), as the module does.
//
// Answers.  Ours are held against `intersects` over every box (scenes of
// up to 1,024 boxes; the unit tests hold the index to it everywhere).
// Each Embree answer is held against ours on the scene's segments and on
// 4,096 segments that end on a box's face or edge or run in a face's
// plane (touchingSegments).  Triangles in single precision may well
// disagree on those: their disagreements are counted and printed, never
// taken as a fault.  The user geometry must agree on every segment, and a
// disagreement fails the run (see userBounds for why it can).
//
//   embree_peer [--rounds=N] [--min-time=S] [benchmark flags]
//       N rounds (default 5); in each, every benchmark once for at least S
//       seconds (default 0.1), in order: per scene ours, then every Embree
//       query, then the builds, so that ours and Embree take turns all
//       through the run.  Then the best of the rounds: per scene ours,
//       Embree's best query, ours / Embree, and the builds.
//   embree_peer --check
//       the answers alone, on scene 1 and the 32 x 32 city: exit status 1
//       when ours or the user geometry's disagree (a test of the native
//       preset).
//
// scripts/bench.sh --peer builds and runs it on one core.  Nothing here
// reaches a module or dist/.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include "bench_scenes.h"
#include "evaluation.h"
#include "general.h"
#include "obstacle_index.h"
#include "screened_segments.h"

namespace {

using benchscenes::Scene;
using benchscenes::Segment;

// ---- the queries and the ways of building Embree's scene --------------------

enum Query { kSingle, kPacket4, kPacket8, kPacket16, kStreamCoherent, kStreamIncoherent, kQueryCount };
const char *const kQueryName[kQueryCount] = {"rtcOccluded1", "rtcOccluded4",  "rtcOccluded8",
                                             "rtcOccluded16", "1M coherent", "1M incoherent"};

struct Config {
    bool triangles; // else the user geometry
    bool robust;
    RTCBuildQuality quality;
    const char *name;
};
const Config kConfigs[] = {
    {true, false, RTC_BUILD_QUALITY_MEDIUM, "triangles"},
    {true, true, RTC_BUILD_QUALITY_MEDIUM, "triangles robust"},
    {true, false, RTC_BUILD_QUALITY_HIGH, "triangles high"},
    {true, true, RTC_BUILD_QUALITY_HIGH, "triangles robust high"},
    {false, false, RTC_BUILD_QUALITY_MEDIUM, "user"},
    {false, true, RTC_BUILD_QUALITY_MEDIUM, "user robust"},
    {false, false, RTC_BUILD_QUALITY_HIGH, "user high"},
    {false, true, RTC_BUILD_QUALITY_HIGH, "user robust high"},
};
const uint32_t kConfigCount = sizeof kConfigs / sizeof kConfigs[0];

// A benchmark's name: spaces become underscores.
std::string token(const std::string &s)
{
    std::string t = s;
    std::replace(t.begin(), t.end(), ' ', '_');
    return t;
}

// ---- the user geometry: our exact box test behind Embree's traversal -------

// What the callbacks read: the boxes as the scene holds them, the segments
// the rays' ids name, and the margin of the bounds.
struct UserBoxes {
    const Scene *scene;
    const Segment *segments;
    double pad;
};

float floatBelow(double v)
{
    float f = static_cast<float>(v);
    if (static_cast<double>(f) > v)
        f = nextafterf(f, -HUGE_VALF);
    return f;
}

float floatAbove(double v)
{
    float f = static_cast<float>(v);
    if (static_cast<double>(f) < v)
        f = nextafterf(f, HUGE_VALF);
    return f;
}

// Box b's bounds widened by the margin, rounded outward to floats.  Why
// the callback is then asked about every box the segment meets: the float
// ray starts at fl(p) and runs along fl(q - p), so at each t it lies within
// 2^-23 (|p| + |q - p|) of the exact segment's point, and Embree's own slab
// arithmetic in single precision (without the robust flag) loses a few
// more float ulps of the coordinates; with every coordinate of the boxes
// and of the segments' ends at most B in magnitude, all of that is about
// 2^-20 B.  The margin is 2^-18 B (plus 2^-18 for scenes near the
// origin), so wherever the exact segment meets a box, the float ray passes
// inside its widened bounds and through every node above them.  This is an
// estimate, not a proof; the check holds the answers to ours on every
// segment, and fails without the margin (on the touching segments).  A
// wider margin costs time: the city's facade points lie 5 cm in front of
// their facades, and a margin beyond that (2^-16 B is 7 cm in the
// 128 x 128 city) sends the callback to the facade's box for most segments.
void userBounds(const RTCBoundsFunctionArguments *a)
{
    const UserBoxes *u = static_cast<const UserBoxes *>(a->geometryUserPtr);
    const Scene &s = *u->scene;
    const uint32_t b = a->primID;
    const double *bounds[3] = {&s.boxX[3 * b], &s.boxY[3 * b], &s.boxZ[3 * b]};
    float lower[3], upper[3];
    for (int axis = 0; axis < 3; ++axis) {
        const double lo = std::min(bounds[axis][0], bounds[axis][1]);
        const double hi = std::max(bounds[axis][0], bounds[axis][1]);
        lower[axis] = floatBelow(lo - u->pad);
        upper[axis] = floatAbove(hi + u->pad);
    }
    RTCBounds *o = a->bounds_o;
    o->lower_x = lower[0];
    o->lower_y = lower[1];
    o->lower_z = lower[2];
    o->upper_x = upper[0];
    o->upper_y = upper[1];
    o->upper_z = upper[2];
}

// Occlusion of the rays in the valid lanes by box primID: `intersects` on
// the segment's doubles and the box's own intervals, the module's answer
// for that box.
void userOccluded(const RTCOccludedFunctionNArguments *a)
{
    const UserBoxes *u = static_cast<const UserBoxes *>(a->geometryUserPtr);
    const Scene &s = *u->scene;
    const uint32_t b = a->primID;
    for (unsigned i = 0; i < a->N; ++i) {
        if (a->valid[i] == 0)
            continue;
        const Segment &g = u->segments[RTCRayN_id(a->ray, a->N, i)];
        if (intersects(g.p, g.q, &s.boxX[3 * b], &s.boxY[3 * b], &s.boxZ[3 * b]))
            RTCRayN_tfar(a->ray, a->N, i) = -HUGE_VALF;
    }
}

// Embree's scene of the boxes, committed.
RTCScene buildEmbree(RTCDevice device, const Scene &s, const Config &c, UserBoxes *user)
{
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneFlags(scene, c.robust ? RTC_SCENE_FLAG_ROBUST : RTC_SCENE_FLAG_NONE);
    rtcSetSceneBuildQuality(scene, c.quality);
    RTCGeometry g;
    if (c.triangles) {
        // Corner k of a box is (x[k & 1], y[k >> 1 & 1], z[k >> 2]); two
        // triangles a face.
        static const unsigned faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                              {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                              {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        float *v = static_cast<float *>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8 * s.boxes));
        unsigned *index = static_cast<unsigned *>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 12 * s.boxes));
        for (uint32_t b = 0; b < s.boxes; ++b) {
            const double *bounds[3] = {&s.boxX[3 * b], &s.boxY[3 * b], &s.boxZ[3 * b]};
            for (unsigned k = 0; k < 8; ++k)
                for (int axis = 0; axis < 3; ++axis) {
                    const double lo = std::min(bounds[axis][0], bounds[axis][1]);
                    const double hi = std::max(bounds[axis][0], bounds[axis][1]);
                    v[3 * (8 * b + k) + axis] = static_cast<float>((k >> axis & 1) ? hi : lo);
                }
            for (unsigned f = 0; f < 12; ++f)
                for (int j = 0; j < 3; ++j)
                    index[3 * (12 * b + f) + j] = 8 * b + faces[f][j];
        }
    } else {
        g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
        rtcSetGeometryUserPrimitiveCount(g, s.boxes);
        rtcSetGeometryUserData(g, user);
        rtcSetGeometryBoundsFunction(g, &userBounds, user);
        // Only occlusion is asked of it.
        rtcSetGeometryOccludedFunction(g, &userOccluded);
    }
    rtcSetGeometryBuildQuality(g, c.quality);
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    return scene;
}

// ---- the queries ----------------------------------------------------------

RTCRay rayOf(const Segment &g, uint32_t id)
{
    RTCRay r;
    r.org_x = static_cast<float>(g.p[0]);
    r.org_y = static_cast<float>(g.p[1]);
    r.org_z = static_cast<float>(g.p[2]);
    r.tnear = 0.0f;
    r.dir_x = static_cast<float>(g.q[0] - g.p[0]);
    r.dir_y = static_cast<float>(g.q[1] - g.p[1]);
    r.dir_z = static_cast<float>(g.q[2] - g.p[2]);
    r.time = 0.0f;
    r.tfar = 1.0f;
    r.mask = 0xffffffffu;
    r.id = id;
    r.flags = 0;
    return r;
}

inline void occludedPacket(const int *valid, RTCScene s, RTCIntersectContext *c, RTCRay4 *r)
{
    rtcOccluded4(valid, s, c, r);
}
inline void occludedPacket(const int *valid, RTCScene s, RTCIntersectContext *c, RTCRay8 *r)
{
    rtcOccluded8(valid, s, c, r);
}
inline void occludedPacket(const int *valid, RTCScene s, RTCIntersectContext *c, RTCRay16 *r)
{
    rtcOccluded16(valid, s, c, r);
}

template <typename Packet, unsigned N>
void queryPackets(RTCScene scene, const std::vector<RTCRay> &rays, uint8_t *hit)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    const size_t n = rays.size();
    Packet packet;
    alignas(64) int valid[N];
    for (size_t first = 0; first < n; first += N) {
        const unsigned lanes = static_cast<unsigned>(std::min<size_t>(N, n - first));
        for (unsigned i = 0; i < N; ++i) {
            // Lanes past the end repeat the last ray, and are not valid.
            const RTCRay &r = rays[first + std::min(i, lanes - 1)];
            valid[i] = i < lanes ? -1 : 0;
            packet.org_x[i] = r.org_x;
            packet.org_y[i] = r.org_y;
            packet.org_z[i] = r.org_z;
            packet.tnear[i] = r.tnear;
            packet.dir_x[i] = r.dir_x;
            packet.dir_y[i] = r.dir_y;
            packet.dir_z[i] = r.dir_z;
            packet.time[i] = r.time;
            packet.tfar[i] = r.tfar;
            packet.mask[i] = r.mask;
            packet.id[i] = r.id;
            packet.flags[i] = r.flags;
        }
        occludedPacket(valid, scene, &context, &packet);
        for (unsigned i = 0; i < lanes; ++i)
            hit[first + i] = packet.tfar[i] < 0.0f;
    }
}

// hit[k] = 1 where Embree finds ray k occluded.  work: room for a stream.
void queryEmbree(Query q, RTCScene scene, const std::vector<RTCRay> &rays, std::vector<RTCRay> &work,
                 uint8_t *hit)
{
    const size_t n = rays.size();
    switch (q) {
    case kSingle: {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (size_t k = 0; k < n; ++k) {
            RTCRay r = rays[k];
            rtcOccluded1(scene, &context, &r);
            hit[k] = r.tfar < 0.0f;
        }
        break;
    }
    case kPacket4: queryPackets<RTCRay4, 4>(scene, rays, hit); break;
    case kPacket8: queryPackets<RTCRay8, 8>(scene, rays, hit); break;
    case kPacket16: queryPackets<RTCRay16, 16>(scene, rays, hit); break;
    default: {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        context.flags = q == kStreamCoherent ? RTC_INTERSECT_CONTEXT_FLAG_COHERENT
                                             : RTC_INTERSECT_CONTEXT_FLAG_INCOHERENT;
        memcpy(work.data(), rays.data(), n * sizeof(RTCRay));
        rtcOccluded1M(scene, &context, work.data(), static_cast<unsigned>(n), sizeof(RTCRay));
        for (size_t k = 0; k < n; ++k)
            hit[k] = work[k].tfar < 0.0f;
        break;
    }
    }
}

// Ours, as the walk screens: see the top of the file.
void screenOurs(ObstacleIndex &index, const std::vector<const double *> &from,
                const std::vector<const double *> &to, uint8_t *blocked)
{
    const size_t n = from.size();
    if (index.flat) {
        for (size_t k = 0; k < n; k += OBSTACLE_SCREEN_BATCH)
            screenSegments(index, &from[k], &to[k],
                           static_cast<uint32_t>(std::min<size_t>(OBSTACLE_SCREEN_BATCH, n - k)),
                           &blocked[k]);
        return;
    }
    for (size_t k = 0; k < n; ++k)
        blocked[k] = isSegmentBlocked(index, from[k], to[k]) ? 1 : 0;
}

// ---- the scenes ---------------------------------------------------------------

// Segments that touch a box: each ends on a face of a box drawn at random
// (a quarter of them on an edge), coming from outside that face or, a
// quarter, running in the face's plane.  The closed box is met by every
// one; whether a float ray still meets the triangles is a matter of
// rounding.
std::vector<Segment> touchingSegments(const Scene &s, uint32_t count)
{
    scenegen::Random rng(0x70c4ed5e);
    std::vector<Segment> out(count);
    for (Segment &g : out) {
        const uint32_t b = rng.below(s.boxes);
        const double *bounds[3] = {&s.boxX[3 * b], &s.boxY[3 * b], &s.boxZ[3 * b]};
        double lo[3], hi[3];
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(bounds[axis][0], bounds[axis][1]);
            hi[axis] = std::max(bounds[axis][0], bounds[axis][1]);
            g.q[axis] = rng.uniform(lo[axis], hi[axis]);
        }
        const uint32_t axis = rng.below(3);
        const bool upper = rng.chance(50);
        g.q[axis] = upper ? hi[axis] : lo[axis];
        if (rng.chance(25)) {
            const uint32_t other = (axis + 1 + rng.below(2)) % 3;
            g.q[other] = rng.chance(50) ? hi[other] : lo[other];
        }
        for (int c = 0; c < 3; ++c)
            g.p[c] = g.q[c] + rng.uniform(-20.0, 20.0);
        g.p[axis] = rng.chance(25) ? g.q[axis] : g.q[axis] + (upper ? 1.0 : -1.0) * rng.uniform(1.0, 40.0);
    }
    return out;
}

// One segment set of a scene: the segments, their rays and our answers.
struct SegmentSet {
    std::vector<Segment> segments;
    std::vector<const double *> from, to;
    std::vector<RTCRay> rays;
    std::vector<uint8_t> ours;

    void make(std::vector<Segment> g)
    {
        segments.swap(g);
        from.clear();
        to.clear();
        rays.clear();
        for (size_t k = 0; k < segments.size(); ++k) {
            from.push_back(segments[k].p);
            to.push_back(segments[k].q);
            rays.push_back(rayOf(segments[k], static_cast<uint32_t>(k)));
        }
        ours.assign(segments.size(), 0);
    }
};

struct PeerScene {
    std::string name, key;
    Scene s;
    std::vector<const double *> x, y, z;
    ObstacleSet set;
    ObstacleIndex index;
    SegmentSet screened, touching;
    UserBoxes user;
    RTCScene embree[kConfigCount];
    std::vector<uint8_t> answers;
    std::vector<RTCRay> work;
    uint32_t differ[kConfigCount][kQueryCount][2]; // screened, touching: compareAnswers
};

// Largest magnitude of the boxes' bounds and the segments' ends.
double largestCoordinate(const PeerScene &ps)
{
    double b = 0.0;
    for (size_t i = 0; i < ps.s.boxX.size(); ++i)
        if (i % 3 != 2)
            b = std::max(b, std::max(fabs(ps.s.boxX[i]), std::max(fabs(ps.s.boxY[i]), fabs(ps.s.boxZ[i]))));
    for (const SegmentSet *set : {&ps.screened, &ps.touching})
        for (const Segment &g : set->segments)
            for (int c = 0; c < 3; ++c)
                b = std::max(b, std::max(fabs(g.p[c]), fabs(g.q[c])));
    return b;
}

PeerScene *prepare(RTCDevice device, const std::string &name, const std::string &key, Scene s)
{
    PeerScene *ps = new PeerScene();
    ps->name = name;
    ps->key = key;
    ps->s = std::move(s);
    for (uint32_t b = 0; b < ps->s.boxes; ++b) {
        ps->x.push_back(&ps->s.boxX[3 * b]);
        ps->y.push_back(&ps->s.boxY[3 * b]);
        ps->z.push_back(&ps->s.boxZ[3 * b]);
    }
    ps->set.count = ps->s.boxes;
    ps->set.xIntervals = ps->x.data();
    ps->set.yIntervals = ps->y.data();
    ps->set.zIntervals = ps->z.data();
    buildObstacleIndex(ps->index, ps->set);
    ps->screened.make(benchscenes::screenedSegments(ps->s, ps->index));
    ps->touching.make(touchingSegments(ps->s, 4096));
    for (SegmentSet *set : {&ps->screened, &ps->touching})
        screenOurs(ps->index, set->from, set->to, set->ours.data());
    ps->user.scene = &ps->s;
    ps->user.segments = ps->screened.segments.data();
    ps->user.pad = ldexp(largestCoordinate(*ps), -18) + ldexp(1.0, -18);
    for (uint32_t c = 0; c < kConfigCount; ++c)
        ps->embree[c] = buildEmbree(device, ps->s, kConfigs[c], &ps->user);
    ps->answers.assign(std::max(ps->screened.segments.size(), ps->touching.segments.size()), 0);
    ps->work.resize(ps->answers.size());
    return ps;
}

// ---- the answers -------------------------------------------------------------

// Our answers against `intersects` over every box; false (and a message)
// where one differs.
bool checkOurs(const PeerScene &ps)
{
    if (ps.s.boxes > 1024) {
        printf("%s: our answers not held against every box (%u boxes; the unit tests do)\n",
               ps.name.c_str(), ps.s.boxes);
        return true;
    }
    bool good = true;
    for (const SegmentSet *set : {&ps.screened, &ps.touching}) {
        uint32_t differ = 0;
        for (size_t k = 0; k < set->segments.size(); ++k) {
            const Segment &g = set->segments[k];
            bool met = false;
            for (uint32_t b = 0; b < ps.s.boxes && !met; ++b)
                met = intersects(g.p, g.q, ps.x[b], ps.y[b], ps.z[b]);
            differ += met != (set->ours[k] != 0);
        }
        if (differ != 0) {
            fprintf(stderr, "embree_peer: %s: our screening differs from intersects over every box on %u of %zu %s segments\n",
                    ps.name.c_str(), differ, set->segments.size(), set == &ps.screened ? "screened" : "touching");
            good = false;
        }
    }
    return good;
}

// Every Embree query's answers against ours on both segment sets, printed;
// false where the user geometry's differ.
bool compareAnswers(PeerScene &ps)
{
    uint32_t blocked = 0;
    for (uint8_t b : ps.screened.ours)
        blocked += b;
    printf("\n%s: %u boxes; %zu screened segments (%u blocked), %zu touching segments (all blocked)\n",
           ps.name.c_str(), ps.s.boxes, ps.screened.segments.size(), blocked, ps.touching.segments.size());
    printf("disagreements with ours, screened / touching:\n%-22s", "");
    for (uint32_t q = 0; q < kQueryCount; ++q)
        printf(" %14s", kQueryName[q]);
    printf("\n");
    bool good = true;
    for (uint32_t c = 0; c < kConfigCount; ++c) {
        printf("%-22s", kConfigs[c].name);
        for (uint32_t q = 0; q < kQueryCount; ++q) {
            uint32_t differ[2] = {0, 0};
            for (int t = 0; t < 2; ++t) {
                SegmentSet &set = t == 0 ? ps.screened : ps.touching;
                ps.user.segments = set.segments.data();
                queryEmbree(static_cast<Query>(q), ps.embree[c], set.rays, ps.work, ps.answers.data());
                for (size_t k = 0; k < set.segments.size(); ++k)
                    differ[t] += (ps.answers[k] != 0) != (set.ours[k] != 0);
            }
            ps.differ[c][q][0] = differ[0];
            ps.differ[c][q][1] = differ[1];
            char cell[32];
            snprintf(cell, sizeof cell, "%u / %u", differ[0], differ[1]);
            printf(" %14s", cell);
            if (!kConfigs[c].triangles && (differ[0] != 0 || differ[1] != 0)) {
                fprintf(stderr, "embree_peer: %s: THE USER GEOMETRY (%s, %s) DISAGREES WITH OUR SCREENING on %u "
                        "screened and %u touching segments\n",
                        ps.name.c_str(), kConfigs[c].name, kQueryName[q], differ[0], differ[1]);
                good = false;
            }
        }
        printf("\n");
    }
    ps.user.segments = ps.screened.segments.data();
    return good;
}

// ---- the timing --------------------------------------------------------------

// Collects the best time per iteration of every benchmark over the rounds,
// printing nothing but a line per round.
class BestOfRounds : public benchmark::BenchmarkReporter {
public:
    std::map<std::string, double> best;
    std::vector<std::string> failures;
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration)
                continue;
            if (r.error_occurred) {
                failures.push_back(r.benchmark_name() + ": " + r.error_message);
                continue;
            }
            // The name as registered, without the suffixes of its options.
            const std::string &name = r.run_name.function_name;
            const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
            auto it = best.find(name);
            if (it == best.end() || t < it->second)
                best[name] = t;
        }
    }
};

void perSegment(benchmark::State &state, size_t n)
{
    state.counters["per_segment"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::string oursName(const PeerScene &ps) { return "peer/" + ps.key + "/ours"; }
std::string embreeName(const PeerScene &ps, uint32_t c, uint32_t q)
{
    return "peer/" + ps.key + "/" + token(kConfigs[c].name) + "/" + token(kQueryName[q]);
}
std::string oursBuildName(const PeerScene &ps) { return "build/" + ps.key + "/ours"; }
std::string embreeBuildName(const PeerScene &ps, uint32_t c)
{
    return "build/" + ps.key + "/" + token(kConfigs[c].name);
}

void registerBenchmarks(std::vector<PeerScene *> &scenes, RTCDevice device, double minTime)
{
    for (PeerScene *ps : scenes) {
        benchmark::RegisterBenchmark(oursName(*ps).c_str(), [ps](benchmark::State &state) {
            SegmentSet &set = ps->screened;
            for (auto _ : state) {
                screenOurs(ps->index, set.from, set.to, ps->answers.data());
                benchmark::DoNotOptimize(ps->answers.data());
                benchmark::ClobberMemory();
            }
            perSegment(state, set.segments.size());
        })->MinTime(minTime)->Unit(benchmark::kMicrosecond);
        for (uint32_t c = 0; c < kConfigCount; ++c)
            for (uint32_t q = 0; q < kQueryCount; ++q)
                benchmark::RegisterBenchmark(embreeName(*ps, c, q).c_str(), [ps, c, q](benchmark::State &state) {
                    SegmentSet &set = ps->screened;
                    ps->user.segments = set.segments.data();
                    for (auto _ : state) {
                        queryEmbree(static_cast<Query>(q), ps->embree[c], set.rays, ps->work, ps->answers.data());
                        benchmark::DoNotOptimize(ps->answers.data());
                        benchmark::ClobberMemory();
                    }
                    perSegment(state, set.segments.size());
                })->MinTime(minTime)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(oursBuildName(*ps).c_str(), [ps](benchmark::State &state) {
            for (auto _ : state) {
                ObstacleIndex index;
                const auto t0 = std::chrono::steady_clock::now();
                buildObstacleIndex(index, ps->set);
                const auto t1 = std::chrono::steady_clock::now();
                freeObstacleIndex(index);
                state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
            }
        })->MinTime(minTime)->UseManualTime()->Unit(benchmark::kMillisecond);
        for (uint32_t c = 0; c < kConfigCount; ++c)
            benchmark::RegisterBenchmark(embreeBuildName(*ps, c).c_str(), [ps, c, device](benchmark::State &state) {
                for (auto _ : state) {
                    const auto t0 = std::chrono::steady_clock::now();
                    RTCScene scene = buildEmbree(device, ps->s, kConfigs[c], &ps->user);
                    const auto t1 = std::chrono::steady_clock::now();
                    rtcReleaseScene(scene);
                    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
                }
            })->MinTime(minTime)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
}

// A time in the unit `scale` (1e9: ns, 1e3: ms) over n, or "-" for a
// benchmark that did not run (left out by --benchmark_filter, or failed).
std::string shown(double seconds, double n, double scale)
{
    if (isinf(seconds))
        return "-";
    char text[32];
    snprintf(text, sizeof text, "%.*f", scale > 1e6 ? 1 : 2, scale * seconds / n);
    return text;
}

// Best of the rounds, per scene.
void printSummary(const std::vector<PeerScene *> &scenes, const BestOfRounds &r, int rounds)
{
    auto get = [&](const std::string &name) {
        auto it = r.best.find(name);
        return it == r.best.end() ? HUGE_VAL : it->second;
    };
    printf("\nembree_peer: best of %d rounds; ns per segment, build ms\n", rounds);
    for (const PeerScene *ps : scenes) {
        const double n = static_cast<double>(ps->screened.segments.size());
        printf("\n%s (%u boxes, %zu segments): ours %s (%s), build %s ms\n%-22s", ps->name.c_str(),
               ps->s.boxes, ps->screened.segments.size(), shown(get(oursName(*ps)), n, 1e9).c_str(),
               ps->index.flat ? "batch screen" : "tree", shown(get(oursBuildName(*ps)), 1, 1e3).c_str(), "");
        for (uint32_t q = 0; q < kQueryCount; ++q)
            printf(" %14s", kQueryName[q]);
        printf(" %9s\n", "build");
        for (uint32_t c = 0; c < kConfigCount; ++c) {
            printf("%-22s", kConfigs[c].name);
            for (uint32_t q = 0; q < kQueryCount; ++q)
                printf(" %14s", shown(get(embreeName(*ps, c, q)), n, 1e9).c_str());
            printf(" %9s\n", shown(get(embreeBuildName(*ps, c)), 1, 1e3).c_str());
        }
    }
    printf("\n%-16s %6s %9s %8s %12s %8s  %-38s %9s %11s %10s %15s\n", "scene", "boxes", "segments", "ours",
           "code", "Embree", "Embree's best query", "ours/Emb", "disagree", "ours build", "Embree builds");
    for (const PeerScene *ps : scenes) {
        const double n = static_cast<double>(ps->screened.segments.size());
        double bestTime = HUGE_VAL, lowBuild = HUGE_VAL, highBuild = 0.0;
        std::string which = "-", differ = "-";
        for (uint32_t c = 0; c < kConfigCount; ++c) {
            for (uint32_t q = 0; q < kQueryCount; ++q)
                if (get(embreeName(*ps, c, q)) < bestTime) {
                    bestTime = get(embreeName(*ps, c, q));
                    which = std::string(kConfigs[c].name) + ", " + kQueryName[q];
                    differ = std::to_string(ps->differ[c][q][0]) + " / " + std::to_string(ps->differ[c][q][1]);
                }
            const double b = get(embreeBuildName(*ps, c));
            if (!isinf(b)) {
                lowBuild = std::min(lowBuild, b);
                highBuild = std::max(highBuild, b);
            }
        }
        const double ours = get(oursName(*ps));
        const std::string ratio = isinf(ours) || isinf(bestTime) ? "-" : shown(ours / bestTime, 1, 1);
        const std::string builds = isinf(lowBuild) ? "-"
                                                    : shown(lowBuild, 1, 1e3) + "-" + shown(highBuild, 1, 1e3) + " ms";
        printf("%-16s %6u %9zu %8s %12s %8s  %-38s %9s %11s %7s ms %15s\n", ps->name.c_str(), ps->s.boxes,
               ps->screened.segments.size(), shown(ours, n, 1e9).c_str(),
               ps->index.flat ? "batch screen" : "tree", shown(bestTime, n, 1e9).c_str(), which.c_str(),
               ratio.c_str(), differ.c_str(), shown(get(oursBuildName(*ps)), 1, 1e3).c_str(), builds.c_str());
    }
    printf("ours/Emb: our time over that of Embree's best query (below 1: ours is faster); disagree:\n"
           "that query's answers against ours on the screened / the touching segments (every query's\n"
           "are in the tables before the rounds); builds: our index, and Embree's scenes from the\n"
           "boxes to a committed scene (the fastest and the slowest of its ways).\n");
}

void reportError(void *, RTCError code, const char *message)
{
    fprintf(stderr, "embree_peer: Embree error %d: %s\n", static_cast<int>(code), message ? message : "");
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bool check = false;
    int rounds = 5;
    double minTime = 0.1;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--check") == 0)
            check = true;
        else if (strncmp(argv[i], "--rounds=", 9) == 0 && atoi(argv[i] + 9) > 0)
            rounds = atoi(argv[i] + 9);
        else if (strncmp(argv[i], "--min-time=", 11) == 0 && atof(argv[i] + 11) > 0)
            minTime = atof(argv[i] + 11);
        else {
            fprintf(stderr, "embree_peer: unknown argument %s\n"
                    "usage: embree_peer [--rounds=N] [--min-time=S] [benchmark flags] | --check\n", argv[i]);
            return 2;
        }
    }
    RTCDevice device = rtcNewDevice("threads=1");
    if (device == 0) {
        fprintf(stderr, "embree_peer: Embree's device could not be made (error %d)\n",
                static_cast<int>(rtcGetDeviceError(0)));
        return 1;
    }
    rtcSetDeviceErrorFunction(device, &reportError, 0);

    std::vector<PeerScene *> scenes;
    scenes.push_back(prepare(device, "scene 1", "scene1", benchscenes::benchmarkScene()));
    scenes.push_back(prepare(device, "city 32 x 32", "city32", benchscenes::cityScene(32)));
    if (!check)
        scenes.push_back(prepare(device, "city 128 x 128", "city128", benchscenes::cityScene(128)));
    bool good = true;
    for (PeerScene *ps : scenes) {
        good = checkOurs(*ps) && good;
        good = compareAnswers(*ps) && good;
    }
    if (check) {
        printf("\nembree_peer: %s\n", good ? "ours and the user geometry agree on every segment"
                                          : "DISAGREEMENTS: see above");
    } else {
        registerBenchmarks(scenes, device, minTime);
        BestOfRounds reporter;
        for (int round = 1; round <= rounds; ++round) {
            printf("embree_peer: round %d of %d\n", round, rounds);
            fflush(stdout);
            benchmark::RunSpecifiedBenchmarks(&reporter);
        }
        for (const std::string &f : reporter.failures)
            fprintf(stderr, "embree_peer: %s\n", f.c_str());
        printSummary(scenes, reporter, rounds);
        if (!good)
            printf("\nembree_peer: DISAGREEMENTS of ours or of the user geometry: see above\n");
    }
    for (PeerScene *ps : scenes) {
        for (uint32_t c = 0; c < kConfigCount; ++c)
            rtcReleaseScene(ps->embree[c]);
        freeObstacleIndex(ps->index);
        delete ps;
    }
    rtcReleaseDevice(device);
    return good ? 0 : 1;
}
