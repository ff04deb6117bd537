function ref = specular_reference (B, s, e, order, ground)
  ## The specular paths of one link by brute force: every face sequence of
  ## up to ORDER reflections off the faces of the boxes B (N x 6, min <= max
  ## on each axis) and, when GROUND is not empty, off the plane z = GROUND,
  ## worked out with the plain image-method formulas.  Nothing is pruned and
  ## nothing is shared with the module: the tests hold the module to this.
  ##
  ## REF is a struct array, one element per face sequence that passes
  ##   (a) every reflection point on its face's closed rectangle,
  ##   (b) both neighbours of every reflection point strictly on the
  ##       outward side of its face,
  ## with the fields
  ##   faces    1 x m face codes, 6*(b-1) + j, -1 for the ground
  ##   points   3 x m reflection points, each exactly on its face's plane
  ##   length   the image-method length, norm (image - e)
  ##   blocked  true when a segment meets a box (INTERSECTS, the module's
  ##            own test), leaving out, for each segment, the boxes that its
  ##            two ends reflect on: by (b) the segment leaves such a face
  ##            into the open half-space outside it, so it meets that box
  ##            at its end point and nowhere else.  The ground never blocks.
  ## ordered by the number of reflections, then by the faces as signed
  ## integers, as the module orders a link's paths.
  s = s(:);
  e = e(:);
  N = rows (B);
  F = 6 * N;
  ## face k: axis, plane, outward sign, the other two axes and their bounds
  axis = zeros (1, F); plane = zeros (1, F); sgn = zeros (1, F); box = zeros (1, F);
  lo = zeros (2, F); hi = zeros (2, F); other = zeros (2, F);
  for b = 1:N
    for j = 1:6
      k = 6 * (b - 1) + j;
      a = ceil (j / 2);
      axis(k) = a;
      plane(k) = B(b, j);
      sgn(k) = 2 * mod (j + 1, 2) - 1;     # -1 for the min face, +1 for the max
      box(k) = b;
      o = setdiff (1:3, a);
      other(:, k) = o';
      lo(:, k) = B(b, 2 * o - 1)';
      hi(:, k) = B(b, 2 * o)';
    endfor
  endfor
  codes = 1:F;
  if (! isempty (ground))
    codes = [-1 codes];
  endif
  ref = struct ("faces", {}, "points", {}, "length", {}, "blocked", {});
  for m = 1:order
    ## every sequence of m faces, lexicographic as signed integers
    seqs = codes(:);
    for level = 2:m
      n = rows (seqs);
      seqs = [repelem(seqs, numel (codes), 1), repmat(codes(:), n, 1)];
      seqs = seqs(all (seqs(:, 2:end) != seqs(:, 1:end-1), 2), :);
    endfor
    for q = 1:rows (seqs)
      f = seqs(q, :);
      [ok, r, len] = trace_sequence (f, s, e, ground, axis, plane, sgn, lo, hi, other);
      if (! ok)
        continue;
      endif
      ref(end+1) = struct ("faces", f, "points", r, "length", len, ...
                           "blocked", is_blocked (B, [s r e], [0 f 0], box));
    endfor
  endfor
endfunction

function [ok, r, len] = trace_sequence (f, s, e, ground, axis, plane, sgn, lo, hi, other)
  m = numel (f);
  I = zeros (3, m + 1);
  I(:, 1) = s;
  ax = zeros (1, m); pl = zeros (1, m); sg = zeros (1, m);
  for i = 1:m
    if (f(i) == -1)
      ax(i) = 3; pl(i) = ground; sg(i) = 1;
    else
      ax(i) = axis(f(i)); pl(i) = plane(f(i)); sg(i) = sgn(f(i));
    endif
    I(:, i + 1) = I(:, i);
    I(ax(i), i + 1) = 2 * pl(i) - I(ax(i), i);
  endfor
  len = norm (I(:, m + 1) - e);
  r = zeros (3, m);
  ok = false;
  target = e;
  for i = m:-1:1
    from = I(:, i + 1);
    den = target(ax(i)) - from(ax(i));
    if (den == 0)
      return;
    endif
    t = (pl(i) - from(ax(i))) / den;
    r(:, i) = from + t * (target - from);
    r(ax(i), i) = pl(i);
    target = r(:, i);
  endfor
  pts = [s r e];
  for i = 1:m
    ## (b) both neighbours strictly outside
    if (! (sg(i) * (pts(ax(i), i) - pl(i)) > 0 && sg(i) * (pts(ax(i), i + 2) - pl(i)) > 0))
      return;
    endif
    ## (a) on the closed rectangle
    if (f(i) != -1)
      o = other(:, f(i));
      if (any (r(o, i) < lo(:, f(i)) | r(o, i) > hi(:, f(i))))
        return;
      endif
    endif
  endfor
  ok = true;
endfunction

function hit = is_blocked (B, pts, f, box)
  hit = false;
  for i = 1:columns (pts) - 1
    own = [];
    for k = [f(i) f(i + 1)]
      if (k > 0)
        own(end+1) = box(k);
      endif
    endfor
    for b = setdiff (1:rows (B), own)
      if (intersects (pts(:, i), pts(:, i + 1), B(b, 1:2), B(b, 3:4), B(b, 5:6)))
        hit = true;
        return;
      endif
    endfor
  endfor
endfunction
