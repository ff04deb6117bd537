function [power, edges, info] = rayeval_pdp(lengths, coefficients, entries, varargin)
% RAYEVAL_PDP  Power-delay profile of every selection entry of a rayeval result.
%
%   [power, edges, info] = rayeval_pdp(lengths, coefficients, entries, name, value, ...)
%   [power, edges, info] = rayeval_pdp(lengths, coefficients, entries, settings)
%   fn = @(lengths, coefficients, entries) rayeval_pdp(lengths, coefficients, entries, settings)
%
%   The delay of a path is its length over the speed of propagation C, and
%   its power is |coefficient|^2.  For every selection entry (result column)
%   RAYEVAL_PDP sums the power of its paths per delay bin.  Cells with the
%   coefficient 0 are left out: the paths that a box blocks and the rows
%   that no path filled (length 0 and coefficient 0, below the count of a
%   page of an R x K x P table).
%
%   Called with the settings bound, as FN above, it reduces any contiguous
%   part of the result columns: the parts' POWER matrices put side by side
%   (along dimension 2, the entries) are bit for bit the POWER of the whole
%   result, when the bins are fixed by EDGES or by BINWIDTH and MAXDELAY.
%
%   Arguments
%     lengths       real double, M x S: path lengths in metres, as RAYEVAL
%                   gives them; finite, never negative
%     coefficients  double, M x S, real or complex: the coefficients of the
%                   same cells; finite
%     entries       the selection entries of the S result columns: one whole
%                   number per column, or [first last] as in the field
%                   entries of RAYEVAL_SPLIT's parts; [] means 1..S.  They
%                   pick the reference power of each column when REFERENCE
%                   is a list over the whole selection.
%     settings      a struct with some of the fields below, or the same as
%                   name, value pairs (a struct first, then pairs that
%                   change it, is also taken):
%       binwidth    seconds, finite and > 0: bins of this width from delay
%                   0, edges = (0:n) * binwidth, n >= 1.  With MAXDELAY n
%                   is the least with n * binwidth >= maxdelay; without
%                   it the least with n * binwidth above the longest delay
%                   of the kept cells, which so lies in the last bin.
%       maxdelay    seconds, finite and > 0, with BINWIDTH only: the
%                   delay the bins must reach (edges(end) >= maxdelay)
%       edges       seconds, finite and strictly increasing, at least two
%                   values: bin k holds the delays tau with edges(k) <= tau
%                   < edges(k + 1).  Give either EDGES or BINWIDTH.
%       reference   'total' (default): the dB values are relative to the
%                   total power of the entry, the sum of |coefficient|^2
%                   over all its kept cells (those outside the bins too).
%                   Or a reference power, finite and > 0, in the unit of
%                   |coefficient|^2: one value for every entry, or a list
%                   over the whole selection, indexed by ENTRIES.  With
%                   reference 1 the values are relative to |coefficient|^2
%                   = 1: the bin power itself in dB.
%       scale       'dB' (default): 10 * log10(bin power / reference),
%                   or 10 * log10(bin power) - 10 * log10(reference) where
%                   that ratio is no normal double (below realmin or
%                   above realmax); 'linear': bin power / reference
%       c           speed of propagation in m/s (default 299792458, the
%                   speed of light in vacuum), finite and > 0
%
%   Results
%     power  double, B x S, B = numel(edges) - 1: power(k, s) is the power
%            of the kept cells of column s whose delay lies in bin k,
%            relative to the reference power, in dB or as a ratio.  An
%            empty bin is -Inf dB (0 as a ratio).  A bin that holds power
%            is finite in dB, however weak or strong against the reference,
%            while its power and the reference power are finite: a sum of
%            |coefficient|^2 above realmax (about 1.8e308; coefficients
%            near 1e154) is Inf.  As a ratio such a bin is 0 where the
%            ratio is below the least double (about 4.9e-324) and Inf
%            where it is above realmax.  An entry with no kept cell has
%            every bin empty.
%     edges  double, 1 x (B + 1): the bin edges in seconds
%     info   struct: reference (the text 'dB relative to the total power of
%            each entry' or 'dB relative to a reference power of ...', or
%            the same with 'ratio to'), referencePower (1 x S: the power
%            each column was divided by), total (1 x S: the total power of
%            each entry), outside (1 x S: the power of the kept cells whose
%            delay lies outside the bins), scale, c, and edges
%
%   Each bin, and each total, starts from 0 and adds the power
%   real(coefficient)^2 + imag(coefficient)^2 of its cells in result row
%   order; the delay of a cell is length / c.  A loop over the rows in that
%   order gives the same bits.
%
%   Errors
%     Lengths or coefficients that are not double matrices of one size,
%     complex or negative lengths, NaN or Inf values, entries that do not
%     match the columns, an unknown setting, bins given twice or not at all,
%     or a setting out of its range are rejected with a message that names
%     the argument or setting, what it must be and what came, for example
%       'rayeval_pdp: argument 2 (coefficients) must be M x S = 2 x 3 like the lengths; got 3 x 2.'
%
%   Example
%     len = [3 7; 15 12; 16 0];            % metres
%     c = [0.5 0; 0.1i 0.5; 0.2 0];        % column 2: row 1 blocked, row 3 a filler
%     [power, edges] = rayeval_pdp(len, c, [], 'binwidth', 10 / 299792458, 'scale', 'linear')
%     fn = @(len, c, entries) rayeval_pdp(len, c, entries, struct('edges', [0 5 10 20] / 299792458));
%     db = [fn(len(:, 1), c(:, 1), 1), fn(len(:, 2), c(:, 2), 2)]
%
%   With bins of 10 m of path (10 / 299792458 s) the first call gives two
%   bins, edges = (0:2) * 10 / 299792458, and power = [0.25/0.3, 0;
%   0.05/0.3, 1]: in column 1 0.25 in the first bin and 0.01 + 0.04 in the
%   second, of a total 0.3; in column 2 the one kept path, 12 m long.  FN
%   reduces one column at a time with its bins bound; DB is 10 * log10 of
%   [0.25/0.3, 0; 0, 0; 0.05/0.3, 1], -Inf for the empty bins.
%
%   See also RAYEVAL, RAYEVAL_CFR, RAYEVAL_SPLIT, RAYEVAL_PARALLEL.

