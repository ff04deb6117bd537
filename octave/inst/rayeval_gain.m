function G = rayeval_gain(lengths, coefficients, varargin)
% RAYEVAL_GAIN  Free-space gain of every result cell: spreading, carrier phase and coefficient.
%
%   G = rayeval_gain(lengths, coefficients, frequency)
%   G = rayeval_gain(lengths, coefficients, frequency, 'c', c)
%   G = rayeval_gain(lengths, coefficients, entries, frequency, ...)
%   reduced = rayeval_parallel(..., 'reduce', {@rayeval_gain, frequency})
%
%   For every cell (i, s) of a RAYEVAL result
%
%     G(i, s) = coefficients(i, s) * lambda / (4 pi L) * exp(-2 pi j L / lambda),
%     L = lengths(i, s),  lambda = c / frequency:
%
%   the amplitude gain of the path between isotropic antennas in free space
%   (Friis' spreading lambda / (4 pi L) and the carrier phase over the
%   length), times the product of the path's reflection coefficients.
%   Where the coefficient is 0 (a path that a box blocks, a filler cell of
%   an R x K x P table) G is 0, whatever the length: a blocked path whose
%   first segment is blocked has the length 0, and 0 / 0 never forms.
%   A nonzero coefficient at the length 0 (a start on its end) gives a G
%   that is not finite: its magnitude is infinite, and the complex product
%   leaves a NaN part.
%
%   Written out, with the products in this order,
%     G = coefficients .* (lambda ./ (4 * pi * L)) .* complex(cos(t), sin(t)),
%     t = -2 * pi * (L / lambda),
%   and G = 0 where coefficients == 0.
%
%   As a reduction: called with the selection ENTRIES of the columns
%   between the coefficients and the frequency (the form RAYEVAL_PARALLEL's
%   'reduce' option calls, fn(lengths, coefficients, entries, a1, ...)), it
%   gives the same G, one column per entry; G does not depend on ENTRIES,
%   which are only checked against the columns.  The parts' G joined side
%   by side are the G of the whole result when every part has the same
%   number of rows (always for an R x K table).  The rows of an R x K x P
%   table's result are the largest count of its pages, which may differ
%   from part to part: join with 'join', 'cell', or evaluate without
%   'reduce' and call RAYEVAL_GAIN on the merged result.
%
%   Arguments
%     lengths       real double, M x S: path lengths in metres, as RAYEVAL
%                   gives them; finite, never negative
%     coefficients  double, M x S, real or complex: the coefficients of the
%                   same cells (dimensionless); finite
%     entries       (reduction form only) one whole number per column,
%                   [first last], or []
%     frequency     real double scalar, the carrier frequency in Hz,
%                   finite and > 0
%     c             speed of propagation in m/s (default 299792458, the
%                   speed of light in vacuum), finite and > 0
%
%   Result
%     G  complex double, M x S
%
%   Warnings (identifiers), each at most once per call, with its count and
%   its first cell; G is the same with or without them
%     rayeval_gain:units       the frequency is below 1 MHz: frequencies are
%                              in Hz, and 3.5 GHz is 3.5e9 (only without
%                              'c': with a speed of its own, of sound or in
%                              another medium, low frequencies are meant)
%     rayeval_gain:nearfield   cells of a nonzero coefficient whose length
%                              is above 0 and below a wavelength: the
%                              far-field gain lambda / (4 pi L) does not
%                              hold so near
%     rayeval_gain:zerolength  cells of a nonzero coefficient and the
%                              length 0, whose G is not finite
%   Turn one off with warning('off', 'rayeval_gain:nearfield').  As a
%   reduction each part (or piece) of RAYEVAL_PARALLEL warns on its own.
%
%   Errors
%     Lengths or coefficients that are not double matrices of one size,
%     negative, complex, NaN or Inf lengths, non-finite coefficients, a
%     frequency or c that is not a finite positive real scalar, entries that
%     do not match the columns and unknown options are rejected with a
%     message that names the argument, for example
%       'rayeval_gain: argument 3 (frequency) must be a finite real scalar > 0 (Hz); got -1.'
%
%   Example
%     lambda = 0.1;  f = 299792458 / lambda;
%     G = rayeval_gain([1 2.05; 0 3], [1 -0.5; 0 0], f)
%
%   G(1, 1) = 0.1 / (4 pi) (one metre is ten wavelengths: phase 0),
%   G(1, 2) = -0.5 * 0.1 / (8.2 pi) * exp(-pi j), a positive real value,
%   and the blocked and filler cells in row 2 are 0, up to rounding in the
%   phases.
%
%   See also RAYEVAL, RAYEVAL_TRACE, RAYEVAL_SPECULAR, RAYEVAL_PARALLEL.

