function m = rayeval_spread(lengths, coefficients, entries, varargin)
% RAYEVAL_SPREAD  Power, delay spread, K-factor and path count of every selection entry.
%
%   m = rayeval_spread(lengths, coefficients, entries)
%   m = rayeval_spread(lengths, coefficients, entries, 'c', c)
%   fn = @(lengths, coefficients, entries) rayeval_spread(lengths, coefficients, entries)
%
%   For every selection entry (result column) s, over its kept cells (the
%   coefficient not 0; the paths that a box or a zero coefficient stops and
%   the rows that no path filled are left out), with the power p(i) =
%   |coefficients(i, s)|^2 and the delay tau(i) = lengths(i, s) / c:
%     m(1, s)  total power       P = sum p(i)
%     m(2, s)  mean delay        T = sum p(i) * tau(i) / P, seconds
%     m(3, s)  RMS delay spread  sqrt(sum p(i) * (tau(i) - T)^2 / P), seconds
%     m(4, s)  Rician K-factor   the power of the strongest kept path over
%                                the sum of the powers of the others, as a
%                                ratio (10 * log10 for dB); the first in row
%                                order is the strongest among equals
%     m(5, s)  the number of kept paths
%   An entry without a kept path has P = 0, count 0 and NaN for the mean
%   delay, the spread and the K-factor.  With one kept path the spread is
%   0 and the K-factor Inf (nothing besides the strongest).  Mean delay,
%   spread and K-factor are NaN too where the kept powers are all 0
%   (coefficients below some 1e-162 square to 0).
%
%   Every column depends on its own cells only, and each sum starts from 0
%   and adds in result row order, so RAYEVAL_SPREAD is a reduction of any
%   part of the result columns: the parts' M put side by side are bit for
%   bit the M of the whole result, as RAYEVAL_PARALLEL's 'reduce' (with or
%   without 'chunk') and the Slurm functions join them.
%
%   Arguments
%     lengths       real double, M x S: path lengths in metres, as RAYEVAL
%                   gives them; finite, never negative
%     coefficients  double, M x S, real or complex: the coefficients of the
%                   same cells; finite
%     entries       the selection entries of the S result columns: one whole
%                   number per column, or [first last] as in the field
%                   entries of RAYEVAL_SPLIT's parts; [] means 1..S.  M does
%                   not depend on them; they are checked against the
%                   columns, as for every reduction of a result.
%     c             speed of propagation in m/s (default 299792458, the
%                   speed of light in vacuum), finite and > 0
%
%   Result
%     m  double, 5 x S: the rows above
%
%   Errors
%     Lengths or coefficients that are not double matrices of one size,
%     complex or negative lengths, NaN or Inf values, entries that do not
%     match the columns or an unknown setting are rejected with a message
%     that names the argument or setting, what it must be and what came,
%     for example
%       'rayeval_spread: argument 2 (coefficients) must be M x S = 2 x 3 like the lengths; got 3 x 2.'
%
%   Example
%     len = [30 60; 45 90; 60 0];          % metres
%     c = [1 0; 0.5 0.5i; 0.5 0];          % column 2: row 1 blocked, row 3 a filler
%     m = rayeval_spread(len, c, [], 'c', 3e8)
%
%   Column 1 has the powers 1, 0.25 and 0.25 at 100, 150 and 200 ns: P =
%   1.5, mean delay 125 ns, RMS spread sqrt((1 * 25^2 + 0.25 * 25^2 + 0.25
%   * 75^2) / 1.5) ns = 38.19 ns, K = 1 / 0.5 = 2, 3 paths.  Column 2
%   keeps one path: P = 0.25, delay 300 ns, spread 0, K = Inf, 1 path.
%   So m = [1.5 0.25; 125e-9 300e-9; 38.19e-9 0; 2 Inf; 3 1].
%
%   See also RAYEVAL, RAYEVAL_PDP, RAYEVAL_CFR, RAYEVAL_PARALLEL.

if nargin < 3
    error('rayeval_spread:arguments', ...
          'rayeval_spread: expected at least 3 arguments (lengths, coefficients, entries); got %d.', nargin);
end
checkArguments(lengths, coefficients, entries);
c = 299792458;
if mod(numel(varargin), 2) ~= 0
    error('rayeval_spread:settings', ...
          'rayeval_spread: settings must come as name, value pairs; got %d values after the entries.', ...
          numel(varargin));