% The checks of a result and its entries, and the texts of the messages,
% are shared with the other helpers in private/, which ships beside this
% file wherever it ships.

if nargin < 3
    error('rayeval_pdp:arguments', ...
          'rayeval_pdp: expected at least 3 arguments (lengths, coefficients, entries) and the bins; got %d.', ...
          nargin);
end
rayeval_check_results('rayeval_pdp', lengths, coefficients);
[M, S] = size(lengths);
entryList = rayeval_check_entries('rayeval_pdp', entries, S);
opts = settings(varargin);

tau = lengths / opts.c;
kept = coefficients ~= 0;
p = real(coefficients) .^ 2 + imag(coefficients) .^ 2;

if isempty(opts.edges)
    w = opts.binwidth;
    % The quotient gives n up to rounding; the products n * w, which are
    % the edges, decide.
    if ~isempty(opts.maxdelay)
        reach = opts.maxdelay;
        n = max(ceil(reach / w), 1);
        while n > 1 && (n - 1) * w >= reach
            n = n - 1;
        end
        while n * w < reach
            n = n + 1;
        end
    else
        longest = max([0; reshape(tau(kept), [], 1)]);
        n = floor(longest / w) + 1;
        while n > 1 && (n - 1) * w > longest
            n = n - 1;
        end
        while n * w <= longest
            n = n + 1;
        end
    end
    edges = (0:n) * w;
else
    edges = reshape(opts.edges, 1, []);
end
B = numel(edges) - 1;

% bin(i, s) is k for edges(k) <= tau(i, s) < edges(k + 1), else 0.
bin = zeros(M, S);
if M * S > 0
    [~, found] = histc(tau(:), edges);
    found(found > B) = 0;                  % tau == edges(end): past the last bin
    bin(:) = found;
end
inside = kept & bin > 0;

% Bin k of column s sums into binned(k + (s - 1) * B).  A cell left out or
% outside the bins goes to one spare place past the end, which is never
% read.  The cells of a row lie in distinct columns, so row after row each
% bin, each total and each outside sum adds its cells in row order (a
% cell left out has p = 0 in the totals: x + 0 is x for x >= 0).
spare = B * S + 1;
target = bsxfun(@plus, bin, (0:S - 1) * B);
target(~inside) = spare;
pOut = p;
pOut(inside) = 0;
% Rows as columns, so that each step reads contiguous values.
p = p.';
pOut = pOut.';
target = target.';
binned = zeros(B * S + 1, 1);
total = zeros(S, 1);
outside = zeros(S, 1);
for i = 1:M
    at = target(:, i);
    binned(at) = binned(at) + p(:, i);
    total = total + p(:, i);
    outside = outside + pOut(:, i);
end
binned = reshape(binned(1:B * S), B, S);
total = total.';
outside = outside.';

if ischar(opts.reference)
    referencePower = total;
    what = 'the total power of each entry';
else
    if isscalar(opts.reference)
        referencePower = repmat(opts.reference, 1, S);
    else
        if any(entryList > numel(opts.reference))
            bad = entryList(find(entryList > numel(opts.reference), 1));
            error('rayeval_pdp:reference', ...
                  'rayeval_pdp: setting reference must hold a power for every selection entry; entry %d has none (%d values).', ...
                  bad, numel(opts.reference));
        end
        referencePower = reshape(opts.reference(entryList), 1, []);
    end
    what = ['a reference power of ' referenceText(opts.reference)];
