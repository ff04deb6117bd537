function H = rayeval_cfr(lengths, coefficients, entries, frequencies, varargin)
% RAYEVAL_CFR  Channel frequency response of every selection entry of a rayeval result.
%
%   H = rayeval_cfr(lengths, coefficients, entries, frequencies)
%   H = rayeval_cfr(lengths, coefficients, entries, frequencies, 'c', c)
%   H = rayeval_cfr(lengths, gains, entries, frequencies, 'carrier', fc)
%   H = rayeval_cfr(lengths, coefficients, entries, settings)
%   H = rayeval_cfr(ir, frequencies)
%   fn = @(lengths, coefficients, entries) rayeval_cfr(lengths, coefficients, entries, frequencies)
%
%   For every selection entry (result column) s and frequency f
%
%     H(f, s) = sum over the kept cells i of  coefficients(i, s) * exp(-2 pi j f tau(i, s)),
%     tau(i, s) = lengths(i, s) / c.
%
%   Cells with the coefficient 0 are left out: the paths that a box blocks
%   and the rows that no path filled (length 0 and coefficient 0, below the
%   count of a page of an R x K x P table).
%
%   Gains that carry the carrier phase already.  RAYEVAL_GAIN and
%   RAYEVAL_TRACE (its field gain) give per cell the coefficient times
%   lambda / (4 pi L) times exp(-2 pi j fc tau), the phase over the path at
%   their frequency fc.  Handed to RAYEVAL_CFR as they are, they would turn
%   by exp(-2 pi j f tau) once more, and the response would be wrong.  With
%   'carrier', fc each cell turns only by the offset from the carrier:
%
%     H(f, s) = sum over the kept cells i of  gains(i, s) * exp(-2 pi j (f - fc) tau(i, s)),
%
%   the frequencies still in Hz (not offsets); at f = fc, H is the sum of
%   the gains.  This is the response at f of the paths with the spreading
%   lambda / (4 pi L) of the carrier, which changes little over a band
%   narrow beside fc.  Give fc and c as RAYEVAL_GAIN had them:
%
%     ch = rayeval_trace(boxes, tx, rx, 'frequency', 3.5e9);
%     H = rayeval_cfr(ch.length, ch.gain, [], 3.5e9 + (-50:50) * 1e6, 'carrier', 3.5e9);
%
%   A channel over time.  For a channel of RAYEVAL_CHANNEL (delays and
%   coefficients h per port pair, per entry and time, carrying the carrier
%   phase at ir.frequency),
%     H = rayeval_cfr(ir, frequencies)
%   is F x Nr x Nt x S x T: H(k, r, t, s, j) is the response of receive
%   port r from transmit port t, entry s, time ir.times(j), at
%   frequencies(k), by the carrier rule above with fc = ir.frequency:
%     H = sum over the kept paths i of  h(r, t, i, s, j) * exp(-2 pi j (f - fc) tau(i, s, j)),
%   tau = ir.delay, the same expressions in the same order as the
%   lengths' road (the same bits as RAYEVAL_CFR of the lengths and that
%   port pair's coefficients with 'carrier', fc).
%
%   Called with the frequencies bound, as FN above, it reduces any part of
%   the result columns: the parts' H put side by side (along dimension 2,
%   the entries) are bit for bit the H of the whole result.
%
%   Arguments
%     lengths       real double, M x S: path lengths in metres, as RAYEVAL
%                   gives them; finite, never negative
%     coefficients  double, M x S, real or complex: the coefficients of the
%                   same cells; finite
%     entries       the selection entries of the S result columns: one whole
%                   number per column, or [first last] as in the field
%                   entries of RAYEVAL_SPLIT's parts; [] means 1..S.  H does
%                   not depend on them; they are checked against the
%                   columns, as for every reduction of a result.
%     frequencies   real double vector of F values in Hz, finite (negative
%                   values, offsets from a carrier, are taken as they come)
%     c             speed of propagation in m/s (default 299792458, the
%                   speed of light in vacuum), finite and > 0
%     fc            'carrier': the frequency in Hz at which the
%                   coefficients carry the phase exp(-2 pi j fc tau)
%                   already, finite and >= 0 (default 0: they carry no
%                   phase)
%     settings      a struct with the fields frequencies and, optionally, c
%                   and carrier
%
%   Result
%     H  complex double, F x S: H(k, s) is the response of entry s at
%        frequencies(k), in the unit of the coefficients.  An entry with no
%        kept cell has H = 0.
%
%   Each H(k, s) starts from 0 and adds, in result row order i = 1..M over
%   the kept cells,
%     coefficients(i, s) * complex(cos(theta), -sin(theta)),
%     theta = (2 * pi * (frequencies(k) - fc)) * (lengths(i, s) / c),
%   with fc = 0 (and frequencies(k) - 0 = frequencies(k)) without 'carrier'.
%   A loop over the rows in that order, with these expressions, gives the
%   same bits.
%
%   Errors
%     Lengths or coefficients that are not double matrices of one size,
%     complex or negative lengths, NaN or Inf values, entries that do not
%     match the columns, frequencies that are not a finite real vector, or
%     an unknown setting are rejected with a message that names the
%     argument or setting, what it must be and what came, for example
%       'rayeval_cfr: argument 4 (frequencies) must hold finite values (Hz); frequencies(2) is NaN.'
%
%   Example
%     len = [3 7; 4.5 12; 6 0];            % metres
%     c = [0.5 0; -0.25 0.5; 1i 0];        % column 2: row 1 blocked, row 3 a filler
%     c0 = 299792458;
%     H = rayeval_cfr(len, c, [], [0 1 2] * c0 / 3)
%
%   The three frequencies have the wavelengths infinity, 3 m and 1.5 m: column 1
%   is 0.5 - 0.25 + 1i at 0 Hz, 0.5 + 0.25 + 1i at a wavelength of 3 m
%   (4.5 m is one and a half of them) and 0.5 - 0.25 + 1i at 1.5 m; column
%   2 is 0.5 at every frequency (12 m is a whole number of both
%   wavelengths), up to rounding in the phases.
%
%   See also RAYEVAL, RAYEVAL_PDP, RAYEVAL_GAIN, RAYEVAL_TRACE, RAYEVAL_CHANNEL, RAYEVAL_SPLIT, RAYEVAL_PARALLEL.