end
for j = 1:2:numel(varargin)
    if ~ischar(varargin{j}) || ~strcmpi(varargin{j}, 'c')
        error('rayeval_spread:settings', 'rayeval_spread: unknown setting %s; known: c.', rayeval_row_text(varargin{j}));
    end
    c = varargin{j + 1};
    if ~isa(c, 'double') || ~isreal(c) || ~isscalar(c) || ~isfinite(c) || ~(c > 0)
        error('rayeval_spread:c', 'rayeval_spread: setting c must be a finite real double scalar > 0 (m/s); got %s.', ...
              rayeval_row_text(c));
    end
end

[M, S] = size(lengths);
% Rows as columns, so that each step of the loops reads contiguous values;
% the loops over the rows fix the order of every sum, whatever the
% columns beside.
kept = (coefficients ~= 0).';
p = (real(coefficients) .^ 2 + imag(coefficients) .^ 2).';
tau = (lengths / c).';
P = zeros(S, 1);
A = zeros(S, 1);
n = zeros(S, 1);
strongest = -ones(S, 1);
at = zeros(S, 1);
for i = 1:M
    k = kept(:, i);
    P(k) = P(k) + p(k, i);
    A(k) = A(k) + p(k, i) .* tau(k, i);
    n(k) = n(k) + 1;
    better = k & p(:, i) > strongest;
    strongest(better) = p(better, i);
    at(better) = i;
end
T = A ./ P;
Q = zeros(S, 1);
rest = zeros(S, 1);
for i = 1:M
    k = kept(:, i);
    Q(k) = Q(k) + p(k, i) .* (tau(k, i) - T(k)) .^ 2;
    others = k & at ~= i;
    rest(others) = rest(others) + p(others, i);
end
spread = sqrt(Q ./ P);
K = strongest ./ rest;
none = n == 0;
T(none) = NaN;
spread(none) = NaN;
K(none) = NaN;
m = [P, T, spread, K, n].';
end

function checkArguments(lengths, coefficients, entries)
% As RAYEVAL gives them: double M x S of one size, lengths real and never
% negative, nothing NaN or Inf; one entry per column, [first last] or [].
if ~isa(lengths, 'double') || ~isreal(lengths) || issparse(lengths) || ndims(lengths) > 2
    error('rayeval_spread:lengths', ...
          'rayeval_spread: argument 1 (lengths) must be a full real double M x S matrix; got %s.', rayeval_row_text(lengths));
end
if ~isa(coefficients, 'double') || issparse(coefficients) || ~isequal(size(coefficients), size(lengths))
    error('rayeval_spread:coefficients', ...
          'rayeval_spread: argument 2 (coefficients) must be M x S = %s like the lengths; got %s.', ...
          rayeval_size_text(size(lengths)), rayeval_row_text(coefficients));
end
bad = find(~isfinite(lengths) | lengths < 0, 1);
if ~isempty(bad)
    error('rayeval_spread:lengths', ...
          'rayeval_spread: argument 1 (lengths) must hold finite lengths >= 0 (metres); element %d is %s.', ...
          bad, num2str(lengths(bad)));
end
bad = find(~isfinite(coefficients), 1);
if ~isempty(bad)
    error('rayeval_spread:coefficients', ...
          'rayeval_spread: argument 2 (coefficients) must hold finite values; element %d is %s.', ...
          bad, num2str(coefficients(bad)));
end
S = size(lengths, 2);
if isequal(size(entries), [0 0]) && (isnumeric(entries) || islogical(entries))
    return;
end
% The class first: a cell or struct does not convert to double, and its
% refusal must be this message, not the conversion's.
ok = isnumeric(entries) && isreal(entries) && ~issparse(entries);
if ok
    e = double(reshape(entries, 1, []));
    ok = all(isfinite(e)) && all(e == fix(e)) ...
         && ((numel(e) == S && all(e >= 1)) || (numel(e) == 2 && e(1) >= 1 && e(2) - e(1) + 1 == S));
end
if ~ok
    error('rayeval_spread:entries', ...
          'rayeval_spread: argument 3 (entries) must name the %d result columns (%d whole numbers >= 1, [first last] with last - first + 1 = %d, or []); got %s.', ...
          S, S, S, rayeval_row_text(entries));
end
end