end
power = bsxfun(@rdivide, binned, referencePower);
power(binned == 0) = 0;                    % an empty bin stays empty, also for a total of 0
if strcmp(opts.scale, 'dB')
    % Where the ratio of a bin with power under- or overflows a double, or
    % lost digits below realmin, the difference of the two logarithms
    % stands for it: each of them is finite for a finite power > 0.
    far = binned > 0 & ~(power >= realmin & power <= realmax);
    power = 10 * log10(power);
    if any(far(:))
        apart = bsxfun(@minus, 10 * log10(binned), 10 * log10(referencePower));
        power(far) = apart(far);
    end
    how = 'dB relative to ';
else
    how = 'ratio to ';
end
info = struct('reference', [how what], 'referencePower', referencePower, 'total', total, ...
              'outside', outside, 'scale', opts.scale, 'c', opts.c, 'edges', edges);
end

function opts = settings(args)
% The settings as a struct, checked, with the defaults filled in.
opts = struct('binwidth', [], 'maxdelay', [], 'edges', [], 'reference', 'total', ...
              'scale', 'dB', 'c', 299792458);
known = fieldnames(opts);
pairs = {};
if ~isempty(args) && isstruct(args{1})
    given = args{1};
    if numel(given) ~= 1
        error('rayeval_pdp:settings', ...
              'rayeval_pdp: argument 4 (settings) must be a 1 x 1 struct; got a %s struct array.', ...
              rayeval_size_text(size(given)));
    end
    names = fieldnames(given);
    for j = 1:numel(names)
        pairs(end + 1:end + 2) = {names{j}, given.(names{j})}; %#ok<AGROW>
    end
    args = args(2:end);
end
if mod(numel(args), 2) ~= 0
    error('rayeval_pdp:settings', ...
          'rayeval_pdp: settings must come as name, value pairs; got %d values after the entries.', ...
          numel(args));
end
pairs = [pairs, args];
for j = 1:2:numel(pairs)
    name = pairs{j};
    if ~ischar(name) || ~any(strcmp(name, known))
        error('rayeval_pdp:settings', ...
              'rayeval_pdp: unknown setting %s; known: binwidth, maxdelay, edges, reference, scale, c.', ...
              rayeval_name_text(name));
    end
    opts.(name) = pairs{j + 1};
end

if ~isempty(opts.binwidth) && ~isempty(opts.edges)
    error('rayeval_pdp:bins', 'rayeval_pdp: give the bins either by edges or by binwidth, not both.');
end
if isempty(opts.binwidth) && isempty(opts.edges)
    error('rayeval_pdp:bins', 'rayeval_pdp: the bins are missing: give edges or binwidth (seconds).');
end
if ~isempty(opts.binwidth)
    checkPositive('binwidth', opts.binwidth, 'seconds');
end
if ~isempty(opts.maxdelay)
    if isempty(opts.binwidth)
        error('rayeval_pdp:bins', 'rayeval_pdp: setting maxdelay goes with binwidth, not with edges.');
    end
    checkPositive('maxdelay', opts.maxdelay, 'seconds');
end
if ~isempty(opts.edges)
    e = opts.edges;
    if ~isa(e, 'double') || ~isreal(e) || issparse(e) || ~isvector(e) || numel(e) < 2
        error('rayeval_pdp:edges', ...
              'rayeval_pdp: setting edges must be a real double vector of at least 2 values (seconds); got %s %s.', ...
              rayeval_class_text(e), rayeval_size_text(size(e)));
    end
    if ~all(isfinite(e))
        error('rayeval_pdp:edges', 'rayeval_pdp: setting edges must be finite; edges(%d) is %s.', ...
              find(~isfinite(e), 1), num2str(e(find(~isfinite(e), 1))));
    end
    if any(diff(e) <= 0)
        k = find(diff(e) <= 0, 1);
        error('rayeval_pdp:edges', ...
              'rayeval_pdp: setting edges must be strictly increasing; edges(%d) = %s is not below edges(%d) = %s.', ...
              k, num2str(e(k)), k + 1, num2str(e(k + 1)));
    end
end
r = opts.reference;
if ischar(r)
    if ~strcmpi(r, 'total')
        error('rayeval_pdp:reference', ...
              'rayeval_pdp: setting reference must be ''total'' or a reference power > 0; got ''%s''.', r);
    end
    opts.reference = 'total';
elseif ~isa(r, 'double') || ~isreal(r) || issparse(r) || isempty(r) || ~isvector(r) ...
       || ~all(isfinite(r)) || ~all(r > 0)
    error('rayeval_pdp:reference', ...
          'rayeval_pdp: setting reference must be ''total'' or finite real double powers > 0 (one, or one per selection entry); got %s.', ...
          rayeval_value_text(r));
