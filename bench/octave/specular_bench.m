% specular_bench(mexdir, boxes32, boxes128, rounds, subset128)
%
% The specular benchmark (scripts/bench-specular.sh runs it on one core;
% nothing here asserts a time).  The benchmarks' 32 x 32 city (boxes32, the
% file bench/city_boxes writes) with the links of specular_bench_links
% (one transmitter, 1,000 receivers along the streets), order 2 with the
% ground z0 = 0 and no bound on the length; then the 128 x 128 city
% (boxes128) with maxlength 1000 and the same links.  For each: the
% compiled search specular_search (best of `rounds` calls), the rayeval
% call that evaluates its result (its arguments built straight from the
% search's output: a page per entry of class-0 rows, a scene column per
% entry holding that entry's reflection points, the boxes through
% rayeval_boxes), and the pure-Octave search specular_search_octave (one
% call; in the 128 x 128 city on the first subset128 links only when
% subset128 < 1000, and the module's results on those links compared).
% Prints seconds, paths found and the agreement: the same paths in the
% same order, the points bit for bit; rayeval must report every path
% found as not blocked and no longer than the bound.
%
% Before it times anything it checks the pure-Octave search against a
% brute-force loop on small random cities, and, with the module at hand,
% the module against the pure-Octave search on the same cities.  Without
% the module (not built yet) it times the pure-Octave search alone and
% says so.
function specular_bench(mexdir, boxes32, boxes128, rounds, subset128)
  addpath(mexdir);
  addpath(fileparts(mfilename('fullpath')));
  haveModule = exist('specular_search', 'file') == 3;
  check_specular_search_octave(haveModule);

  [starts, ends] = specular_bench_links();
  S = size(starts, 2);
  cases = {struct('name', '32 x 32', 'boxes', read_boxes(boxes32), 'maxlength', Inf, 'subset', S), ...
           struct('name', '128 x 128', 'boxes', read_boxes(boxes128), 'maxlength', 1000, ...
                  'subset', min(S, subset128))};
  if ~haveModule
    fprintf('specular_search: no module in %s (not built yet): the pure-Octave search alone\n', mexdir);
  end
  fprintf('\n%-10s %6s %6s %5s %6s %9s | %-32s %9s %7s\n', 'city', 'boxes', 'links', 'order', ...
          'ground', 'maxlength', 'road', 'seconds', 'paths');
  totals = NaN(1, numel(cases));
  for c = 1:numel(cases)
    C = cases{c};
    N = size(C.boxes, 1);
    head = sprintf('%-10s %6d %6d %5d %6g %9g', C.name, N, S, 2, 0, C.maxlength);
    blank = repmat(' ', 1, numel(head));
    if haveModule
      t = Inf;
      for r = 1:rounds
        tic;
        [faces, entry, points] = specular_search(C.boxes, starts, ends, 2, 0, C.maxlength);
        t = min(t, toc);
      end
      tb = Inf;
      te = Inf;
      for r = 1:rounds
        tic;
        [table, scene] = rayeval_arguments(faces, entry, points, S);
        obstacles = rayeval_boxes(C.boxes);
        tb = min(tb, toc);
        tic;
        [L, G] = rayeval(table, scene, starts, ends, uint8(0), int32(1:S), obstacles);
        te = min(te, toc);
      end
      [blocked, longer] = evaluation_check(L, G, entry, C.maxlength);
      totals(c) = t + tb + te;
      byOrder = sum(faces ~= 0, 1);
      fprintf('%s | %-32s %9.3f %7d   (%d of order 1, %d of order 2; paths per link up to %d)\n', ...
              head, 'specular_search', t, numel(entry), nnz(byOrder == 1), nnz(byOrder == 2), ...
              max([0, accumarray(double(entry(:)), 1)']));
      fprintf('%s | %-32s %9.3f\n', blank, 'rayeval arguments from it', tb);
      fprintf('%s | %-32s %9.3f %7d   (%d reported blocked, %d longer than the bound)\n', ...
              blank, 'rayeval of the result', te, numel(entry), blocked, longer);
      fprintf('%s | %-32s %9.3f\n', blank, 'search + evaluation', totals(c));
    end
    sub = 1:C.subset;
    tic;
    [fo, eo, po] = specular_search_octave(C.boxes, starts(:, sub), ends(:, sub), 2, 0, C.maxlength);
    to = toc;
    what = 'pure-Octave search';
    if C.subset < S
      what = sprintf('pure-Octave search, links 1-%d', C.subset);
    end
    agreement = '';
    if haveModule
      mine = entry <= C.subset;
      [same, why] = same_paths(faces(:, mine), entry(mine), points(:, :, mine), fo, eo, po);
      if same
        agreement = 'agrees with the module: same paths, points bit for bit';
      else
        agreement = ['DIFFERS from the module: ', why];
      end
      tm = t;
      if C.subset < S
        % The module on the same links, for the ratio.
        tm = Inf;
        for r = 1:rounds
          tic;
          specular_search(C.boxes, starts(:, sub), ends(:, sub), 2, 0, C.maxlength);
          tm = min(tm, toc);
        end
      end
      agreement = sprintf('%s; %.3g x the module''s time on these links', agreement, to / tm);
    end
    lead = blank;
    if ~haveModule
      lead = head;
    end
    fprintf('%s | %-32s %9.3f %7d   %s\n', lead, what, to, numel(eo), agreement);
  end
  if haveModule
    fprintf('\n128 x 128 with maxlength 1000 against 32 x 32 without: %.3g x the time (search + evaluation)\n', ...
            totals(2) / totals(1));
  end
end

% The N x 6 boxes that bench/city_boxes writes: six little-endian doubles
% per box.
function B = read_boxes(file)
  f = fopen(file, 'r');
  if f < 0
    error('specular_bench: cannot open the boxes file %s', file);
  end
  B = fread(f, [6 Inf], 'double', 0, 'ieee-le')';
  fclose(f);
end

% rayeval's table and scene for the search's paths: page k holds entry k's
% paths as class-0 rows in the search's order; scene column k holds entry
% k's reflection points, path after path (point (r-1)*n + i is reflection
% i of the entry's r-th path), each with the coefficient 0.5.
function [table, scene] = rayeval_arguments(faces, entry, points, S)
  n = size(faces, 1);
  K = numel(entry);
  e = double(entry(:))';
  counts = accumarray(e', 1, [S 1])';
  M = max([1, counts]);
  first = cumsum([1, counts(1:end - 1)]);
  r = (1:K) - first(e) + 1;
  depth = sum(faces ~= 0, 1);
  table = zeros(M, n + 1, S, 'uint16');
  O = M * n;
  positions = zeros(3, S, O);
  for i = 1:n
    k = find(depth >= i);
    p = (r(k) - 1) * n + i;
    table(sub2ind(size(table), r(k), (i + 1) * ones(size(k)), e(k))) = p;
    for a = 1:3
      positions(sub2ind(size(positions), a * ones(size(k)), e(k), p)) = points(a, i, k);
    end
  end
  scene = struct('O', O, 'positions', positions, 'coefficients', 0.5 * ones(O, S));
end

% Paths that rayeval reports blocked (coefficient 0) or longer than the
% bound: both must be none.
function [blocked, longer] = evaluation_check(L, G, entry, maxlength)
  S = size(L, 2);
  e = double(entry(:))';
  counts = accumarray(e', 1, [S 1])';
  first = cumsum([1, counts(1:end - 1)]);
  r = (1:numel(e)) - first(e) + 1;
  lin = sub2ind(size(L), r, e);
  blocked = nnz(G(lin) == 0);
  longer = nnz(~(L(lin) <= maxlength));
end

% The same paths in the same order, faces and entries equal, the points bit
% for bit (NaN where the other has NaN).
function [same, why] = same_paths(f1, e1, p1, f2, e2, p2)
  same = false;
  if ~isequal(size(f1), size(f2)) || ~isequal(size(e1), size(e2))
    why = sprintf('%d paths against %d', numel(e1), numel(e2));
    return;
  end
  if ~isequal(e1, e2) || ~isequal(f1, f2)
    k = find(any(f1 ~= f2, 1) | e1 ~= e2, 1);
    why = sprintf('path %d differs (entry %d, faces %s against entry %d, faces %s)', k, e1(k), ...
                  mat2str(f1(:, k)'), e2(k), mat2str(f2(:, k)'));
    return;
  end
  n1 = isnan(p1);
  if ~isequal(n1, isnan(p2)) || ...
     ~isequal(typecast(p1(~n1), 'uint64'), typecast(p2(~n1), 'uint64'))
    bad = find(any(any(n1 ~= isnan(p2) | (p1 ~= p2 & ~n1), 1), 2), 1);
    why = sprintf('points of path %d differ', bad);
    return;
  end
  same = true;
  why = '';
end