if nargin >= 4 && isnumeric(varargin{2})
    entries = varargin{1};
    args = varargin(2:end);
    offset = 1;
else
    entries = [];
    args = varargin;
    offset = 0;
end
if numel(args) < 1
    error('rayeval_gain:arguments', ...
          'rayeval_gain: expected 3 or more arguments (lengths, coefficients, frequency); got %d.', nargin);
end
frequency = args{1};
c = 299792458;
speedGiven = false;
rest = args(2:end);
if mod(numel(rest), 2) ~= 0
    error('rayeval_gain:arguments', ...
          'rayeval_gain: the options after the frequency come in pairs, name and value; got %d values.', ...
          numel(rest));
end
for k = 1:2:numel(rest)
    if ~(ischar(rest{k}) && strcmpi(rest{k}, 'c'))
        error('rayeval_gain:arguments', ...
              'rayeval_gain: argument %d must be the option name ''c''; got %s.', ...
              3 + offset + k, describe(rest{k}));
    end
    c = rest{k + 1};
    speedGiven = true;
    if ~positiveScalar(c)
        error('rayeval_gain:c', ...
              'rayeval_gain: option ''c'' must be a finite real scalar > 0 (m/s); got %s.', describe(c));
    end
end

if ~isa(lengths, 'double') || ~isreal(lengths) || issparse(lengths) || ndims(lengths) > 2
    error('rayeval_gain:lengths', ...
          'rayeval_gain: argument 1 (lengths) must be a full real double M x S matrix; got %s.', ...
          describe(lengths));
end
if ~all(isfinite(lengths(:))) || any(lengths(:) < 0)
    bad = find(~isfinite(lengths) | lengths < 0, 1);
    error('rayeval_gain:lengths', ...
          'rayeval_gain: argument 1 (lengths) must hold finite values >= 0 (metres); lengths(%d) is %s.', ...
          bad, num2str(lengths(bad)));
end
if ~isa(coefficients, 'double') || issparse(coefficients) || ~isequal(size(coefficients), size(lengths))
    error('rayeval_gain:coefficients', ...
          'rayeval_gain: argument 2 (coefficients) must be a full double matrix of the size of the lengths, %s; got %s.', ...
          rayeval_size_text(size(lengths)), describe(coefficients));
end
if ~all(isfinite(coefficients(:)))
    bad = find(~isfinite(coefficients), 1);
    error('rayeval_gain:coefficients', ...
          'rayeval_gain: argument 2 (coefficients) must hold finite values; coefficients(%d) is %s.', ...
          bad, num2str(coefficients(bad)));
end
if offset == 1
    S = size(lengths, 2);
    e = entries;
    fits = isnumeric(e) && isreal(e) && (isequal(size(e), [0 0]) || (isvector(e) && ...
           all(isfinite(e)) && all(e == fix(e)) && all(e >= 1) && ...
           (numel(e) == S || (numel(e) == 2 && e(2) - e(1) + 1 == S))));
    if ~fits
        error('rayeval_gain:entries', ...
              'rayeval_gain: argument 3 (entries) must name the %d result columns (%d entries >= 1, [first last] with last - first + 1 = %d, or []); got %s.', ...
              S, S, S, describe(e));
    end
end
if ~positiveScalar(frequency)
    error('rayeval_gain:frequency', ...
          'rayeval_gain: argument %d (frequency) must be a finite real scalar > 0 (Hz); got %s.', ...
          3 + offset, describe(frequency));
end

lambda = c / frequency;
t = -2 * pi * (lengths / lambda);
G = coefficients .* (lambda ./ (4 * pi * lengths)) .* complex(cos(t), sin(t));
G(coefficients == 0) = 0;
G = complex(G);
warnings(lengths, coefficients, frequency, lambda, speedGiven);
end

function warnings(lengths, coefficients, frequency, lambda, speedGiven)
% What is computed as asked but seldom meant: a frequency in GHz or MHz
% where Hz are read, and cells where the far-field formula fails.
if ~speedGiven && frequency < 1e6
    warning('rayeval_gain:units', ...
            ['rayeval_gain: the frequency %g Hz is below 1 MHz; frequencies are in Hz (3.5 GHz is 3.5e9), ' ...
             'and the gain is that of a wavelength of %g m.'], frequency, lambda);