% The checks of a result and its entries, and the texts of the messages,
% are shared with the other helpers in private/, which ships beside this
% file wherever it ships.

if nargin >= 1 && isstruct(lengths)
    if nargin ~= 2
        error('rayeval_cfr:arguments', ...
              'rayeval_cfr: a channel of rayeval_channel takes one more argument, the frequencies: rayeval_cfr(ir, frequencies); got %d arguments.', ...
              nargin);
    end
    H = channelResponse(lengths, coefficients);
    return;
end
if nargin < 4
    error('rayeval_cfr:arguments', ...
          'rayeval_cfr: expected at least 4 arguments (lengths, coefficients, entries, frequencies); got %d.', ...
          nargin);
end
rayeval_check_results('rayeval_cfr', lengths, coefficients);
[M, S] = size(lengths);
rayeval_check_entries('rayeval_cfr', entries, S);
[frequencies, c0, carrier] = settings(frequencies, varargin);

F = numel(frequencies);
% rad/s, F x 1: the turn that the coefficients do not carry yet
omega = 2 * pi * (reshape(frequencies, [], 1) - carrier);
tau = lengths / c0;
H = complex(pathSum(omega, tau, coefficients));
end

function H = pathSum(omega, tau, coefficients)
% F x S: the sum over the rows of coefficients .* exp(-1i * omega * tau),
% row by row, all frequencies and entries at once, so that each H(k, s)
% adds its cells in row order; cells of coefficient 0 add nothing.
F = numel(omega);
[M, S] = size(coefficients);
kept = coefficients ~= 0;
H = complex(zeros(F, S));
for i = 1:M
    k = find(kept(i, :));
    if isempty(k) || F == 0
        continue;
    end
    theta = bsxfun(@times, omega, tau(i, k));
    term = bsxfun(@times, coefficients(i, k), complex(cos(theta), -sin(theta)));
    H(:, k) = H(:, k) + term;
end
end

