function ir = rayeval_channel(boxes, starts, ends, times, varargin)
% RAYEVAL_CHANNEL  The time-varying channel of moving ends: every path traced anew at every time.
%
%   ir = rayeval_channel(boxes, starts, ends, times, 'txvelocity', vt, 'rxvelocity', vr, ...)
%   ir = rayeval_channel(boxes, starts, ends, times, 'txantenna', A, 'rxantenna', B, ...)
%
%   For every entry s (transmitter starts(:, s), receiver ends(:, s)) and
%   every time t = times(j), the ends stand at
%     starts(:, s) + vt(:, s) t  and  ends(:, s) + vr(:, s) t
%   (velocities in m/s, the boxes and the ground still), and the channel
%   there is RAYEVAL_TRACE's: one RAYEVAL_TRACE call over all S x T
%   moved entries gives every path, its delay and its coefficient per port
%   pair.  The channel is traced exactly at each time, not extrapolated
%   from the Doppler shifts of time 0: it holds for any times, paths that
%   appear, vanish or are blocked included, as far as the ends are where
%   the velocities put them.  (Extrapolating h(t) = h(0) exp(2i pi fd t)
%   would hold only while the path set and the spreading stay the same and
%   the phase error (pi / lambda) |v|^2 t^2 / L, from the curvature of the
%   wavefront, stays small.)  Rows of different times are different
%   traces: the same row may hold another path at another time, and a
%   path is known by its order and faces, which the result holds per time.
%
%   Arguments and options
%     boxes, starts, ends  as for RAYEVAL_TRACE (S entries)
%     times         real finite double vector of T times in seconds (any
%                   order, negative ones too; 0 is the given positions)
%     'txvelocity'  3 x 1 or 3 x S, m/s (default 0: still)
%     'rxvelocity'  likewise
%     every other option of RAYEVAL_TRACE ('order', 'ground', 'material',
%     'frequency', 'txantenna', 'rxantenna', 'workers', ...), as it takes
%     them.  Without antennas the coefficient of a path is RAYEVAL_TRACE's
%     scalar gain, as one port at each end.
%
%   Result: a plain struct (no function handle; save and load it as it
%   is), M the most paths of any entry at any time, n = 'order':
%     times      double, 1 x T: the times, s
%     frequency  the carrier, Hz ('frequency', default 3.5e9)
%     starts     double, 3 x S x T: the transmitter at each time
%     ends       double, 3 x S x T: the receiver at each time
%     delay      double, M x S x T: the delay of each path, s
%                (RAYEVAL_TRACE's delay: 0 for blocked paths and fillers)
%     h          complex double, Nr x Nt x M x S x T: the coefficient
%                between receive port r and transmit port t (RAYEVAL_TRACE's
%                ch.h, or its gain as 1 x 1 without antennas): free space
%                and the carrier phase exp(-2 pi j L / lambda) included; 0
%                for blocked paths and fillers
%     doppler    double, M x S x T: each path's Doppler shift at that time,
%                Hz (NaN for fillers)
%     order      double, M x S x T: 0 the line of sight, n reflections, -1 a
%                filler
%     faces      int32, M x S x T x n: the faces of the reflections
%     blocked    logical, M x S x T
%   (a singleton S or T is kept: the sizes are always these).
%
%   The frequency responses.  RAYEVAL_CFR(ir, frequencies) gives them per
%   port pair, F x Nr x Nt x S x T, with the carrier rule: the
%   coefficients carry the phase of the carrier already, so each path
%   turns only by exp(-2 pi j (f - fc) tau).
%
%   Errors
%     As RAYEVAL_TRACE's, under this function's name, and for times:
%       'rayeval_channel: argument 4 (times) must be a real finite double vector (seconds); got double 2 x 2.'
%
%   Example
%     street = [-100 100  10 30  0 20;  -100 100  -30 -10  0 20];
%     dipole = rayeval_antenna('halfwave', 'V');
%     moving = {'order', 1, 'ground', 0, 'rxvelocity', [10; 0; 0], 'txantenna', dipole, 'rxantenna', dipole};
%     ir = rayeval_channel(street, [-40; 0; 10], [40; 0; 1.5], 0:0.01:0.1, moving{:});
%     H = rayeval_cfr(ir, 3.5e9 + (-50:50) * 1e6);
%
%   The receiver drives away at 10 m/s for 0.1 s: ir.h is 1 x 1 x 4 x 1 x
%   11 (four paths at eleven times), H is 101 x 1 x 1 x 1 x 11.
%
%   See also RAYEVAL_TRACE, RAYEVAL_CFR, RAYEVAL_ANTENNA.

if nargin < 4
    error('rayeval_channel:arguments', ...
          'rayeval_channel: expected at least 4 arguments (boxes, starts, ends, times); got %d.', nargin);
end
if ~isa(times, 'double') || issparse(times) || ~isreal(times) || ~isvector(times) || ~all(isfinite(times))
    error('rayeval_channel:times', ...
          'rayeval_channel: argument 4 (times) must be a real finite double vector (seconds); got %s.', ...
          rayeval_option_text(times));
end
times = reshape(times, 1, []);
T = numel(times);
if isequal(size(starts), [1 3])
    starts = starts.';
end
if isequal(size(ends), [1 3])
    ends = ends.';
end
velocity = struct('txvelocity', zeros(3, 1), 'rxvelocity', zeros(3, 1));
frequency = 3.5e9;
pass = {};
for k = 1:2:numel(varargin)
    name = varargin{k};
    if ischar(name) && size(name, 1) == 1 && k < numel(varargin) && any(strcmpi(name, {'txvelocity', 'rxvelocity'}))
        velocity.(lower(name)) = varargin{k + 1};
        continue;
    end
    if ischar(name) && size(name, 1) == 1 && k < numel(varargin) && strcmpi(name, 'frequency')
        frequency = varargin{k + 1};
    end
    pass = [pass, varargin(k:min(k + 1, numel(varargin)))];
end
S = size(starts, 2);
if ~isa(starts, 'double') || size(starts, 1) ~= 3 || ~isa(ends, 'double') || ~isequal(size(ends), [3 S])
    % RAYEVAL_TRACE names what is wrong with them.
    try
        rayeval_trace(boxes, starts, ends, pass{:});
    catch err
        throwAsOwn(err);
    end
end
% The velocities as RAYEVAL_TRACE checks them (3 x 1 or 3 x S), in its
% words, before they move the ends.
vt = velocity.txvelocity;
vr = velocity.rxvelocity;
for name = {'txvelocity', 'rxvelocity'}
    v = velocity.(name{1});
    if ~isa(v, 'double') || issparse(v) || ~isreal(v) || ~(isequal(size(v), [3 1]) || isequal(size(v), [3 S])) ...
            || ~all(isfinite(v(:)))
        error(['rayeval_channel:' name{1}], ...
              'rayeval_channel: option ''%s'' must be a real finite double 3 x 1 or 3 x %d (m/s, one column per entry); got %s.', ...
              name{1}, S, rayeval_option_text(v));
    end
end
vt = repmat(vt, 1, S / size(vt, 2));
vr = repmat(vr, 1, S / size(vr, 2));

% Entry (s, j) of the one call is column s + S (j - 1): time-major pages.
at = reshape(times, 1, 1, T);
movedStarts = bsxfun(@plus, starts, bsxfun(@times, vt, at));
movedEnds = bsxfun(@plus, ends, bsxfun(@times, vr, at));
try
    ch = rayeval_trace(boxes, reshape(movedStarts, 3, S * T), reshape(movedEnds, 3, S * T), pass{:}, ...
                       'txvelocity', repmat(vt, 1, T), 'rxvelocity', repmat(vr, 1, T));
catch err
    throwAsOwn(err);
end
M = size(ch.length, 1);
n = size(ch.faces, 3);
if isfield(ch, 'h')
    h = ch.h;
else
    h = reshape(ch.gain, 1, 1, M, S * T);
end
ir.times = times;
ir.frequency = frequency;
ir.starts = movedStarts;
ir.ends = movedEnds;
ir.delay = reshape(ch.delay, M, S, T);
ir.h = reshape(h, size(h, 1), size(h, 2), M, S, T);
ir.doppler = reshape(ch.doppler, M, S, T);
ir.order = reshape(ch.order, M, S, T);
ir.faces = reshape(ch.faces, M, S, T, n);
ir.blocked = reshape(ch.blocked, M, S, T);
end

function throwAsOwn(err)
% RAYEVAL_TRACE's errors under this function's name; the search's
% warnings made errors keep their identifiers.
prefix = 'rayeval_trace: ';
if strncmp(err.message, prefix, numel(prefix))
    error(strrep(err.identifier, 'rayeval_trace:', 'rayeval_channel:'), '%s', ...
          ['rayeval_channel: ' err.message(numel(prefix) + 1:end)]);
end
rethrow(err);
end

%!shared street, dipole, tx, rx
%! street = [-100 100 10 30 0 20; -100 100 -30 -10 0 20];
%! dipole = rayeval_antenna ("halfwave", "V");
%! tx = [-40 -20; 0 3; 10 12];
%! rx = [40 30; 0 -2; 1.5 1.5];

%!test
%! ## Each time is the trace at the moved ends, bit for bit: per entry and
%! ## time, delays, h per port pair, Doppler shifts and the paths' faces
%! times = [0 0.05 -0.02 0.3];
%! vt = [2 0; 0 1; 0 0];
%! vr = [-15; 4; 0];
%! A = rayeval_antenna ("tr38901", "cross");
%! opts = {"order", 2, "ground", 0, "material", "concrete", "groundmaterial", "wet-ground"};
%! ir = rayeval_channel (street, tx, rx, times, opts{:}, "txvelocity", vt, "rxvelocity", vr, ...
%!                       "txantenna", A, "rxantenna", dipole);
%! [~, Nt, M, S, T] = size (ir.h);
%! assert ([Nt, S, T], [2 2 4]);
%! for j = 1:T
%!   for s = 1:S
%!     st = tx(:, s) + vt(:, s) * times(j);
%!     en = rx(:, s) + vr * times(j);
%!     ch = rayeval_trace (street, st, en, opts{:}, "txvelocity", vt(:, s), "rxvelocity", vr, ...
%!                         "txantenna", A, "rxantenna", dipole);
%!     m = rows (ch.order);
%!     assert (isequal (ir.starts(:, s, j), st) && isequal (ir.ends(:, s, j), en));
%!     assert (isequal (ir.delay(1:m, s, j), ch.delay) && isequal (ir.h(:, :, 1:m, s, j), ch.h));
%!     assert (isequal (ir.doppler(1:m, s, j), ch.doppler) && isequal (ir.order(1:m, s, j), ch.order));
%!     assert (isequal (reshape (ir.faces(1:m, s, j, :), m, []), reshape (ch.faces, m, [])));
%!     assert (all (ir.order(m + 1:end, s, j) == -1) && ! any (ir.h(:, :, m + 1:end, s, j)(:)));
%!   endfor
%! endfor
%! ## the paths at t = 0 are those of the still ends
%! still = rayeval_trace (street, tx, rx, opts{:}, "txantenna", A, "rxantenna", dipole);
%! assert (isequal (ir.h(:, :, 1:rows (still.order), :, 1), still.h));

%!test
%! ## The phase of each path follows its Doppler shift over a short time,
%! ## as exact re-tracing and the extrapolation agree where both hold
%! ir = rayeval_channel (street, tx(:, 1), rx(:, 1), [0 1e-3], "order", 1, "ground", 0, ...
%!                       "rxvelocity", [10; 0; 0], "txantenna", dipole, "rxantenna", dipole);
%! live = find (ir.order(:, 1, 1) >= 0);
%! turn = angle (reshape (ir.h(1, 1, live, 1, 2) ./ ir.h(1, 1, live, 1, 1), [], 1));
%! assert (turn, 2 * pi * ir.doppler(live, 1, 1) * 1e-3, 1e-4);
%! assert (all (abs (ir.doppler(live, 1, 1)) > 100));

%!test
%! ## Without antennas the coefficient is the scalar gain, one port each
%! ir = rayeval_channel (street, tx, rx, [0 1], "order", 1, "txvelocity", [1; 0; 0]);
%! ch = rayeval_trace (street, tx + [1; 0; 0], rx, "order", 1);
%! assert (isequal (size (ir.h)(1:2), [1 1]) && isequal (reshape (ir.h(1, 1, :, :, 2), size (ch.gain)), ch.gain));
%! assert (isequal (ir.frequency, 3.5e9) && isequal (ir.times, [0 1]));

%!test
%! ## Refusals, under this function's name
%! cases = {
%!   {street, tx, rx, [0 1; 2 3]}, "^rayeval_channel: argument 4 \\(times\\) must be a real finite double vector"
%!   {street, tx, rx, [0 NaN]}, "^rayeval_channel: argument 4 \\(times\\)"
%!   {street, tx, rx, 0, "rxvelocity", [1 2 3]}, "^rayeval_channel: option 'rxvelocity' must be a real finite double 3 x 1 or 3 x 2"
%!   {street, tx, rx, 0, "order", 4}, "^rayeval_channel: option 'order' must be 1, 2 or 3"
%!   {street, tx, rx, 0, "txantenna", dipole}, "^rayeval_channel: option 'txantenna' needs 'rxantenna' too"
%!   {street, tx, [0 0; 20 0; 5 1], 0}, "^rayeval_channel: entry 1: the end .* lies inside or on box 1"
%!   {street, tx, rx}, "^rayeval_channel: expected at least 4 arguments"
%! };
%! for k = 1:rows (cases)
%!   try
%!     rayeval_channel (cases{k, 1}{:});
%!     error ("case %d was accepted", k);
%!   catch err
%!     assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%!   end_try_catch
%! endfor
