// Obstacle screening: the answer, the swap-to-front and which boxes are
// tested.  A box that must not be tested is given as null references: a
// test of it would fault, so a passing case also shows it was skipped.
#include <algorithm>
#include <vector>

#include "support.h"

namespace {

using unit::Box;

// The segment most cases screen runs along the x axis from 0 to 10.
const Box kCatalogue[] = {
    /* 0 K */ {{2, 3}, {5, 6}, {-1, 1}},    // beside the segment on y
    /* 1 L */ {{4, 5}, {-1, 1}, {5, 6}},    // beside it on z
    /* 2 M */ {{6, 7}, {-1, 1}, {-1, 1}},   // across it
    /* 3 N */ {{8, 9}, {-1, 1}, {-1, 1}},   // across it
    /* 4 P */ {{20, 30}, {-1, 1}, {-1, 1}}, // beyond its end
    /* 5 Q */ {{1, 2}, {1, -1}, {1, -1}},   // across it, written upper first
};
enum { K, L, M, N, P, Q, UNTESTABLE = -1 };

struct ScreenCase {
    const char *name;
    double p[3], q[3];
    std::vector<int> order;     // catalogue entries, UNTESTABLE for a box never to be tested
    bool blocked;
    std::vector<int> orderAfter;
};

const ScreenCase kScreenCases[] = {
    {"hit_at_entry_0_with_a_later_hit", {0, 0, 0}, {10, 0, 0}, {M, N}, true, {M, N}},
    {"hit_at_entry_0_tests_nothing_else", {0, 0, 0}, {10, 0, 0}, {M, UNTESTABLE, UNTESTABLE},
     true, {M, UNTESTABLE, UNTESTABLE}},
    {"KLMN_meeting_M_and_N", {0, 0, 0}, {10, 0, 0}, {K, L, M, N}, true, {M, L, K, N}},
    {"KLMN_leaves_N_untested", {0, 0, 0}, {10, 0, 0}, {K, L, M, UNTESTABLE}, true,
     {M, L, K, UNTESTABLE}},
    {"stops_short_of_the_last_box", {0, 0, 0}, {7.5, 0, 0}, {K, L, P, N}, false, {K, L, P, N}},
    {"hit_at_the_last_entry_swaps_with_0", {0, 0, 0}, {10, 0, 0}, {K, L, P, N}, true,
     {N, L, P, K}},
    {"hit_at_entry_1", {0, 0, 0}, {10, 0, 0}, {P, Q, K, M}, true, {Q, P, K, M}},
    {"no_hit_keeps_the_order", {0, 0, 0}, {10, 0, 0}, {K, L, P}, false, {K, L, P}},
    {"single_box_missed", {0, 0, 0}, {10, 0, 0}, {P}, false, {P}},
    {"single_box_met", {0, 0, 0}, {10, 0, 0}, {Q}, true, {Q}},
    // The end point touching a face is a hit as well.
    {"touching_a_face", {0, 0, 0}, {6, 0, 0}, {K, N, M}, true, {M, N, K}},
};

struct Lists {
    std::vector<const double *> x, y, z;
    explicit Lists(const std::vector<int> &order)
    {
        for (int b : order) {
            x.push_back(b == UNTESTABLE ? nullptr : kCatalogue[b].x);
            y.push_back(b == UNTESTABLE ? nullptr : kCatalogue[b].y);
            z.push_back(b == UNTESTABLE ? nullptr : kCatalogue[b].z);
        }
    }
    uint32_t count() const { return static_cast<uint32_t>(x.size()); }
    bool screen(const double *p, const double *q)
    {
        return checkObstacles(p, q, x.data(), y.data(), z.data(), count());
    }
    // The catalogue entries the lists now hold; a slot whose three
    // references do not belong to one box is reported as -2.
    std::vector<int> order() const
    {
        std::vector<int> result;
        for (size_t i = 0; i < x.size(); ++i) {
            int found = -2;
            if (x[i] == nullptr && y[i] == nullptr && z[i] == nullptr)
                found = UNTESTABLE;
            for (int b = 0; b < int(sizeof kCatalogue / sizeof kCatalogue[0]); ++b)
                if (x[i] == kCatalogue[b].x && y[i] == kCatalogue[b].y && z[i] == kCatalogue[b].z)
                    found = b;
            result.push_back(found);
        }
        return result;
    }
};

class ScreeningTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreeningTest, AnswerAndOrder)
{
    const ScreenCase &c = GetParam();
    Lists lists(c.order);
    EXPECT_EQ(lists.screen(c.p, c.q), c.blocked);
    EXPECT_EQ(lists.order(), c.orderAfter);
}

