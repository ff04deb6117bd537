// Holds the answers of every build against every other and prints the
// figures: cases run, mismatches, and the largest coefficient distance per
// build pair.
//
//   agreement_compare CASES NAME=RESULTS ... [--bound ULPS] [--bound-with NAME=ULPS]
//
// --bound is the coefficient bound of every pair; --bound-with raises it
// for the pairs that include that build (the larger of two applies).
//
// Bit for bit in every pair: which cases give results and which an error,
// the error texts, the result classes and shapes, every length and every
// intersects answer.  Coefficients go through atan, cos and sin of each
// build's own mathematics library, so they are compared by distance in
// ulps of the cell's magnitude, max(|re|, |im|) of the larger of the two;
// a distance above the bound is a mismatch.
//
// Octave's host decorates an error text: it puts "<function>: " in front
// and drops a final line feed; the Octave build leaves the name out of the
// module's own texts for that reason.  An Octave text must therefore be the
// other build's text without its final line feed, with the name in front
// exactly once.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_file.h"

using casefile::Array;
using casefile::Outcome;

namespace {

struct Build {
    std::string name;
    std::vector<Outcome> outcomes;
    bool octave;
};

struct PairFigures {
    size_t compared = 0, mismatches = 0, coefficientCells = 0, cellsApart = 0;
    double largest = 0.0;
    std::string firstMismatch;
};

std::string withoutFinalLineFeed(const std::string &t)
{
    return !t.empty() && t.back() == '\n' ? t.substr(0, t.size() - 1) : t;
}

bool sameBits(const std::vector<double> &a, const std::vector<double> &b)
{
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

double ulpOf(double x)
{
    return nextafter(x, INFINITY) - x;
}

// Distance of two coefficient results in ulps of each cell's magnitude;
// Octave hands back a complex result whose imaginary parts are all zero as
// a real one, which reads as zero imaginary parts.  Negative means they
// cannot be compared (a NaN on one side only, a zero against a non-zero).
double coefficientDistance(const Array &a, const Array &b, size_t *cells, size_t *apart)
{
    const size_t n = a.re.size();
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double ar = a.re[i], ai = a.complexData ? a.im[i] : 0.0;
        const double br = b.re[i], bi = b.complexData ? b.im[i] : 0.0;
        ++*cells;
        if (isnan(ar) || isnan(ai) || isnan(br) || isnan(bi)) {
            if (isnan(ar) != isnan(br) || isnan(ai) != isnan(bi))
                return -1.0;
            continue;
        }
        const double mag = fmax(fmax(fabs(ar), fabs(ai)), fmax(fabs(br), fabs(bi)));
        if (mag == 0.0)
            continue;
        if (fabs(ar) + fabs(ai) == 0.0 || fabs(br) + fabs(bi) == 0.0)
            return -1.0; // exactly zero (stopped) on one side only
        const double d = fmax(fabs(ar - br), fabs(ai - bi)) / ulpOf(mag);
        if (d > 0.0)
            ++*apart;
        worst = fmax(worst, d);
    }
    return worst;
}

// "" when the two agree within the bound, else what differs.
std::string compare(const casefile::Case &c, const Outcome &a, const Build &ba, const Outcome &b,
                    const Build &bb, double bound, PairFigures &f)
{
    if (a.status == casefile::kSkipped || b.status == casefile::kSkipped)
        return "skipped";
    const char *module = c.module == 0 ? "rayeval" : "intersects";
    if (a.status != b.status)
        return "status " + std::to_string(a.status) + " vs " + std::to_string(b.status) +
               (a.status != 0 ? " [" + a.text + "]" : "") + (b.status != 0 ? " [" + b.text + "]" : "");
    if (a.status != casefile::kResults) {
        if (ba.octave == bb.octave)
            return a.text == b.text ? "" : "texts [" + a.text + "] vs [" + b.text + "]";
        const std::string &octave = ba.octave ? a.text : b.text;
        const std::string other = withoutFinalLineFeed(ba.octave ? b.text : a.text);
        const std::string prefix = std::string(module) + ": ";
        if (octave.compare(0, prefix.size(), prefix) != 0)
            return "an Octave error text without the function name in front: [" + octave + "]";
        // The module's own texts carry the name already (the Octave build
        // leaves it to the host); the three fixed texts get it from Octave.
        if (octave == other || octave == prefix + other)
            return "";
        return "texts [" + a.text + "] vs [" + b.text + "]";
    }
    if (a.outputs.size() != b.outputs.size())
        return "result counts differ";
    for (size_t k = 0; k < a.outputs.size(); ++k) {
        const Array &x = a.outputs[k], &y = b.outputs[k];
        if (x.cls != y.cls || x.dims != y.dims)
            return "result " + std::to_string(k) + ": class or shape differs";
        const bool coefficients = c.module == 0 && k == 1;
        if (!coefficients) {
            if (x.complexData != y.complexData || !sameBits(x.re, y.re) || !sameBits(x.im, y.im))
                return "result " + std::to_string(k) + " differs";
            continue;
        }
        // Only Octave may hand back a real coefficient result.
        if ((!x.complexData && !ba.octave) || (!y.complexData && !bb.octave))
            return "a real coefficient result";
        const double d = coefficientDistance(x, y, &f.coefficientCells, &f.cellsApart);
        if (d < 0.0)
            return "coefficients: a zero or NaN on one side only";
        f.largest = fmax(f.largest, d);
        if (d > bound) {
            char text[80];
            snprintf(text, sizeof text, "coefficients %.1f ulps apart", d);
            return text;
        }
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    double bound = 4.0;
    std::vector<std::pair<std::string, double>> buildBounds;
    std::vector<casefile::Case> cases;
    std::vector<Build> builds;
    if (argc < 3 || !casefile::readCases(argv[1], cases)) {
        fprintf(stderr, "usage: %s CASES NAME=RESULTS ... [--bound ULPS]\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--bound") == 0 && i + 1 < argc) {
            bound = atof(argv[++i]);
            continue;
        }
        if (strcmp(argv[i], "--bound-with") == 0 && i + 1 < argc) {
            const char *option = argv[++i];
            const char *eq = strchr(option, '=');
            if (!eq) {
                fprintf(stderr, "expected NAME=ULPS, got %s\n", option);
                return 2;
            }
            buildBounds.emplace_back(std::string(option, static_cast<size_t>(eq - option)), atof(eq + 1));
            continue;
        }
        const char *eq = strchr(argv[i], '=');
        if (!eq) {
            fprintf(stderr, "expected NAME=RESULTS, got %s\n", argv[i]);
            return 2;
        }
        Build b;
        b.name.assign(argv[i], static_cast<size_t>(eq - argv[i]));
        b.octave = b.name == "octave";
        if (!casefile::readOutcomes(eq + 1, b.outcomes) || b.outcomes.size() != cases.size()) {
            fprintf(stderr, "%s: cannot read %zu results from %s\n", b.name.c_str(), cases.size(), eq + 1);
            return 1;
        }
        builds.push_back(b);
    }

    size_t kinds[2] = {0, 0}, errors = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        ++kinds[cases[i].module == 1];
        errors += builds[0].outcomes[i].status == casefile::kError;
    }
    printf("agreement: %zu cases (%zu rayeval, %zu intersects), %zu end in an error in %s\n", cases.size(),
           kinds[0], kinds[1], errors, builds[0].name.c_str());
    for (const Build &b : builds) {
        size_t s[4] = {0, 0, 0, 0}, notRun[2] = {0, 0};
        for (size_t i = 0; i < b.outcomes.size(); ++i) {
            const Outcome &o = b.outcomes[i];
            ++s[o.status >= 0 && o.status < 4 ? o.status : 2];
            notRun[cases[i].module == 1] += o.status == casefile::kSkipped;
        }
        // A runner leaves a case out only when it was given no module for
        // that function ("-" in place of its file).
        std::string why;
        const char *names[2] = {"rayeval", "intersects"};
        for (int m = 0; m < 2; ++m)
            if (notRun[m] != 0)
                why += std::string(why.empty() ? " (" : "; ") + std::to_string(notRun[m]) + " " + names[m] +
                       " cases: this build's runner was given no " + names[m] + " module";
        if (!why.empty())
            why += ")";
        printf("  %-12s %zu results, %zu errors, %zu faults, %zu not run%s\n", b.name.c_str(), s[0], s[1], s[2],
               s[3], why.c_str());
    }
    size_t totalMismatches = 0, faults = 0;
    for (const Build &b : builds)
        for (const Outcome &o : b.outcomes)
            faults += o.status == casefile::kFault;
    printf("  bound for coefficients: %.1f ulps of the cell magnitude", bound);
    for (const auto &b : buildBounds)
        printf(", %.1f with %s", b.second, b.first.c_str());
    printf("\n");
    for (size_t p = 0; p < builds.size(); ++p) {
        for (size_t q = p + 1; q < builds.size(); ++q) {
            PairFigures f;
            double pairBound = bound;
            for (const auto &b : buildBounds)
                if (b.first == builds[p].name || b.first == builds[q].name)
                    pairBound = fmax(pairBound, b.second);
            for (size_t i = 0; i < cases.size(); ++i) {
                const std::string why = compare(cases[i], builds[p].outcomes[i], builds[p],
                                                builds[q].outcomes[i], builds[q], pairBound, f);
                if (why == "skipped")
                    continue;
                ++f.compared;
                if (!why.empty()) {
                    ++f.mismatches;
                    if (f.firstMismatch.empty())
                        f.firstMismatch = "case " + std::to_string(i) + ": " + why;
                }
            }
            printf("  %-12s vs %-12s %5zu cases, %zu mismatches; coefficients: %zu cells, %zu not "
                   "bit-identical, largest distance %.2f ulps (bound %.1f)\n",
                   builds[p].name.c_str(), builds[q].name.c_str(), f.compared, f.mismatches,
                   f.coefficientCells, f.cellsApart, f.largest, pairBound);
            if (!f.firstMismatch.empty())
                printf("      first mismatch: %s\n", f.firstMismatch.c_str());
            totalMismatches += f.mismatches;
        }
    }
    printf("agreement: %zu mismatches, %zu faults\n", totalMismatches, faults);
    return totalMismatches == 0 && faults == 0 ? 0 : 1;
}