end
if ~ischar(opts.scale) || ~any(strcmpi(opts.scale, {'dB', 'linear'}))
    error('rayeval_pdp:scale', 'rayeval_pdp: setting scale must be ''dB'' or ''linear''; got %s.', ...
          rayeval_value_text(opts.scale));
end
if strcmpi(opts.scale, 'dB')
    opts.scale = 'dB';
else
    opts.scale = 'linear';
end
checkPositive('c', opts.c, 'm/s');
end

function checkPositive(name, x, unit)
if ~isa(x, 'double') || ~isreal(x) || ~isscalar(x) || ~isfinite(x) || ~(x > 0)
    error(['rayeval_pdp:' name], ...
          'rayeval_pdp: setting %s must be a finite real double scalar > 0 (%s); got %s.', ...
          name, unit, rayeval_value_text(x));
end
end

function text = referenceText(r)
if isscalar(r)
    text = num2str(r, 17);
else
    text = 'one per selection entry (settings.reference)';
end
end

%!function [P, edges, total] = pdp_by_loop (L, C, edges, reference, scale, c0)
%! ## The profile written out cell by cell: every entry, every row in order,
%! ## each kept cell into the bin whose edges hold its delay.
%! [M, S] = size (L);
%! B = numel (edges) - 1;
%! P = zeros (B, S);
%! total = zeros (1, S);
%! for s = 1:S
%!   for i = 1:M
%!     if (C(i, s) == 0)
%!       continue;
%!     endif
%!     p = real (C(i, s)) ^ 2 + imag (C(i, s)) ^ 2;
%!     total(s) = total(s) + p;
%!     tau = L(i, s) / c0;
%!     for k = 1:B
%!       if (tau >= edges(k) && tau < edges(k + 1))
%!         P(k, s) = P(k, s) + p;
%!       endif
%!     endfor
%!   endfor
%! endfor
%! if (ischar (reference))
%!   reference = total;
%! elseif (isscalar (reference))
%!   reference = repmat (reference, 1, S);
%! endif
%! for s = 1:S
%!   for k = 1:B
%!     if (P(k, s) != 0)
%!       P(k, s) = P(k, s) / reference(s);
%!     endif
%!     if (strcmp (scale, "dB"))
%!       P(k, s) = 10 * log10 (P(k, s));
%!     endif
%!   endfor
%! endfor
%!endfunction

%!function edges = edges_by_count (w, reach, strict)
%! ## (0:n) * w for the least n >= 1 whose last edge passes REACH (STRICT)
%! ## or reaches it.
%! n = 1;
%! while ((strict && n * w <= reach) || (! strict && n * w < reach))
%!   n += 1;
%! endwhile
%! edges = (0:n) * w;
%!endfunction

%!function [L, C] = random_result (seed, M, S, complexValued)
%! ## Lengths of 1 to 300 m; about a quarter of the cells blocked (their
%! ## length kept, as a stopped path keeps what it walked), the last rows of
%! ## some columns fillers (0 and 0), a few coefficients tiny.
%! rand ("state", seed);
%! L = 1 + 299 * rand (M, S);
%! C = (0.05 + rand (M, S)) .* exp (2i * pi * rand (M, S));
%! if (! complexValued)
%!   C = real (C);
%! endif
%! C(rand (M, S) < 0.25) = 0;
%! C(rand (M, S) < 0.05) *= 1e-150;
%! for s = 1:2:S
%!   fill = ceil (M / 3);
%!   L(end - fill + 1:end, s) = 0;
%!   C(end - fill + 1:end, s) = 0;
%! endfor
%!endfunction