end
live = coefficients ~= 0;
near = live & lengths > 0 & lengths < lambda;
if any(near(:))
    first = find(near, 1);
    [i, s] = ind2sub(size(lengths), first);
    warning('rayeval_gain:nearfield', ...
            ['rayeval_gain: %d cells have a path shorter than a wavelength (%g m at %g Hz), where the ' ...
             'far-field gain lambda / (4 pi L) does not hold.  First: cell (%d, %d), %g m.'], ...
            nnz(near), lambda, frequency, i, s, lengths(first));
end
zero = live & lengths == 0;
if any(zero(:))
    first = find(zero, 1);
    [i, s] = ind2sub(size(lengths), first);
    warning('rayeval_gain:zerolength', ...
            ['rayeval_gain: %d cells have the length 0 and a coefficient that is not 0 (a start on its ' ...
             'end); their gain is not finite.  First: cell (%d, %d).'], nnz(zero), i, s);
end
end

function ok = positiveScalar(x)
ok = isa(x, 'double') && isreal(x) && isscalar(x) && isfinite(x) && x > 0;
end

function text = describe(x)
if isnumeric(x) && isscalar(x) && isreal(x)
    text = num2str(x);
elseif ischar(x) && size(x, 1) <= 1
    text = ['''' x ''''];
else
    text = rayeval_described(x);
end
end

%!test
%! ## The formula, cell by cell, and 0 where the coefficient is 0
%! c0 = 299792458;
%! f = 3.5e9;
%! L = [1 2.5 0; 7.25 0 0];
%! C = [1 -0.5+0.25i 0; 0.3i 0 0];
%! G = rayeval_gain (L, C, f);
%! lambda = c0 / f;
%! expected = C .* lambda ./ (4 * pi * L) .* exp (-2i * pi * L / lambda);
%! expected(C == 0) = 0;
%! assert (size (G), [2 3]);
%! ## the phases are rounded differently (some 500 radians here): 1e-12 relative
%! assert (G, expected, -1e-12);
%! assert (all (G(C == 0) == 0) && all (isfinite (G(:))));
%! assert (iscomplex (G));
%! ## whole numbers of wavelengths have the phase 0: the gain is real
%! lambda = 0.5;
%! G = rayeval_gain ([1 3; 5 2], [1 2; -1 0.5], 2, "c", 1);
%! assert (real (G), [1 2; -1 0.5] * 0.5 ./ (4 * pi * [1 3; 5 2]), 1e-15);
%! assert (abs (imag (G)) < 1e-14);
%! ## half a wavelength more turns the sign
%! G = rayeval_gain (1.25, 1, 2, "c", 1);
%! assert (real (G), -0.5 / (5 * pi), 1e-15);

%!test
%! ## The reduction form: the entries are checked, not used; bit for bit the same
%! L = [3 4; 5 0];
%! C = [0.5 -1; 0.25i 0];
%! G = rayeval_gain (L, C, 1e9);
%! assert (isequal (rayeval_gain (L, C, [4 5], 1e9), G));
%! assert (isequal (rayeval_gain (L, C, [], 1e9), G));
%! assert (isequal (rayeval_gain (L, C, [7 9], 1e9, "c", 299792458), G));
%! fn = @(L, C, entries) rayeval_gain (L, C, entries, 1e9);
%! assert (isequal (fn (L, C, 1:2), G));

%!function [ids, texts] = gain_warnings (args)
%!  ## The warnings of one call, kind by kind, and G, which they leave as it is
%!  kinds = {"rayeval_gain:units", "rayeval_gain:nearfield", "rayeval_gain:zerolength"};
%!  state = warning ();
%!  ids = {};
%!  texts = {};
%!  warning ("off", "all");
%!  G = rayeval_gain (args{:});
%!  for k = 1:numel (kinds)
%!    warning ("off", "all");
%!    warning ("on", kinds{k});
%!    lastwarn ("");
%!    evalc ("again = rayeval_gain (args{:});");
%!    assert (isequaln (again, G));
%!    [msg, id] = lastwarn ();
%!    if (! isempty (id))
%!      ids{end + 1} = id;
%!      texts{end + 1} = msg;
%!    endif
%!  endfor
%!  warning (state);
%!endfunction

%!test
%! ## Warnings: a frequency below 1 MHz (GHz meant), paths shorter than a
%! ## wavelength, the length 0 with a coefficient; none for a normal call,
%! ## for cells of coefficient 0, at a length of exactly one wavelength
%! u = "rayeval_gain:units";
%! n = "rayeval_gain:nearfield";
%! z = "rayeval_gain:zerolength";
%! cases = {
%!   ## lengths, coefficients, frequency and options, warnings
%!   [80 81; 0 90], [1 -1; 0 0.5], {3.5e9}, {}
%!   [80 81; 0 90], [1 -1; 0 0.5], {3.5}, {u, n}
%!   [80 81; 0 90], [1 -1; 0 0.5], {[1 2], 3.5}, {u, n}        # the reduction form
%!   [80 81; 0 90], [1 -1; 0 0.5], {3.5, "c", 1}, {}           # a speed of its own
%!   1000, 1, {999999}, {u}
%!   1000, 1, {1e6}, {}
%!   [0.05 1; 0.02 0], [1 1; 0.5 0], {3.5e9}, {n}
%!   [0.05 0], [0 0], {3.5e9}, {}                              # blocked, filler
%!   [0.5 1], [1 1], {2, "c", 1}, {}                           # one wavelength
%!   [0.4999 1], [1 1], {2, "c", 1}, {n}
%!   [0 5], [1 1], {3.5e9}, {z}
%!   [0 0.01], [1i 1], {3.5e9}, {n, z}
%! };
%! for t = 1:rows (cases)
%!   [L, C, rest, want] = cases{t, :};
%!   ids = gain_warnings ([{L, C}, rest]);
%!   assert (isequal (ids, want), "case %d: %s", t, strjoin (ids, ", "));
%! endfor
%! [~, texts] = gain_warnings ({[0.05 1; 0.02 0; 0 2], [1 1; 0.5 0; 1 1], 3.5e9});
%! assert (texts, {["rayeval_gain: 2 cells have a path shorter than a wavelength (0.085655 m at 3.5e+09 Hz), " ...
%!                  "where the far-field gain lambda / (4 pi L) does not hold.  First: cell (1, 1), 0.05 m."], ...
%!                 ["rayeval_gain: 1 cells have the length 0 and a coefficient that is not 0 (a start on its " ...
%!                  "end); their gain is not finite.  First: cell (3, 1)."]});
%! [~, texts] = gain_warnings ({1000, 1, 3.5});
%! assert (texts{1}, ["rayeval_gain: the frequency 3.5 Hz is below 1 MHz; frequencies are in Hz (3.5 GHz is 3.5e9), " ...
%!                    "and the gain is that of a wavelength of 8.5655e+07 m."]);
%! ## the length 0 with a coefficient: an infinite magnitude
%! state = warning ("off", z);
%! G = rayeval_gain ([0 5], [1 1], 3.5e9);
%! warning (state);
%! assert (isinf (abs (G(1))) && isfinite (G(2)));

%!test
%! ## Bad input names the argument
%! L = [1 2];
%! C = [1 1];
%! cases = {
%!   {L, C},                     "expected 3 or more arguments"
%!   {-L, C, 1e9},               "argument 1 \\(lengths\\) must hold finite values >= 0 \\(metres\\); lengths\\(1\\) is -1\\."
%!   {[1 NaN], C, 1e9},          "lengths\\(2\\) is NaN"
%!   {single(L), C, 1e9},        "argument 1 \\(lengths\\) must be a full real double M x S matrix; got single"
%!   {L, [1 1 1], 1e9},          "argument 2 \\(coefficients\\) must be a full double matrix of the size of the lengths, 1 x 2; got double of size 1 x 3\\."
%!   {L, [1 Inf], 1e9},          "argument 2 \\(coefficients\\) must hold finite values; coefficients\\(2\\) is Inf\\."
%!   {L, C, -1},                 "argument 3 \\(frequency\\) must be a finite real scalar > 0 \\(Hz\\); got -1\\."
%!   {L, C, [1 2]},              "argument 3 \\(frequency\\) must be .*; got double of size 1 x 2\\."
%!   {L, C, 1e9, "c", 0},        "option 'c' must be a finite real scalar > 0 \\(m/s\\); got 0\\."
%!   {L, C, 1e9, "speed", 3e8},  "argument 4 must be the option name 'c'; got 'speed'\\."
%!   {L, C, 1e9, "c"},           "come in pairs"
%!   {L, C, [1 2 3], 1e9},       "argument 3 \\(entries\\) must name the 2 result columns"
%!   {L, C, [1 2], Inf},         "argument 4 \\(frequency\\) must be a finite real scalar > 0 \\(Hz\\); got Inf\\."
%! };
%! for k = 1:rows (cases)
%!   try
%!     rayeval_gain (cases{k, 1}{:});
%!     error ("case %d was accepted", k);
%!   catch err
%!     assert (strncmp (err.message, "rayeval_gain: ", 14), "case %d: %s", k, err.message);
%!     assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%!   end_try_catch
%! endfor
