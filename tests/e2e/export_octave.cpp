// Writes the end-to-end cases as an Octave function, e2e_cases.m, for the
// Octave runner (run_octave_cases.m):
//
//   e2e_export_octave <output file>
//
// Doubles travel as their bit patterns (two uint32 words each), so that the
// Octave side sees exactly the values the table holds.
#include <stdio.h>
#include <string.h>

#include <sstream>
#include <string>

#include "cases.h"

namespace {

using e2e::Array;
using e2e::Cls;

std::string quoted(const std::string &s)
{
    std::string out = "[";
    std::string run;
    const auto flush = [&]() {
        out += " '" + run + "'";
        run.clear();
    };
    for (char c : s) {
        if (c == '\'') {
            run += "''";
        } else if (c >= 32 && c < 127) {
            run += c;
        } else {
            flush();
            out += " char(" + std::to_string(static_cast<unsigned char>(c)) + ")";
        }
    }
    flush();
    return out + " ]";
}

std::string dimsVector(const Array &a)
{
    std::ostringstream s;
    s << "[";
    for (size_t i = 0; i < a.dims.size(); ++i)
        s << (i ? " " : "") << a.dims[i];
    s << "]";
    return s.str();
}

std::string doubleWords(const std::vector<double> &v)
{
    std::ostringstream s;
    s << "typecast(uint32([";
    for (size_t i = 0; i < v.size(); ++i) {
        uint32_t w[2];
        memcpy(w, &v[i], sizeof w);
        s << (i ? " " : "") << w[0] << " " << w[1];
    }
    s << "]), 'double')";
    return s.str();
}

std::string singleWords(const std::vector<double> &v)
{
    std::ostringstream s;
    s << "typecast(uint32([";
    for (size_t i = 0; i < v.size(); ++i) {
        const float f = static_cast<float>(v[i]);
        uint32_t w;
        memcpy(&w, &f, sizeof w);
        s << (i ? " " : "") << w;
    }
    s << "]), 'single')";
    return s.str();
}

std::string integers(const std::vector<double> &v)
{
    std::ostringstream s;
    s << "[";
    for (size_t i = 0; i < v.size(); ++i)
        s << (i ? " " : "") << static_cast<long long>(v[i]);
    s << "]";
    return s.str();
}

// One plane of a numeric, logical or char array.
std::string plane(const Array &a, const std::vector<double> &values)
{
    const std::string dims = dimsVector(a);
    const std::string name = e2e::className(a.cls);
    if (values.empty()) {
        if (a.cls == Cls::Logical)
            return "false(" + dims + ")";
        if (a.cls == Cls::Char)
            return "char(zeros(" + dims + "))";
        return "zeros(" + dims + ", '" + name + "')";
    }
    std::string flat;
    if (a.cls == Cls::Double)
        flat = doubleWords(values);
    else if (a.cls == Cls::Single)
        flat = singleWords(values);
    else if (a.cls == Cls::Logical)
        flat = "logical(" + integers(values) + ")";
    else
        flat = name + "(" + integers(values) + ")";
    return "reshape(" + flat + ", " + dims + ")";
}

std::string expression(const Array &a)
{
    if (a.cls == Cls::Struct || a.cls == Cls::Cell) {
        std::string values;
        if (a.elements.empty()) {
            values = "cell(0, " + std::to_string(a.cls == Cls::Struct ? a.fieldNames.size() : 1) + ")";
        } else {
            values = "{";
            for (size_t i = 0; i < a.elements.size(); ++i) {
                values += i ? "; " : "";
                for (size_t f = 0; f < a.elements[i].size(); ++f)
                    values += (f ? ", " : "") + expression(a.elements[i][f]);
            }
            values += "}";
        }
        if (a.cls == Cls::Cell)
            return "reshape(" + values + ", " + dimsVector(a) + ")";
        std::string names = "{";
        for (size_t f = 0; f < a.fieldNames.size(); ++f)
            names += (f ? ", " : "") + quoted(a.fieldNames[f]);
        names += "}";
        return "e2e_struct(" + dimsVector(a) + ", " + names + ", " + values + ")";
    }
    if (a.complex)
        return "complex(" + plane(a, a.re) + ", " + plane(a, a.im) + ")";
    return plane(a, a.re);
}

std::string list(const std::vector<Array> &arrays)
{
    std::string s = "{";
    for (size_t i = 0; i < arrays.size(); ++i)
        s += (i ? ", ..." "\n    " : "") + expression(arrays[i]);
    return s + "}";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    FILE *out = fopen(argv[1], "w");
    if (!out) {
        fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    fprintf(out, "%% The end-to-end cases, written by e2e_export_octave from tests/e2e/cases.cpp.\n"
                 "%% Do not edit: change the table and rebuild.\n"
                 "function cases = e2e_cases()\n"
                 "  cases = {};\n");
    for (const e2e::Case &c : e2e::allCases()) {
        fprintf(out, "  c = struct();\n");
        fprintf(out, "  c.group = %s;\n", quoted(c.group).c_str());
        fprintf(out, "  c.name = %s;\n", quoted(c.name).c_str());
        fprintf(out, "  c.module = %s;\n", quoted(c.module).c_str());
        fprintf(out, "  c.nlhs = %d;\n", c.nlhs);
        fprintf(out, "  c.args = %s;\n", list(c.args).c_str());
        fprintf(out, "  c.error = %s;\n", quoted(c.error).c_str());
        fprintf(out, "  c.results = %s;\n", list(c.results).c_str());
        fprintf(out, "  c.tolerance = %s;\n", doubleWords({c.tolerance}).c_str());
        fprintf(out, "  cases{end + 1} = c;\n");
    }
    fprintf(out, "end\n\n"
                 "function s = e2e_struct(dims, names, values)\n"
                 "  s = reshape(cell2struct(values, names, 2), dims);\n"
                 "end\n");
    return fclose(out) == 0 ? 0 : 1;
}