%!function m = spread_by_loop (L, C, c0)
%! ## The rows written out cell by cell: every entry, every row in order.
%! [M, S] = size (L);
%! m = zeros (5, S);
%! for s = 1:S
%!   P = 0; A = 0; n = 0; best = -1; at = 0;
%!   for i = 1:M
%!     if (C(i, s) != 0)
%!       p = real (C(i, s)) ^ 2 + imag (C(i, s)) ^ 2;
%!       P = P + p;
%!       A = A + p * (L(i, s) / c0);
%!       n = n + 1;
%!       if (p > best)
%!         best = p;
%!         at = i;
%!       endif
%!     endif
%!   endfor
%!   T = A / P;
%!   Q = 0; rest = 0;
%!   for i = 1:M
%!     if (C(i, s) != 0)
%!       p = real (C(i, s)) ^ 2 + imag (C(i, s)) ^ 2;
%!       Q = Q + p * (L(i, s) / c0 - T) ^ 2;
%!       if (i != at)
%!         rest = rest + p;
%!       endif
%!     endif
%!   endfor
%!   if (n == 0)
%!     m(:, s) = [0; NaN; NaN; NaN; 0];
%!   else
%!     m(:, s) = [P; T; sqrt(Q / P); best / rest; n];
%!   endif
%! endfor
%!endfunction

%!test
%! ## The help example
%! m = rayeval_spread ([30 60; 45 90; 60 0], [1 0; 0.5 0.5i; 0.5 0], [], "c", 3e8);
%! assert (m(:, 1), [1.5; 125e-9; sqrt((625 + 0.25 * 625 + 0.25 * 5625) / 1.5) * 1e-9; 2; 3], 1e-20);
%! assert (isequal (m(:, 2), [0.25; 300e-9; 0; Inf; 1]));
%! assert (abs (m(3, 1) - 38.19e-9) < 0.01e-9);

%!test
%! ## Against the loop, bit for bit: blocked cells and fillers left out,
%! ## tiny coefficients, entries without a kept path or with one, equal
%! ## strongest paths (the first counts), real and complex coefficients
%! c0 = 299792458;
%! for seed = 1:4
%!   rand ("state", seed);
%!   M = 3 + 7 * seed; S = 9;
%!   L = 1 + 299 * rand (M, S);
%!   C = (0.05 + rand (M, S)) .* exp (2i * pi * rand (M, S));
%!   if (seed == 2)
%!     C = real (C);
%!   endif
%!   C(rand (M, S) < 0.25) = 0;
%!   C(rand (M, S) < 0.05) *= 1e-150;
%!   C(:, 2) = 0;                           # no kept path
%!   C(2:end, 3) = 0;                       # one kept path
%!   C(:, 4) = 0; C([1 3], 4) = [0.5 -0.5i];  # two of equal power
%!   C(:, 5) = 0; C(2, 5) = 1e-170;         # kept, its power 0
%!   L(ceil (M / 2):end, 6:7) = 0;          # fillers
%!   C(ceil (M / 2):end, 6:7) = 0;
%!   m = rayeval_spread (L, C, []);
%!   assert (isequaln (m, spread_by_loop (L, C, c0)), "seed %d", seed);
%!   assert (m(:, 2), [0; NaN; NaN; NaN; 0]);
%!   assert (m([3 4 5], 3), [0; Inf; 1]);
%!   assert (m(4, 4), 1);
%!   assert (m(5, 4), 2);
%!   assert (all (isnan (m(2:4, 5))) && m(5, 5) == 1 && m(1, 5) == 0);
%!   assert (m(5, :), sum (C != 0, 1));
%!   ## c scales every delay: doubled lengths at a doubled c are the same bits
%!   assert (isequaln (rayeval_spread (2 * L, C, 1:S, "c", 2 * c0), m));
%! endfor

