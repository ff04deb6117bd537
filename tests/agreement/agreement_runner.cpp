// Runs the agreement cases through module files loaded by the stand-in
// host's loader and writes what they answered.  The same program is built
// natively, for 32-bit Linux and for 32-bit Windows (run under wine):
//
//   agreement_runner RAYEVAL_MODULE INTERSECTS_MODULE|- CASES RESULTS
//
// With "-" for the intersection module its cases are written as skipped.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "case_file.h"
#include "case_host.h"
#include "host_loader.h"
#include "matrix.h"

using casefile::Array;
using casefile::fromHost;
using casefile::toHost;


// Plays every case of a cases file against the loaded modules and writes one outcome per case, in
// case order, so that results from different builds can be compared entry by entry. Both modules
// are loaded before the cases are read and stay loaded until the outcomes are written. Host arrays
// live for a single call: results or message are copied into the outcome before the arrays are
// destroyed. The exit code is 0 only when the outcomes were written and no call faulted; errors
// and skips do not change it.
int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s RAYEVAL_MODULE INTERSECTS_MODULE|- CASES RESULTS\n", argv[0]);
        return 2;
    }
    char error[512];
    HostModule *modules[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        if (strcmp(argv[1 + i], "-") == 0)
            continue;
        modules[i] = hostLoadModule(argv[1 + i], error, sizeof error);
        if (!modules[i]) {
            fprintf(stderr, "cannot load %s: %s\n", argv[1 + i], error);
            return 1;
        }
    }
    std::vector<casefile::Case> cases;
    if (!casefile::readCases(argv[3], cases)) {
        fprintf(stderr, "cannot read the cases in %s\n", argv[3]);
        return 1;
    }
    std::vector<casefile::Outcome> outcomes;
    // Indexed by outcome status, so kResults, kError, kFault and kSkipped fill entries 0 to 3, the
    // order of the summary line.
    size_t counts[4] = {0, 0, 0, 0};
    for (const casefile::Case &c : cases) {
        outcomes.emplace_back();
        casefile::Outcome &o = outcomes.back();
        HostModule *module = modules[c.module == 1 ? 1 : 0];
        if (!module) {
            o.status = casefile::kSkipped;
            ++counts[o.status];
            continue;
        }
        std::vector<mxArray *> args;
        for (const Array &a : c.args)
            args.push_back(toHost(a));
        // A MEX function may set its first result even when none is requested, so nlhs 0 still
        // gets one slot; nlhs 3 gets three.
        const int slots = c.nlhs > 1 ? c.nlhs : 1;
        std::vector<mxArray *> results(static_cast<size_t>(slots), nullptr);
        char message[1024];
        const HostCallStatus status = hostCall(module, c.nlhs, results.data(), static_cast<int>(args.size()),
                                               const_cast<const mxArray *const *>(args.data()), message,
                                               sizeof message);
        if (status == HOST_CALL_OK) {
            o.status = casefile::kResults;
            for (mxArray *r : results) {
                // A slot left null becomes an array of class 0, so the outputs keep their
                // positions.
                o.outputs.push_back(fromHost(r));
                if (r)
                    mxDestroyArray(r);
            }
        } else {
            o.status = status == HOST_CALL_ERROR ? casefile::kError : casefile::kFault;
            o.text = message;
        }
        ++counts[o.status];
        for (mxArray *a : args)
            mxDestroyArray(a);
    }
    if (!casefile::writeOutcomes(argv[4], outcomes)) {
        fprintf(stderr, "cannot write %s\n", argv[4]);
        return 1;
    }
    for (HostModule *m : modules)
        if (m)
            hostUnloadModule(m);
    printf("%zu cases: %zu results, %zu errors, %zu faults, %zu skipped%s\n", cases.size(), counts[0],
           counts[1], counts[2], counts[3], counts[3] != 0 ? " (no module given for them)" : "");
    return counts[casefile::kFault] == 0 ? 0 : 1;
}
