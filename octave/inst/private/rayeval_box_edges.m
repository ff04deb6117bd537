function E = rayeval_box_edges(bounds, z0)
  % The diffracting edges of a set of boxes, each with its two faces.
  %
  %   E = rayeval_box_edges(bounds)
  %   E = rayeval_box_edges(bounds, z0)
  %
  %   bounds  N x 6, one box per row as [xmin xmax ymin ymax zmin zmax]
  %   z0      the ground plane z = z0, or [] (none)
  %
  % The 12 edges of box b are numbered by their axis, x first, then y,
  % then z; along axis a, of the two other axes p < q (y, z for x; x, z
  % for y; x, y for z), edge 4 (a - 1) + 1 + hp + 2 hq lies on p's lower
  % bound (hp = 0) or upper one (hp = 1), and the same for q:
  %    1 (ymin, zmin)   2 (ymax, zmin)   3 (ymin, zmax)   4 (ymax, zmax)   along x
  %    5 (xmin, zmin)   6 (xmax, zmin)   7 (xmin, zmax)   8 (xmax, zmax)   along y
  %    9 (xmin, ymin)  10 (xmax, ymin)  11 (xmin, ymax)  12 (xmax, ymax)   along z
  % Edge e of box b has the code -(1 + 12 (b - 1) + e) (-2, -3, ...; -1 is
  % the ground's), beside the face codes 6 (b - 1) + j of RAYEVAL_SPECULAR
  % (j = 1 ... 6: x = xmin, x = xmax, y = ymin, y = ymax, z = zmin,
  % z = zmax).  Its wedge is the box's right angle, exterior angle 3 pi / 2
  % (n = 3/2).
  %
  % What does not diffract.  Where another box fills any of the three
  % quarter-spaces outside an edge next to it (lying flush against one of
  % its faces, or beyond it across the edge, touching it along the edge),
  % the box's corner is no 3 pi / 2 wedge there: flush against one face it
  % continues the other face (no edge), against both it makes an inner
  % corner.  That part of the edge does not diffract; a box that fills such
  % a quarter-space along only part of the edge leaves the rest of it, so
  % an edge may come as several pieces.  With the ground, an edge in the
  % ground plane or below it does not diffract, nor does the part of an
  % upright edge below z0 (the ground covers it as a box would).  A box
  % fills a quarter-space when its closed extent reaches the edge and goes
  % on past it, on either axis across the edge, for a positive length along
  % it: boxes that merely touch the edge at a point, or that stop at it,
  % do not count.
  %
  %   E  struct of P diffracting pieces (column vectors; 3 x P and 3 x P x 2
  %      for points and normals), in the order of box, then edge, then
  %      along the edge:
  %        code     int32, the edge code above (pieces of one edge share it)
  %        box      the box b
  %        edge     the edge e, 1 ... 12
  %        axis     1, 2 or 3: the edge's direction x, y or z
  %        from     3 x P: the piece's end of the lower coordinate
  %        to       3 x P: its other end (from < to along the axis)
  %        faces    int32, P x 2: the face codes of the edge's faces, the
  %                 one on axis p first, then the one on axis q
  %        normals  3 x P x 2: their outward unit normals, in that order
  %        n        the wedge's n, 3/2
  %
  % Cost: every box is weighed against the boxes whose closed extent meets
  % its own, all N at once, so N boxes cost N passes over N.
  if nargin < 2
    z0 = [];
  end
  if ~isa(bounds, 'double') || ~isreal(bounds) || size(bounds, 2) ~= 6 || ndims(bounds) ~= 2
    error('rayeval_box_edges:arguments', 'rayeval_box_edges: expected bounds N x 6 real double; got %s %s.', ...
          rayeval_class_text(bounds), rayeval_size_text(size(bounds)));
  end
  N = size(bounds, 1);
  lo = bounds(:, [1 3 5]);
  hi = bounds(:, [2 4 6]);
  others = [2 3; 1 3; 1 2];
  code = zeros(0, 1);
  box = zeros(0, 1);
  edge = zeros(0, 1);
  axis = zeros(0, 1);
  from = zeros(3, 0);
  to = zeros(3, 0);
  faces = zeros(0, 2);
  normals = zeros(3, 0, 2);
  for b = 1:N
    touch = all(lo <= repmat(hi(b, :), N, 1), 2) & all(hi >= repmat(lo(b, :), N, 1), 2);
    touch(b) = false;
    near = find(touch);
    for a = 1:3
      p = others(a, 1);
      q = others(a, 2);
      for hq = 0:1
        for hp = 0:1
          e = 4 * (a - 1) + 1 + hp + 2 * hq;
          xp = bounds(b, 2 * (p - 1) + 1 + hp);
          xq = bounds(b, 2 * (q - 1) + 1 + hq);
          seg = [lo(b, a), hi(b, a)];
          if ~isempty(z0)
            if a == 3
              seg(1) = max(seg(1), z0);
            elseif xq <= z0
              continue;
            end
          end
          cover = zeros(0, 2);
          if ~isempty(near)
            [outp, inp] = sides(lo(near, p), hi(near, p), xp, hp);
            [outq, inq] = sides(lo(near, q), hi(near, q), xq, hq);
            fills = (outp & inq) | (inp & outq) | (outp & outq);
            cover = [lo(near(fills), a), hi(near(fills), a)];
          end
          pieces = uncovered(seg, cover);
          for j = 1:size(pieces, 1)
            m = numel(code) + 1;
            code(m, 1) = -(1 + 12 * (b - 1) + e);
            box(m, 1) = b;
            edge(m, 1) = e;
            axis(m, 1) = a;
            at = zeros(3, 1);
            at(p) = xp;
            at(q) = xq;
            at(a) = pieces(j, 1);
            from(:, m) = at;
            at(a) = pieces(j, 2);
            to(:, m) = at;
            faces(m, :) = 6 * (b - 1) + [2 * (p - 1) + 1 + hp, 2 * (q - 1) + 1 + hq];
            normals(:, m, 1) = 0;
            normals(p, m, 1) = 2 * hp - 1;
            normals(:, m, 2) = 0;
            normals(q, m, 2) = 2 * hq - 1;
          end
        end
      end
    end
  end
  E = struct('code', int32(code), 'box', box, 'edge', edge, 'axis', axis, 'from', from, 'to', to, ...
             'faces', int32(faces), 'normals', normals, 'n', 1.5 * ones(size(code)));
end

function [out, in] = sides(clo, chi, x, h)
  % Whether boxes of extent [clo, chi] on one axis reach the edge's
  % coordinate x there and go on past it outwards (out) or inwards (in),
  % outwards being the upper side for the face on the upper bound (h = 1).
  up = clo <= x & x < chi;
  down = clo < x & x <= chi;
  if h == 1
    out = up;
    in = down;
  else
    out = down;
    in = up;
  end
end

function pieces = uncovered(seg, cover)
  % The parts of positive length of [seg(1), seg(2)] outside the union of
  % the intervals in the rows of cover.
  pieces = zeros(0, 2);
  if ~(seg(1) < seg(2))
    return;
  end
  [~, order] = sort(cover(:, 1));
  cover = cover(order, :);
  at = seg(1);
  for j = 1:size(cover, 1)
    if cover(j, 1) >= seg(2)
      break;
    end
    if cover(j, 1) > at
      pieces(end + 1, :) = [at, cover(j, 1)];
    end
    at = max(at, cover(j, 2));
  end
  if at < seg(2)
    pieces(end + 1, :) = [at, seg(2)];
  end
end

%!function check_faces (E, bounds)
%!  ## every piece lies on both its faces' planes, within the box's extent
%!  ## along its axis, and each normal points out of the box at its face
%!  for m = 1:numel (E.code)
%!    b = E.box(m);
%!    assert (E.code(m) == -(1 + 12 * (b - 1) + E.edge(m)));
%!    for f = 1:2
%!      j = double (E.faces(m, f)) - 6 * (b - 1);
%!      ax = ceil (j / 2);
%!      assert (E.from(ax, m) == bounds(b, j) && E.to(ax, m) == bounds(b, j));
%!      nrm = zeros (3, 1);
%!      nrm(ax) = 2 * mod (j + 1, 2) - 1;
%!      assert (isequal (E.normals(:, m, f), nrm));
%!    endfor
%!    a = E.axis(m);
%!    assert (E.from(a, m) < E.to(a, m) && E.from(a, m) >= bounds(b, 2 * a - 1) && E.to(a, m) <= bounds(b, 2 * a));
%!    assert (isequal (E.from(setdiff (1:3, a), m), E.to(setdiff (1:3, a), m)));
%!  endfor
%!endfunction

%!test
%! ## One box: its 12 edges in the written order, the ends its corners,
%! ## the faces those of the order's table, every normal outward
%! B = [0 1 2 3 4 5];
%! E = rayeval_box_edges (B);
%! assert (isequal (E.code', -(2:13)) && isequal (E.edge', 1:12) && isequal (E.box', ones (1, 12)));
%! assert (isequal (E.axis', [1 1 1 1 2 2 2 2 3 3 3 3]) && isequal (E.n', 1.5 * ones (1, 12)));
%! ## the table of the help: the faces (j) of each edge
%! assert (isequal (double (E.faces), [3 5; 4 5; 3 6; 4 6; 1 5; 2 5; 1 6; 2 6; 1 3; 2 3; 1 4; 2 4]));
%! assert (isequal (E.from(:, 1), [0; 2; 4]) && isequal (E.to(:, 1), [1; 2; 4]));
%! assert (isequal (E.from(:, 8), [1; 2; 5]) && isequal (E.to(:, 8), [1; 3; 5]));
%! assert (isequal (E.from(:, 12), [1; 3; 4]) && isequal (E.to(:, 12), [1; 3; 5]));
%! check_faces (E, B);
%! ## the second box's codes follow on
%! E = rayeval_box_edges ([B; B + 10]);
%! assert (isequal (E.code', -(2:25)) && isequal (double (E.faces(13, :)), 6 + [3 5]));

%!test
%! ## Which edges diffract, as a table: boxes, ground, the pieces that
%! ## remain (box, edge, from, to along the edge's axis)
%! A = [0 10 0 10 0 20];
%! all12 = @(b, B) [b * ones(12, 1), (1:12)', B([1 1 1 1 3 3 3 3 5 5 5 5])', B([2 2 2 2 4 4 4 4 6 6 6 6])'];
%! drop = @(t, b, e) t(! (t(:, 1) == b & ismember (t(:, 2), e)), :);
%! cases = {
%!   ## a box standing on the ground: its four bottom edges go
%!   A, 0, drop(all12(1, A), 1, [1 2 5 6])
%!   ## floating above it: all twelve
%!   A, -1, all12(1, A)
%!   ## sunk into it: the upright edges from z0 up, the bottom ones go
%!   A, 5, [drop(drop(all12(1, A), 1, [1 2 5 6]), 1, 9:12); [ones(4, 1), (9:12)', 5 * ones(4, 1), 20 * ones(4, 1)]]
%!   ## two boxes flush side by side, the same height: the edges on the
%!   ## shared wall go, on both
%!   [A; A + [10 10 0 0 0 0]], [], [drop(all12(1, A), 1, [6 8 10 12]); drop(all12(2, A + [10 10 0 0 0 0]), 2, [5 7 9 11])]
%!   ## the neighbour taller: its upright edges on the wall keep the part
%!   ## above the lower box, its top edge there stays
%!   [A; 10 20 0 10 0 30], [], [drop(all12(1, A), 1, [6 8 10 12]); drop(all12(2, [10 20 0 10 0 30]), 2, [5 9 11]); 2 9 20 30; 2 11 20 30]
%!   ## a shorter neighbour along the wall: the top edge on it keeps both
%!   ## ends, the bottom one too; the upright edges are not reached
%!   [A; 10 20 2 8 0 20], [], [drop(all12(1, A), 1, [6 8]); 1 6 0 2; 1 6 8 10; 1 8 0 2; 1 8 8 10; drop(all12(2, [10 20 2 8 0 20]), 2, [5 7 9 11])]
%!   ## boxes meeting only along an edge (across it): both edges go
%!   [A; 10 20 10 20 0 20], [], [drop(all12(1, A), 1, 12); drop(all12(2, [10 20 10 20 0 20]), 2, 9)]
%!   ## meeting at a corner point, or apart: nothing goes
%!   [A; 10 20 10 20 20 30], [], [all12(1, A); all12(2, [10 20 10 20 20 30])]
%!   [A; 11 20 0 10 0 20], [], [all12(1, A); all12(2, [11 20 0 10 0 20])]
%!   ## a box on the roof, inside its outline: the roof's edges stay, the
%!   ## small box's bottom edges are inner corners and go
%!   [A; 2 8 2 8 20 25], [], [all12(1, A); drop(all12(2, [2 8 2 8 20 25]), 2, [1 2 5 6])]
%!   ## a box inside another, flush with two of its faces at an edge: the
%!   ## outer box keeps its twelve (the inner one fills no quarter outside
%!   ## them); of the inner one's, those that lie on the outer one's edges
%!   ## stay, as each box's edges are its own
%!   [A; 5 10 5 10 0 20], [], [all12(1, A); 2 2 5 10; 2 4 5 10; 2 6 5 10; 2 8 5 10; 2 12 0 20]
%! };
%! for k = 1:rows (cases)
%!   [B, z0, want] = cases{k, :};
%!   E = rayeval_box_edges (B, z0);
%!   a = E.axis;
%!   got = [E.box, E.edge, E.from(sub2ind (size (E.from), a', 1:numel (a))'), E.to(sub2ind (size (E.to), a', 1:numel (a))')];
%!   assert (isequal (sortrows (got), sortrows (want)), "case %d", k);
%!   check_faces (E, B);
%! endfor

%!error <rayeval_box_edges: expected bounds N x 6 real double> rayeval_box_edges ([0 1 0 1 0])