function [frequencies, c0, carrier] = settings(first, rest)
% The frequencies, the speed of propagation and the carrier, from the
% fourth argument and the name, value pairs after it, or from one settings
% struct.
c0 = 299792458;
carrier = 0;
pairs = rest;
if isstruct(first)
    if numel(first) ~= 1 || ~isfield(first, 'frequencies')
        error('rayeval_cfr:settings', ...
              'rayeval_cfr: argument 4 (settings) must be a 1 x 1 struct with the field frequencies; got a %s struct%s.', ...
              rayeval_size_text(size(first)), fieldText(first));
    end
    names = fieldnames(first);
    given = {};
    for j = 1:numel(names)
        if ~strcmp(names{j}, 'frequencies')
            given(end + 1:end + 2) = {names{j}, first.(names{j})}; %#ok<AGROW>
        end
    end
    pairs = [given, rest];
    first = first.frequencies;
end
frequencies = first;
if ~isa(frequencies, 'double') || ~isreal(frequencies) || issparse(frequencies) ...
   || ~(isvector(frequencies) || isequal(size(frequencies), [0 0])) ...
   || (isempty(frequencies) && ndims(frequencies) > 2)
    error('rayeval_cfr:frequencies', ...
          'rayeval_cfr: argument 4 (frequencies) must be a real double vector (Hz); got %s %s.', ...
          rayeval_class_text(frequencies), rayeval_size_text(size(frequencies)));
end
bad = find(~isfinite(frequencies), 1);
if ~isempty(bad)
    error('rayeval_cfr:frequencies', ...
          'rayeval_cfr: argument 4 (frequencies) must hold finite values (Hz); frequencies(%d) is %s.', ...
          bad, num2str(frequencies(bad)));
end
if mod(numel(pairs), 2) ~= 0
    error('rayeval_cfr:settings', ...
          'rayeval_cfr: settings must come as name, value pairs; got %d values after the frequencies.', ...
          numel(pairs));
end
for j = 1:2:numel(pairs)
    if ischar(pairs{j}) && strcmp(pairs{j}, 'c')
        c0 = pairs{j + 1};
    elseif ischar(pairs{j}) && strcmp(pairs{j}, 'carrier')
        carrier = pairs{j + 1};
    else
        error('rayeval_cfr:settings', 'rayeval_cfr: unknown setting %s; known: c, carrier.', rayeval_name_text(pairs{j}));
    end
end
if ~isa(carrier, 'double') || ~isreal(carrier) || ~isscalar(carrier) || ~isfinite(carrier) || ~(carrier >= 0)
    error('rayeval_cfr:carrier', ...
          'rayeval_cfr: setting carrier must be a finite real double scalar >= 0 (Hz); got %s.', rayeval_value_text(carrier));
end
if ~isa(c0, 'double') || ~isreal(c0) || ~isscalar(c0) || ~isfinite(c0) || ~(c0 > 0)
    error('rayeval_cfr:c', ...
          'rayeval_cfr: setting c must be a finite real double scalar > 0 (m/s); got %s.', rayeval_value_text(c0));
end
end

function H = channelResponse(ir, frequencies)
% F x Nr x Nt x S x T: the response of every port pair of a channel of
% RAYEVAL_CHANNEL, whose coefficients carry the carrier phase at
% ir.frequency: each kept cell turns by the offset from it, in row order,
% by the expressions of the lengths' road (ir.delay is length / c, the
% bits of tau there).
needed = {'times', 'frequency', 'delay', 'h'};
for k = 1:numel(needed)
    if numel(ir) ~= 1 || ~isfield(ir, needed{k})
        error('rayeval_cfr:channel', ...
              'rayeval_cfr: argument 1 must be a channel of rayeval_channel, a 1 x 1 struct with the fields times, frequency, delay and h; got a %s struct%s.', ...
              rayeval_size_text(size(ir)), fieldText(ir));
    end
end
[M, S, T] = size(ir.delay);
Nr = size(ir.h, 1);
Nt = size(ir.h, 2);
if ~isa(ir.delay, 'double') || ~isreal(ir.delay) || ~isa(ir.h, 'double') || ...
        ~isequal([size(ir.h), ones(1, 5 - ndims(ir.h))], [Nr Nt M S T]) || ...
        ~all(isfinite(ir.delay(:))) || ~all(isfinite(ir.h(:))) || any(ir.delay(:) < 0)
    error('rayeval_cfr:channel', ...
          'rayeval_cfr: argument 1 (a channel) must hold a finite delay M x S x T >= 0 and a finite h Nr x Nt x M x S x T; got delay %s, h %s.', ...
          rayeval_size_text(size(ir.delay)), rayeval_size_text(size(ir.h)));