% Against the loop, bit for bit, over bins, references, scales and c
%!test
%! c0 = 299792458;
%! cases = {
%!   ## seed  M   S   complex  settings
%!   1,       12, 5,  true,    {"binwidth", 50e-9}
%!   2,       30, 7,  false,   {"binwidth", 5e-9, "reference", 1}
%!   3,       9,  4,  true,    {"binwidth", 20e-9, "maxdelay", 600e-9, "scale", "linear"}
%!   4,       25, 3,  true,    {"edges", [100 140 300 310 800] * 1e-9}
%!   5,       17, 6,  true,    {"edges", [0 1e-7 1.5e-7 1e-6], "reference", [2 0.5 1 1e-3 7 3], "scale", "linear"}
%!   6,       14, 4,  false,   {struct("binwidth", 10, "c", 1), "reference", 1e-2}
%!   7,       1,  8,  true,    {"binwidth", 1e-7}
%! };
%! for k = 1:rows (cases)
%!   [seed, M, S, cx, opts] = cases{k, :};
%!   [L, C] = random_result (seed, M, S, cx);
%!   [P, edges, info] = rayeval_pdp (L, C, [], opts{:});
%!   o = struct ("binwidth", [], "maxdelay", [], "edges", [], "reference", "total", "scale", "dB", "c", c0);
%!   if (isstruct (opts{1}))
%!     opts = [reshape([fieldnames(opts{1}), struct2cell(opts{1})]', 1, []), opts(2:end)];
%!   endif
%!   for j = 1:2:numel (opts)
%!     o.(opts{j}) = opts{j + 1};
%!   endfor
%!   if (! isempty (o.edges))
%!     expectEdges = o.edges;
%!   elseif (! isempty (o.maxdelay))
%!     expectEdges = edges_by_count (o.binwidth, o.maxdelay, false);
%!   else
%!     expectEdges = edges_by_count (o.binwidth, max ([0; L(C != 0)(:) / o.c]), true);
%!   endif
%!   assert (isequal (edges, expectEdges), "case %d: edges", k);
%!   [expect, ~, total] = pdp_by_loop (L, C, expectEdges, o.reference, o.scale, o.c);
%!   assert (isequal (P, expect), "case %d: profile", k);
%!   assert (isequal (info.total, total), "case %d: totals", k);
%!   assert (info.scale, o.scale);
%!   assert (info.c, o.c);
%! endfor

% Blocked cells and fillers are left out: the profile of the kept cells
% alone, and a blocked path longer than every kept one adds no bin
%!test
%! [L, C] = random_result (11, 20, 6, true);
%! [P, edges, info] = rayeval_pdp (L, C, [], "binwidth", 10e-9);
%! for s = 1:6
%!   keep = C(:, s) != 0;
%!   [Ps, ~, is] = rayeval_pdp (L(keep, s), C(keep, s), s, "edges", edges);
%!   assert (isequal (Ps, P(:, s)) && isequal (is.total, info.total(s)));
%! endfor
%! far = L;
%! far(C == 0) = 5000;                        # 16.7 us, far past every kept path
%! [Pfar, edgesFar] = rayeval_pdp (far, C, [], "binwidth", 10e-9);
%! assert (isequal (edgesFar, edges) && isequal (Pfar, P));
%! assert (edges(end) < 2e-6);
%! assert (all (info.outside == 0));

% Bins are half open: a delay on an edge goes to the bin above it, one on
% the last edge or below the first is outside; c scales every delay
%!test
%! L = [0.5 1 2 3.999 4 5]';
%! C = [1 2 4 8 16 32]' * 1i;
%! [P, edges, info] = rayeval_pdp (L, C, [], "edges", [1 2 4], "c", 1, "scale", "linear", "reference", 1);
%! assert (edges, [1 2 4]);
%! assert (P, [4; 16 + 64]);
%! assert (info.total, 1 + 4 + 16 + 64 + 256 + 1024);
%! assert (info.outside, 1 + 256 + 1024);
%! [P2, edges2] = rayeval_pdp (L * 2, C, [], "edges", [1 2 4], "c", 2, "scale", "linear", "reference", 1);
%! assert (isequal (P2, P) && isequal (edges2, edges));
%! ## 4.3 / 0.1 rounds to just below 43, yet 43 * 0.1 is 4.3: the bins from a
%! ## width still take in the longest delay, in the bin that starts there
%! [P, edges, info] = rayeval_pdp ([1; 4.3], [1; 1], [], "binwidth", 0.1, "c", 1, "reference", 1);
%! assert (floor (4.3 / 0.1), 42);
%! assert (isequal (edges, (0:44) * 0.1));
%! assert (find (P == 0), [11; 44]);
%! assert (info.outside, 0);
%! ## a reach just past an edge and its quotient: 0.3 / 0.1 rounds to just
%! ## above 3, yet three bins reach 3 * 0.1; one ulp past 9 * 0.1 the
%! ## quotient rounds to 9, yet nine bins end below it
%! [~, edges] = rayeval_pdp ([1; 2], [1; 1], [], "binwidth", 0.1, "maxdelay", 3 * 0.1, "c", 1);
%! assert (ceil ((3 * 0.1) / 0.1), 4);
%! assert (isequal (edges, (0:3) * 0.1));
%! reach = 9 * 0.1 + eps (0.9);
%! [~, edges] = rayeval_pdp ([1; 2], [1; 1], [], "binwidth", 0.1, "maxdelay", reach, "c", 1);
%! assert (ceil (reach / 0.1) * 0.1 < reach);
%! assert (isequal (edges, (0:10) * 0.1));

% The reference and the scale: dB of the ratio, an empty bin -Inf, a weak
% one finite, an entry without a kept cell empty throughout
%!test
%! L = [10 20 30; 40 50 60; 70 80 90];
%! C = [1 0 0; 1e-160 0 0; 0 0 0.5];
%! c0 = 299792458;
%! edges = [0 25 50 75 100] / c0;
%! [lin, ~, info] = rayeval_pdp (L, C, [], "edges", edges, "scale", "linear");
%! assert (info.reference, "ratio to the total power of each entry");
%! assert (info.referencePower, [1 + 1e-320, 0, 0.25]);
%! assert (lin(:, [2 3]), [0 0; 0 0; 0 0; 0 1]);
%! [db, ~, info] = rayeval_pdp (L, C, [], "edges", edges);
%! assert (info.reference, "dB relative to the total power of each entry");
%! assert (isequal (db, 10 * log10 (lin)));
%! assert (isfinite (db(2, 1)) && db(2, 1) < -3000);
%! assert (all (isinf (db([3 4], 1))) && all (isinf (db(:, 2))) && all (db(:) < Inf));
%! [db1, ~, info] = rayeval_pdp (L, C, [], "edges", edges, "reference", 1);
%! assert (info.reference, "dB relative to a reference power of 1");
%! assert (isequal (db1(:, 3), [-Inf; -Inf; -Inf; 10 * log10(0.25)]));
%! ## a reference per selection entry, picked by the entries of the columns
%! [dbr, ~, info] = rayeval_pdp (L(:, [2 3]), C(:, [2 3]), [2 3], "edges", edges, "reference", [4 1 0.25]);
%! assert (info.referencePower, [1 0.25]);
%! assert (isequal (dbr, [-Inf(4, 1), [-Inf; -Inf; -Inf; 0]]));

%!test
%! ## A bin with power is finite in dB also where its ratio to the reference
%! ## under- or overflows a double (or is subnormal), and is as far from the
%! ## ratio's value as rounding allows; as a ratio it is then 0 or Inf
%! c0 = 299792458;
%! cases = {
%!   ## coefficients     reference  ratio (exact)         linear
%!   1e-160,             1e4,       "1e-320 / 1e4",       0
%!   1e5,                1e-300,    "1e10 / 1e-300",      Inf
%!   [1e150; 1e-160],    "total",   "1e-320 / 1e300",     0
%!   [1e-150; 1e-160],   "total",   "1e-320 / 1e-300",    1e-20
%!   3e-162,             1,         "9e-324 / 1",         9e-324
%!   1e-10,              1e300,     "1e-20 / 1e300",      0
%! };
%! for k = 1:rows (cases)
%!   [co, ref, ~, linear] = cases{k, :};
%!   L = 10 * (1:numel (co))';                  # 10 m apart: a bin each
%!   [db, edges, info] = rayeval_pdp (L, co, [], "edges", [0 15 25] / c0, "reference", ref);
%!   P = abs (co) .^ 2;
%!   ## the exponents apart from the fractions, so that no step leaves the
%!   ## range of a double
%!   [fb, eb] = log2 (P(end));
%!   [fr, er] = log2 (info.referencePower);
%!   expect = 10 * log10 (fb / fr) + 10 * log10 (2) * (eb - er);
%!   assert (isfinite (db(numel (co))), "case %d (%s): %g dB", k, cases{k, 3}, db(numel (co)));
%!   assert (abs (db(numel (co)) - expect) <= 1e-12 * abs (expect), "case %d (%s): %.17g dB, not %.17g", ...
%!           k, cases{k, 3}, db(numel (co)), expect);
%!   lin = rayeval_pdp (L, co, [], "edges", [0 15 25] / c0, "reference", ref, "scale", "linear");
%!   assert (lin(numel (co)), linear, -1e-4);  # 1e-320 is a subnormal, off by 1e-5
%! endfor
%! ## where the ratio is a normal double, the dB value is its logarithm, bit
%! ## for bit
%! [L, C] = random_result (31, 40, 6, true);
%! [db, edges] = rayeval_pdp (L, C, [], "binwidth", 20e-9, "reference", 1e10);
%! lin = rayeval_pdp (L, C, [], "edges", edges, "reference", 1e10, "scale", "linear");
%! normal = lin >= realmin;
%! assert (nnz (normal) > 20 && any (lin(:) > 0 & lin(:) < realmin));
%! assert (isequal (db(normal), 10 * log10 (lin(normal))));
%! assert (all (isfinite (db(lin > 0))));

% As a reduction: each part of the selection evaluated alone (a 3-D
% table gives each part its own row count) and reduced with the bins
% bound; joined along the entries, the whole result's profile
%!test
%! rand ("state", 21);
%! p = [1 0 0; 1 1 0; 0 1 0; 2 2 1]';
%! V = 5;
%! scene = rayeval_scene (repmat (reshape (p, 3, 1, 4), [1 V 1]) + rand (3, V, 4), ...
%!                        (0.5 + rand (4, V)) .* exp (1i * rand (4, V)));
%! paths = zeros (4, 4, V, "uint8");
%! for v = 1:V
%!   paths(1:mod (v, 4) + 1, :, v) = [0 1 2 0; 0 1 2 3; 0 4 0 0; 0 3 1 4](1:mod (v, 4) + 1, :);
%! endfor
%! S = 9;
%! sel = int32 ([1 2 3 4 5 5 4 3 1]);
%! starts = rand (3, S);
%! ends = repmat ([0; 3; 0], 1, S);
%! box = rayeval_boxes ([0.9 1.1 1.4 1.6 -1 1]);
%! [L, C] = rayeval (paths, scene, starts, ends, uint8 (0), sel, box);
%! assert (any (C(:) == 0));
%! settings = struct ("binwidth", 1e-9, "maxdelay", 30e-9, "reference", rand (1, S) + 0.1);
%! fn = @(L, C, entries) rayeval_pdp (L, C, entries, settings);
%! whole = fn (L, C, []);
%! rowCounts = [];
%! for cut = {{[1 1], [2 9]}, {[1 4], [5 6], [7 9]}, num2cell([1:9; 1:9], 1)}
%!   joined = [];
%!   for r = cut{1}
%!     e = r{1}(1):r{1}(2);
%!     [Lk, Ck] = rayeval (paths, scene, starts(:, e), ends(:, e), uint8 (0), sel(e), box);
%!     rowCounts(end + 1) = rows (Lk);
%!     joined = [joined, fn(Lk, Ck, r{1})];
%!   endfor
%!   assert (isequal (joined, whole));
%! endfor
%! assert (numel (unique (rowCounts)) > 1);
%! listed = [fn(L(:, [1 2 3]), C(:, [1 2 3]), 1:3), fn(L(:, 4:end), C(:, 4:end), 4:S)];
%! assert (isequal (listed, whole));

% A three-dimensional table: filler rows below each page's count
%!test
%! p = [1 0 0; 1 1 0; 0 1 0]';
%! scene = rayeval_scene (cat (2, reshape (p, 3, 1, 3), reshape (2 * p, 3, 1, 3)), [0.5 2i; 0.5i 2; 2 -1]);
%! paths = zeros (3, 4, 2, "uint8");
%! paths(:, :, 1) = [0 1 2 0; 0 1 2 3; 0 3 0 0];
%! paths(:, :, 2) = [0 3 0 0; 0 0 0 0; 0 0 0 0];
%! [L, C] = rayeval (paths, scene, zeros (3, 3), repmat ([0; 2; 0], 1, 3), uint8 (0), int32 ([2 1 2]));
%! assert (size (L), [3 3]);
%! assert (L(2:3, [1 3]), zeros (2, 2));
%! assert (C(2:3, [1 3]), zeros (2, 2));
%! [P, edges, info] = rayeval_pdp (L, C, [], "binwidth", 0.5, "c", 1, "reference", 1, "scale", "linear");
%! assert (isequal (P, pdp_by_loop (L, C, edges, ones (1, 3), "linear", 1)));
%! ## the one path of page 2, from (0, 0, 0) by (0, 2, 0) to (0, 2, 0): 2 m,
%! ## in the bin [2, 2.5); page 1's longest path (4 m) sets the bins
%! assert (edges, (0:9) * 0.5);
%! assert (P(:, [1 3]), [zeros(4, 2); 1 1; zeros(4, 2)]);
%! assert (info.total, [1, 0.25^2 + 0.5^2 + 2^2, 1], 4 * eps);

% Bad input: the message names the argument or setting, what it must be
% and what came
%!test
%! L = [1 2; 3 4];
%! C = [1 0; 1i 2];
%! w = {"binwidth", 1e-9};
%! cases = {
%!   {L, C},                         "arguments",    "expected at least 3 arguments \\(lengths, coefficients, entries\\) and the bins; got 2\\."
%!   {single(L), C, [], w{:}},       "lengths",      "argument 1 \\(lengths\\) must be a full real double M x S matrix; got single 2 x 2\\."
%!   {L * 1i, C, [], w{:}},          "lengths",      "got complex double 2 x 2\\."
%!   {ones(2, 2, 2), C, [], w{:}},   "lengths",      "got double 2 x 2 x 2\\."
%!   {L, int8(L), [], w{:}},         "coefficients", "argument 2 \\(coefficients\\) must be a full double matrix, real or complex; got int8\\."
%!   {L, C(:, 1), [], w{:}},         "coefficients", "like the lengths; got 2 x 1\\."
%!   {L, [C; 1 1], [], w{:}},        "coefficients", "argument 2 \\(coefficients\\) must be M x S = 2 x 2 like the lengths; got 3 x 2\\."
%!   {[1 2; NaN 4], C, [], w{:}},    "lengths",      "argument 1 \\(lengths\\) must hold finite lengths >= 0 \\(metres\\); lengths\\(2, 1\\) is NaN\\."
%!   {[1 -2; 3 4], C, [], w{:}},     "lengths",      "lengths\\(1, 2\\) is -2\\."
%!   {[1 2; 3 Inf], C, [], w{:}},    "lengths",      "lengths\\(2, 2\\) is Inf\\."
%!   {L, [1 0; Inf 2], [], w{:}},    "coefficients", "argument 2 \\(coefficients\\) must hold finite values; coefficients\\(2, 1\\) is Inf\\."
%!   {L, [1 NaN; 1 2], [], w{:}},    "coefficients", "coefficients\\(1, 2\\) is NaN\\."
%!   {L, C, 3, w{:}},                "entries",      "argument 3 \\(entries\\) must name the 2 result columns \\(2 entries >= 1, or \\[first last\\] with last - first \\+ 1 = 2\\); got 3\\."
%!   {L, C, [0 1], w{:}},            "entries",      "got \\[0 1\\]\\."
%!   {L, C, [1 2 3], w{:}},          "entries",      "got \\[1 2 3\\]\\."
%!   {L, C, [1 NaN], w{:}},          "entries",      "argument 3 \\(entries\\) must be whole numbers, one selection entry per result column, \\[first last\\] or \\[\\]; got \\[1 NaN\\]\\."
%!   {L, C, [1.5 2], w{:}},          "entries",      "got \\[1.5 2\\]\\."
%!   {L, C, "ab", w{:}},             "entries",      "got 'ab'\\."
%!   {L, C, []},                     "bins",         "the bins are missing: give edges or binwidth \\(seconds\\)\\."
%!   {L, C, [], w{:}, "edges", [0 1]}, "bins",       "give the bins either by edges or by binwidth, not both\\."
%!   {L, C, [], "edges", [0 1], "maxdelay", 1}, "bins", "setting maxdelay goes with binwidth, not with edges\\."
%!   {L, C, [], "binwidth"},         "settings",     "settings must come as name, value pairs; got 1 values after the entries\\."
%!   {L, C, [], "bin", 1},           "settings",     "unknown setting 'bin'; known: binwidth, maxdelay, edges, reference, scale, c\\."
%!   {L, C, [], 3, 1},               "settings",     "unknown setting of class double"
%!   {L, C, [], struct("binwidth", {1, 2})}, "settings", "argument 4 \\(settings\\) must be a 1 x 1 struct; got a 1 x 2 struct array\\."
%!   {L, C, [], "binwidth", 0},      "binwidth",     "setting binwidth must be a finite real double scalar > 0 \\(seconds\\); got 0\\."
%!   {L, C, [], "binwidth", [1 2]},  "binwidth",     "got \\[1 2\\]\\."
%!   {L, C, [], "binwidth", Inf},    "binwidth",     "got Inf\\."
%!   {L, C, [], w{:}, "maxdelay", -1}, "maxdelay",   "setting maxdelay must be a finite real double scalar > 0 \\(seconds\\); got -1\\."
%!   {L, C, [], "edges", 1},         "edges",        "setting edges must be a real double vector of at least 2 values \\(seconds\\); got double 1 x 1\\."
%!   {L, C, [], "edges", [0 NaN]},   "edges",        "setting edges must be finite; edges\\(2\\) is NaN\\."
%!   {L, C, [], "edges", [0 2 2]},   "edges",        "setting edges must be strictly increasing; edges\\(2\\) = 2 is not below edges\\(3\\) = 2\\."
%!   {L, C, [], w{:}, "reference", "peak"}, "reference", "setting reference must be 'total' or a reference power > 0; got 'peak'\\."
%!   {L, C, [], w{:}, "reference", 0}, "reference",  "setting reference must be 'total' or finite real double powers > 0 \\(one, or one per selection entry\\); got 0\\."
%!   {L, C, [], w{:}, "reference", [1 NaN]}, "reference", "got \\[1 NaN\\]\\."
%!   {L, C, [3 4], w{:}, "reference", [1 1 1]}, "reference", "setting reference must hold a power for every selection entry; entry 4 has none \\(3 values\\)\\."
%!   {L, C, [], w{:}, "scale", "log"}, "scale",      "setting scale must be 'dB' or 'linear'; got 'log'\\."
%!   {L, C, [], w{:}, "c", -3e8},    "c",            "setting c must be a finite real double scalar > 0 \\(m/s\\); got -300000000\\."
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_pdp (cases{k, 1}{:});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (strcmp (err.identifier, ["rayeval_pdp:" cases{k, 2}]), "case %d: %s", k, err.identifier);
%!   assert (strncmp (err.message, "rayeval_pdp: ", 13), "case %d: %s", k, err.message);
%!   assert (! isempty (regexp (err.message, cases{k, 3}, "once")), "case %d: %s", k, err.message);
%! endfor