%!test
%! ## As a reduction: each part of the selection evaluated alone (a 3-D
%! ## table gives each part its own row count), joined along the entries,
%! ## the whole result's rows bit for bit
%! p = [1 0 0; 1 1 0; 0 1 0; 2 2 1]';
%! V = 5;
%! spread = @(a) mod (a * 0.6180339887498949, 1);
%! scene = rayeval_scene (repmat (reshape (p, 3, 1, 4), [1 V 1]) + spread (reshape (1:60, 3, V, 4)), ...
%!                        (0.5 + spread (reshape (61:80, 4, V))) .* exp (1i * reshape (1:20, 4, V)));
%! paths = zeros (4, 4, V, "uint8");
%! for v = 1:V
%!   paths(1:mod (v, 4) + 1, :, v) = [0 1 2 0; 0 1 2 3; 0 4 0 0; 0 3 1 4](1:mod (v, 4) + 1, :);
%! endfor
%! sel = int32 ([1 2 3 4 5 5 4 3 1]);
%! S = numel (sel);
%! starts = spread (reshape (101:127, 3, S));
%! ends = repmat ([0; 3; 0], 1, S);
%! box = rayeval_boxes ([0.9 1.1 1.4 1.6 -1 1]);
%! [L, C] = rayeval (paths, scene, starts, ends, uint8 (0), sel, box);
%! assert (any (C(:) == 0));
%! whole = rayeval_spread (L, C, []);
%! rowCounts = [];
%! for cut = {{[1 1], [2 9]}, {[1 4], [5 6], [7 9]}, num2cell([1:9; 1:9], 1)}
%!   joined = [];
%!   for r = cut{1}
%!     e = r{1}(1):r{1}(2);
%!     [Lk, Ck] = rayeval (paths, scene, starts(:, e), ends(:, e), uint8 (0), sel(e), box);
%!     rowCounts(end + 1) = rows (Lk);
%!     joined = [joined, rayeval_spread(Lk, Ck, r{1})];
%!   endfor
%!   assert (isequaln (joined, whole));
%! endfor
%! assert (numel (unique (rowCounts)) > 1);

%!test
%! ## Bad input: the message names the argument or setting, what it must be
%! ## and what came
%! L = [1 2; 3 4];
%! C = [1 0; 1i 2];
%! cases = {
%!   {L, C},                   "arguments",    "^rayeval_spread: expected at least 3 arguments \\(lengths, coefficients, entries\\); got 2\\.$"
%!   {single(L), C, []},       "lengths",      "^rayeval_spread: argument 1 \\(lengths\\) must be a full real double M x S matrix; got single 2 x 2\\.$"
%!   {L * 1i, C, []},          "lengths",      "got complex double 2 x 2\\.$"
%!   {ones(2, 2, 2), C, []},   "lengths",      "got double 2 x 2 x 2\\.$"
%!   {L, int8(L), []},         "coefficients", "^rayeval_spread: argument 2 \\(coefficients\\) must be M x S = 2 x 2 like the lengths; got int8 2 x 2\\.$"
%!   {L, [C; 1 1], []},        "coefficients", "like the lengths; got complex double 3 x 2\\.$"
%!   {[1 -2; 3 4], C, []},     "lengths",      "^rayeval_spread: argument 1 \\(lengths\\) must hold finite lengths >= 0 \\(metres\\); element 3 is -2\\.$"
%!   {[1 2; NaN 4], C, []},    "lengths",      "element 2 is NaN\\.$"
%!   {L, [1 0; Inf 2], []},    "coefficients", "^rayeval_spread: argument 2 \\(coefficients\\) must hold finite values; element 2 is Inf\\.$"
%!   {L, C, 3},                "entries",      "^rayeval_spread: argument 3 \\(entries\\) must name the 2 result columns \\(2 whole numbers >= 1, \\[first last\\] with last - first \\+ 1 = 2, or \\[\\]\\); got 3\\.$"
%!   {L, C, [0 1]},            "entries",      "got \\[0 1\\]\\.$"
%!   {L, C, [1.5 2]},          "entries",      "got \\[1\\.5 2\\]\\.$"
%!   {L, C, [1 NaN]},          "entries",      "got \\[1 NaN\\]\\.$"
%!   {L, C, "ab"},             "entries",      "got 'ab'\\.$"
%!   {L, C, {1, 2}},           "entries",      "^rayeval_spread: argument 3 \\(entries\\) must name the 2 result columns"
%!   {L, C, struct("a", 1)},   "entries",      "^rayeval_spread: argument 3 \\(entries\\) must name the 2 result columns"
%!   {L, C, [], "c"},          "settings",     "^rayeval_spread: settings must come as name, value pairs; got 1 values after the entries\\.$"
%!   {L, C, [], "speed", 1},   "settings",     "^rayeval_spread: unknown setting 'speed'; known: c\\.$"
%!   {L, C, [], 3, 1},         "settings",     "unknown setting 3; known: c\\.$"
%!   {L, C, [], "c", 0},       "c",            "^rayeval_spread: setting c must be a finite real double scalar > 0 \\(m/s\\); got 0\\.$"
%!   {L, C, [], "c", [1 2]},   "c",            "got \\[1 2\\]\\.$"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_spread (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, ["rayeval_spread:" cases{k, 2}]), "case %d: %s", k, err.identifier);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