end
carrier = ir.frequency;
if ~isa(carrier, 'double') || ~isreal(carrier) || ~isscalar(carrier) || ~isfinite(carrier) || ~(carrier > 0)
    error('rayeval_cfr:channel', 'rayeval_cfr: the channel''s frequency must be a finite real double scalar > 0 (Hz); got %s.', ...
          rayeval_value_text(carrier));
end
[frequencies, ~, ~] = settings(frequencies, {});
F = numel(frequencies);
omega = 2 * pi * (reshape(frequencies, [], 1) - carrier);
tau = reshape(ir.delay, M, S * T);
H = complex(zeros(F, Nr, Nt, S * T));
for r = 1:Nr
    for t = 1:Nt
        part = pathSum(omega, tau, reshape(ir.h(r, t, :, :, :), M, S * T));
        H(:, r, t, :) = reshape(part, F, 1, 1, S * T);
    end
end
H = complex(reshape(H, F, Nr, Nt, S, T));
end

function text = fieldText(s)
names = fieldnames(s);
if isempty(names)
    text = ' without fields';
else
    text = sprintf(' with the fields %s', strjoin(names.', ', '));
end
end

%!function H = cfr_by_loop (L, C, f, c0)
%! ## The response written out cell by cell: every frequency and entry,
%! ## every kept row in order.
%! [M, S] = size (L);
%! H = complex (zeros (numel (f), S));
%! for s = 1:S
%!   for k = 1:numel (f)
%!     for i = 1:M
%!       if (C(i, s) != 0)
%!         theta = (2 * pi * f(k)) * (L(i, s) / c0);
%!         H(k, s) = H(k, s) + C(i, s) * complex (cos (theta), -sin (theta));
%!       endif
%!     endfor
%!   endfor
%! endfor
%!endfunction

%!function [L, C] = random_result (seed, M, S, complexValued)
%! ## Lengths of 1 to 300 m; about a quarter of the cells blocked (their
%! ## length kept, as a stopped path keeps what it walked), the last rows of
%! ## some columns fillers (0 and 0).
%! rand ("state", seed);
%! L = 1 + 299 * rand (M, S);
%! C = (0.05 + rand (M, S)) .* exp (2i * pi * rand (M, S));
%! if (! complexValued)
%!   C = real (C);
%! endif
%! C(rand (M, S) < 0.25) = 0;
%! for s = 1:2:S
%!   fill = ceil (M / 3);
%!   L(end - fill + 1:end, s) = 0;
%!   C(end - fill + 1:end, s) = 0;
%! endfor
%!endfunction

% Against the loop, bit for bit: real and complex coefficients, frequency
% rows and columns, another c, the settings as a struct
%!test
%! c0 = 299792458;
%! cases = {
%!   ## seed  M   S  complex  frequencies                     settings
%!   1,       12, 5, true,    5.9e9 + (-2:2) * 1e6,           {}
%!   2,       30, 3, false,   (0:0.5:3)' * 1e9,               {}
%!   3,       7,  4, true,    [-1e8 0 3.7e8],                 {"c", 343}
%!   4,       1,  6, true,    2.4e9,                          {}
%!   5,       9,  2, true,    struct("frequencies", [1e3; 2e3], "c", 1500), {}
%! };
%! for k = 1:rows (cases)
%!   [seed, M, S, cx, f, opts] = cases{k, :};
%!   [L, C] = random_result (seed, M, S, cx);
%!   H = rayeval_cfr (L, C, [], f, opts{:});
%!   c = c0;
%!   if (isstruct (f))
%!     c = f.c;
%!     f = f.frequencies;
%!   elseif (! isempty (opts))
%!     c = opts{2};
%!   endif
%!   assert (size (H), [numel(f), S]);
%!   assert (iscomplex (H));
%!   assert (isequal (H, cfr_by_loop (L, C, f, c)), "case %d", k);
%! endfor

%!function H = sum_offsets (L, G, df, c0)
%! ## Gains that carry their carrier's phase, turned by the offsets df from
%! ## it alone and summed, written out term by term
%! H = zeros (numel (df), columns (L));
%! for s = 1:columns (L)
%!   kept = find (G(:, s) != 0);
%!   for k = 1:numel (df)
%!     H(k, s) = sum (G(kept, s) .* exp (-2i * pi * df(k) * L(kept, s) / c0));
%!   endfor
%! endfor
%!endfunction

% 'carrier': the gains of rayeval_trace and rayeval_gain, whose carrier
% phase is in them, turn by the offset from the carrier alone; the same
% bits as a settings struct; at the carrier, the sum of the gains
%!test
%! street = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
%! ch = rayeval_trace (street, [-40 -40; 0 5; 10 10], [40 10; 0 -3; 1.5 1.5], "ground", 0, ...
%!                     "order", 2, "frequency", 3.5e9);
%! assert (nnz (ch.gain(:, 1)) > 3 && nnz (ch.gain(:, 2)) > 3);
%! [L, C] = random_result (21, 10, 3, true);
%! G = rayeval_gain (L, C, 2000, "c", 343);
%! cases = {
%!   ## lengths, gains, carrier, offsets, c, more settings
%!   ch.length, ch.gain, 3.5e9, (-20:20) * 1e6, 299792458, {}
%!   L,         G,       2000,  (-100:25:100)', 343,       {"c", 343}
%! };
%! for t = 1:rows (cases)
%!   [Lt, Gt, fc, df, c0, more] = cases{t, :};
%!   H = rayeval_cfr (Lt, Gt, [], fc + df, "carrier", fc, more{:});
%!   want = sum_offsets (Lt, Gt, df, c0);
%!   assert (size (H), size (want));
%!   scale = repmat (sum (abs (Gt), 1), numel (df), 1);
%!   assert (all (abs (H(:) - want(:)) <= 1e-12 * scale(:)), "case %d", t);
%!   settings = struct ("frequencies", fc + df, "carrier", fc);
%!   assert (isequal (rayeval_cfr (Lt, Gt, [], settings, more{:}), H), "case %d", t);
%!   at = rayeval_cfr (Lt, Gt, [], fc, "carrier", fc, more{:});
%!   assert (abs (at - sum (Gt, 1)) <= 1e-15 * sum (abs (Gt), 1), "case %d", t);
%! endfor
%! ## the carrier 0 is no carrier: the same bits as without it
%! f = 5.9e9 + (0:4) * 2e6;
%! assert (isequal (rayeval_cfr (L, C, [], f, "carrier", 0), rayeval_cfr (L, C, [], f)));

% Blocked cells and fillers are left out: each column's kept cells alone
% give the same bits, whatever the lengths of the rest; no kept cell, H = 0
%!test
%! [L, C] = random_result (11, 20, 6, true);
%! f = 5.9e9 + (0:4) * 2e6;
%! H = rayeval_cfr (L, C, [], f);
%! for s = 1:6
%!   keep = C(:, s) != 0;
%!   assert (isequal (rayeval_cfr (L(keep, s), C(keep, s), s, f), H(:, s)));
%! endfor
%! far = L;
%! far(C == 0) = 5000;
%! assert (isequal (rayeval_cfr (far, C, [], f), H));
%! assert (isequal (rayeval_cfr ([1 2; 3 4], [0 0; 0 0], [], f), complex (zeros (5, 2))));
%! assert (size (rayeval_cfr (zeros (0, 3), zeros (0, 3), [], f)), [5 3]);
%! assert (size (rayeval_cfr (L, C, [], [])), [0 6]);

% Known responses: phases of whole and half wavelengths
%!test
%! c0 = 299792458;
%! L = [3 7; 4.5 12; 6 0];
%! C = [0.5 0; -0.25 0.5; 1i 0];
%! H = rayeval_cfr (L, C, [], [0 1 2] * c0 / 3);
%! assert (H, [0.25 + 1i, 0.5; 0.75 + 1i, 0.5; 0.25 + 1i, 0.5], 1e-14);
%! ## with c = 1 a frequency of 1 Hz turns the phase once per metre
%! assert (rayeval_cfr ([0.25; 0.5], [1; 1], 1, 1, "c", 1), complex (0, -1) + complex (-1, 0), 1e-15);
%! ## at 0 Hz the response is the sum of the kept coefficients, complex also
%! ## when they are real
%! H = rayeval_cfr ([3 1; 4 2], [0.5 0; 0.25 2], [], 0);
%! assert (iscomplex (H) && isequal (H, [0.75 2]));

% A three-dimensional table: filler rows below each page's count, and
% parts of the selection evaluated alone, joined along the entries
%!test
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! scene = rayeval_scene (cat (2, reshape (p, 3, 1, 3), reshape (2 * p, 3, 1, 3)), [0.5 2i; 0.5i 2; 2 -1]);
%! paths = zeros (3, 4, 2, "uint8");
%! paths(:, :, 1) = [0 1 2 0; 0 1 2 3; 0 3 0 0];
%! paths(:, :, 2) = [0 3 0 0; 0 0 0 0; 0 0 0 0];
%! args = {paths, scene, zeros(3, 4), repmat([0; 2; 0], 1, 4), uint8(0), int32([2 1 2 1]), ...
%!         rayeval_boxes([0.9 1.1 0.4 0.6 -1 1])};
%! [L, C] = rayeval (args{:});
%! assert (L(2:3, [1 3]), zeros (2, 2));
%! assert (C(2:3, [1 3]), zeros (2, 2));
%! assert (C(1:2, [2 4]), zeros (2, 2));          # the box blocks the way by (1, 0, 0) and (1, 1, 0)
%! f = [0 1e8 2.5e8];
%! fn = @(L, C, entries) rayeval_cfr (L, C, entries, f);
%! H = fn (L, C, []);
%! assert (isequal (H, cfr_by_loop (L, C, f, 299792458)));
%! assert (H(:, 1), -exp (-2i * pi * f' * 2 / 299792458), 1e-15);
%! ## entries 1 and 3 (page 2) alone have one row, 2 and 4 three
%! joined = [];
%! for e = {1, 2:3, 4}
%!   part = args;
%!   part(3:4) = {args{3}(:, e{1}), args{4}(:, e{1})};
%!   part{6} = args{6}(e{1});
%!   [Lk, Ck] = rayeval (part{:});
%!   joined = [joined, fn(Lk, Ck, e{1})];
%! endfor
%! assert (isequal (joined, H));

% Bad input: the message names the argument or setting, what it must be
% and what came
%!test
%! L = [1 2; 3 4];
%! C = [1 0; 1i 2];
%! f = [1e9 2e9];
%! cases = {
%!   {L, C, []},                       "arguments",    "expected at least 4 arguments \\(lengths, coefficients, entries, frequencies\\); got 3\\."
%!   {int32(L), C, [], f},             "lengths",      "argument 1 \\(lengths\\) must be a full real double M x S matrix; got int32 2 x 2\\."
%!   {sparse(L), C, [], f},            "lengths",      "got sparse double 2 x 2\\."
%!   {L, single(L), [], f},            "coefficients", "argument 2 \\(coefficients\\) must be a full double matrix, real or complex; got single\\."
%!   {L, C(1, :), [], f},              "coefficients", "argument 2 \\(coefficients\\) must be M x S = 2 x 2 like the lengths; got 1 x 2\\."
%!   {[1 2; 3 -Inf], C, [], f},        "lengths",      "argument 1 \\(lengths\\) must hold finite lengths >= 0 \\(metres\\); lengths\\(2, 2\\) is -Inf\\."
%!   {L, [1 0; NaN 2], [], f},         "coefficients", "argument 2 \\(coefficients\\) must hold finite values; coefficients\\(2, 1\\) is NaN\\."
%!   {L, C, [2 2 2], f},               "entries",      "argument 3 \\(entries\\) must name the 2 result columns .*; got \\[2 2 2\\]\\."
%!   {L, C, {1, 2}, f},                "entries",      "argument 3 \\(entries\\) must be whole numbers, .*; got cell 1 x 2\\."
%!   {L, C, [], [1e9 NaN]},            "frequencies",  "argument 4 \\(frequencies\\) must hold finite values \\(Hz\\); frequencies\\(2\\) is NaN\\."
%!   {L, C, [], Inf},                  "frequencies",  "frequencies\\(1\\) is Inf\\."
%!   {L, C, [], f * 1i},               "frequencies",  "argument 4 \\(frequencies\\) must be a real double vector \\(Hz\\); got complex double 1 x 2\\."
%!   {L, C, [], ones(2, 2)},           "frequencies",  "got double 2 x 2\\."
%!   {L, C, [], "5.9e9"},              "frequencies",  "got char 1 x 5\\."
%!   {L, C, [], f, "c"},               "settings",     "settings must come as name, value pairs; got 1 values after the frequencies\\."
%!   {L, C, [], f, "speed", 3e8},      "settings",     "unknown setting 'speed'; known: c, carrier\\."
%!   {L, C, [], struct("c", 3e8)},     "settings",     "argument 4 \\(settings\\) must be a 1 x 1 struct with the field frequencies; got a 1 x 1 struct with the fields c\\."
%!   {L, C, [], struct("frequencies", f, "C", 1)}, "settings", "unknown setting 'C'; known: c, carrier\\."
%!   {L, C, [], f, "c", 0},            "c",            "setting c must be a finite real double scalar > 0 \\(m/s\\); got 0\\."
%!   {L, C, [], f, "c", NaN},          "c",            "got NaN\\."
%!   {L, C, [], f, "c", [3e8 3e8]},    "c",            "got \\[300000000 300000000\\]\\."
%!   {L, C, [], f, "carrier", -1},     "carrier",      "setting carrier must be a finite real double scalar >= 0 \\(Hz\\); got -1\\."
%!   {L, C, [], f, "carrier", Inf},    "carrier",      "got Inf\\."
%!   {L, C, [], f, "carrier", 1i},     "carrier",      "got complex double 1 x 1\\."
%!   {L, C, [], f, "carrier", "3.5e9"}, "carrier",     "got '3\\.5e9'\\."
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_cfr (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, ["rayeval_cfr:" cases{k, 2}]), "case %d: %s", k, err.identifier);
%!   assert (strncmp (err.message, "rayeval_cfr: ", 13), "case %d: %s", k, err.message);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor

%!test
%! ## A channel over time of rayeval_channel: every port pair, entry and
%! ## time against the direct sum with the carrier rule, and bit for bit
%! ## the lengths' road with 'carrier'
%! street = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
%! A = rayeval_antenna ("isotropic", "VH");
%! B = rayeval_antenna ("tr38901", "cross", "orientation", [pi 0 0]);
%! fc = 2.4e9;
%! ir = rayeval_channel (street, [-40 -10; 0 4; 10 12], [40 30; 0 -2; 1.5 1.5], [0 0.1 0.25], "order", 2, ...
%!                       "ground", 0, "frequency", fc, "rxvelocity", [12; -1; 0], "txantenna", A, "rxantenna", B);
%! f = fc + (-20:7:20) * 1e6;
%! H = rayeval_cfr (ir, f);
%! [Nr, Nt, M, S, T] = size (ir.h);
%! assert (size (H), [numel(f), Nr, Nt, S, T]);
%! for r = 1:Nr
%!   for t = 1:Nt
%!     for s = 1:S
%!       for j = 1:T
%!         h = reshape (ir.h(r, t, :, s, j), [], 1);
%!         tau = ir.delay(:, s, j);
%!         want = exp (-2i * pi * (f(:) - fc) * tau.') * h;
%!         assert (H(:, r, t, s, j), want, 1e-12 * sum (abs (h)));
%!       endfor
%!     endfor
%!     L = reshape (ir.delay * 299792458, M, S * T);
%!     same = rayeval_cfr (L, reshape (ir.h(r, t, :, :, :), M, S * T), [], f, "carrier", fc);
%!     assert (isequal (reshape (H(:, r, t, :, :), numel (f), S * T), same));
%!   endfor
%! endfor
%! ## at the carrier, the sum of the coefficients
%! H0 = rayeval_cfr (ir, fc);
%! assert (reshape (H0, Nr, Nt, S, T), reshape (sum (ir.h, 3), Nr, Nt, S, T), 1e-15);

%!error <argument 1 must be a channel of rayeval_channel> rayeval_cfr (struct ("delay", 1), 1)
%!error <takes one more argument, the frequencies> rayeval_cfr (struct ("delay", 1), 1, 2)