INSTANTIATE_TEST_SUITE_P(SwapToFront, ScreeningTest, ::testing::ValuesIn(kScreenCases),
                         [](const ::testing::TestParamInfo<ScreenCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Screening, EmptySetWithAbsentListsIsNotBlocked)
{
    const double p[3] = {0, 0, 0}, q[3] = {10, 0, 0};
    EXPECT_FALSE(checkObstacles(p, q, nullptr, nullptr, nullptr, 0));
}

// With count 0 not even entry 0 of lists that are there is looked at.
TEST(Screening, EmptySetTouchesNoEntry)
{
    const double p[3] = {0, 0, 0}, q[3] = {10, 0, 0};
    const double *x[1] = {nullptr}, *y[1] = {nullptr}, *z[1] = {nullptr};
    EXPECT_FALSE(checkObstacles(p, q, x, y, z, 0));
    EXPECT_EQ(x[0], nullptr);
    EXPECT_EQ(y[0], nullptr);
    EXPECT_EQ(z[0], nullptr);
}

// After [K, L, M, N] became [M, L, K, N], the next screening tests M first:
// with every other slot made untestable, a segment through M is still
// answered.
TEST(Screening, NextScreeningTestsTheLastBlockerFirst)
{
    const double p[3] = {0, 0, 0}, q[3] = {10, 0, 0};
    Lists lists({K, L, M, N});
    ASSERT_TRUE(lists.screen(p, q));
    ASSERT_EQ(lists.order(), (std::vector<int>{M, L, K, N}));
    for (size_t i = 1; i < lists.x.size(); ++i)
        lists.x[i] = lists.y[i] = lists.z[i] = nullptr;
    const double p2[3] = {6.5, -5, 0}, q2[3] = {6.5, 5, 0};
    EXPECT_TRUE(lists.screen(p2, q2));
    EXPECT_EQ(lists.order(), (std::vector<int>{M, UNTESTABLE, UNTESTABLE, UNTESTABLE}));
}

// The start and end are handed to the slab test in order: a segment lying
// in the plane of a larger bound meets the box from a start inside, not
// from a start outside.
TEST(Screening, PassesTheEndsInOrder)
{
    const Box box = {{1, 3}, {-1, 1}, {-1, 1}};
    const double outside[3] = {0, 1, 0}, inside[3] = {2, 1, 0};
    const double *x[1] = {box.x}, *y[1] = {box.y}, *z[1] = {box.z};
    EXPECT_FALSE(checkObstacles(outside, inside, x, y, z, 1));
    EXPECT_TRUE(checkObstacles(inside, outside, x, y, z, 1));
}

TEST(Screening, ExchangeSwapsTwoSlots)
{
    const double a[2] = {1, 2}, b[2] = {3, 4};
    const double *slots[3] = {a, b, a};
    exchange(&slots[0], &slots[1]);
    EXPECT_EQ(slots[0], b);
    EXPECT_EQ(slots[1], a);
    EXPECT_EQ(slots[2], a);
    exchange(&slots[2], &slots[2]);
    EXPECT_EQ(slots[2], a);
}

// Whatever the order of the boxes, a segment is blocked exactly when some
// box meets it; a blocked screening leaves a meeting box at entry 0 and
// only ever permutes the lists; the box values are never written.
TEST(Screening, AnswerDoesNotDependOnTheOrder)
{
    const double segments[][2][3] = {
        {{0, 0, 0}, {10, 0, 0}},   {{0, 0, 0}, {1.5, 0, 0}},  {{0, 0, 0}, {5.5, 0, 0}},
        {{0, 0, 0}, {0.5, 0, 0}},  {{2.5, 5.5, 0}, {2.5, 5.5, 0}}, {{4.5, 0, -3}, {4.5, 0, 9}},
        {{25, 0, 0}, {25, 10, 0}}, {{-5, 0, 0}, {-1, 0, 0}},
    };
    Box copy[sizeof kCatalogue / sizeof kCatalogue[0]];
    memcpy(copy, kCatalogue, sizeof copy);
    std::vector<int> order = {K, L, M, N, P, Q};
    int permutations = 0;
    do {
        ++permutations;
        for (const auto &s : segments) {
            bool anyMeets = false;
            for (int b : order)
                anyMeets = anyMeets || intersects(s[0], s[1], kCatalogue[b].x, kCatalogue[b].y,
                                                  kCatalogue[b].z);
            Lists lists(order);
            const bool blocked = lists.screen(s[0], s[1]);
            ASSERT_EQ(blocked, anyMeets);
            std::vector<int> after = lists.order();
            if (!blocked) {
                ASSERT_EQ(after, order);
            } else {
                const Box &front = kCatalogue[after[0]];
                ASSERT_TRUE(intersects(s[0], s[1], front.x, front.y, front.z));
                std::vector<int> sortedAfter = after, sortedBefore = order;
                std::sort(sortedAfter.begin(), sortedAfter.end());
                std::sort(sortedBefore.begin(), sortedBefore.end());
                ASSERT_EQ(sortedAfter, sortedBefore);
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(permutations, 720);
    EXPECT_EQ(memcmp(copy, kCatalogue, sizeof copy), 0);
}

}  // namespace
