function D = rayeval_diffraction_points(obstacles, N, z0, starts, ends)
  % The single-diffraction points of every entry on every diffracting edge
  % piece of a set of boxes (RAYEVAL_BOX_EDGES), for D paths start -> Q ->
  % end.
  %
  %   D = rayeval_diffraction_points(obstacles, N, z0, starts, ends)
  %
  %   obstacles, N  the boxes as RAYEVAL takes them, and their number
  %   z0      the ground plane z = z0, or [] (none)
  %   starts, ends  3 x S
  %
  % Keller's point.  Every edge here is parallel to an axis a.  In the plane
  % normal to the edge the start lies at rho_s from the edge line and the
  % end at rho_e; unfolded about the edge the path is straight, so along a
  % Q's coordinate is
  %   Q_a = start_a + (end_a - start_a) * rho_s / (rho_s + rho_e)
  % and the incoming and outgoing segments make equal angles with the edge
  % (Keller's law).  Q is kept only on the closed piece (from_a <= Q_a <=
  % to_a), with rho_s > 0 and rho_e > 0, and where both ends lie in the
  % wedge's open exterior, outside the box's closed quarter-space at the
  % edge: a ray from the edge into the exterior never enters its own
  % (convex) box, and RAYEVAL decides whether other boxes block the path.
  % An end in the plane of one of the edge's faces, on the face's side
  % (phi or phi' exactly 0 or n pi), is left out: its segment runs along
  % the face and touches it (the path grazes the box, as a reflection
  % grazing its face is left out; the coefficient would need the factor
  % 1/2 of grazing incidence there).
  %
  % Q off its edge.  Boxes are closed and RAYEVAL counts a touch as a hit,
  % so Q on the edge would block its own path.  As RAYEVAL_SPECULAR moves
  % reflection points off their faces, Q is moved along the outward
  % bisector: on each of the two axes across the edge its coordinate c (a
  % bound of the box) becomes c + k u outwards, u the unit in the last
  % place (eps) of the largest magnitude among c and that coordinate of the
  % start and the end, for the first k of 1, 2, 4, ..., 1024 at which
  % neither segment meets that box (INTERSECTS, RAYEVAL's own test).  A
  % path still meeting it at k = 1024 grazes the box and is left out.  The
  % coordinate along the edge stays as Keller's law gives it.
  %
  %   D  struct of P paths (row vectors, 3 x P for points), by entry, then
  %      piece in RAYEVAL_BOX_EDGES' order:
  %        entry   the entry k
  %        piece   the piece m of E = RAYEVAL_BOX_EDGES
  %        code    int32, the edge code
  %        box     the edge's box
  %        exact   3 x P: Q on the edge, as Keller's law gives it
  %        point   3 x P: Q moved off the edge (what RAYEVAL walks)
  %        face0   int32: the face code of face 0, the face on the start's
  %                side (phi' <= n pi / 2), and facen the other one
  %        phip, phi  the angles of the start and the end about the edge,
  %                from face 0 through the exterior, 0 .. n pi
  %        edge    3 x P: the unit vector along the edge (+ its axis)
  %        E       the edge pieces (RAYEVAL_BOX_EDGES)
  [lo, hi, bounds] = rayeval_box_bounds(obstacles, N);
  E = rayeval_box_edges([lo(1, :).', hi(1, :).', lo(2, :).', hi(2, :).', lo(3, :).', hi(3, :).'], z0);
  S = size(starts, 2);
  P = numel(E.code);
  others = [2 3; 1 3; 1 2];
  entry = zeros(1, 0);
  piece = zeros(1, 0);
  exact = zeros(3, 0);
  phip = zeros(1, 0);
  phi = zeros(1, 0);
  zero = zeros(1, 0);
  for m = 1:P
    a = E.axis(m);
    p = others(a, 1);
    q = others(a, 2);
    np = E.normals(p, m, 1);
    nq = E.normals(q, m, 2);
    c = E.from(:, m);
    % Coordinates across the edge, in the frame of face p: along -nq the
    % face p runs into the box, along np the exterior opens.
    sp = (starts(p, :) - c(p)) * np;
    sq = (starts(q, :) - c(q)) * nq;
    ep = (ends(p, :) - c(p)) * np;
    eq = (ends(q, :) - c(q)) * nq;
    % angle from face p's half-plane (direction -nq) towards np
    as = mod(atan2(sp, -sq), 2 * pi);
    ae = mod(atan2(ep, -eq), 2 * pi);
    outside = (sp > 0 | sq > 0) & (ep > 0 | eq > 0);
    rs = sqrt(sp .* sp + sq .* sq);
    re = sqrt(ep .* ep + eq .* eq);
    t = rs ./ (rs + re);
    Qa = starts(a, :) + (ends(a, :) - starts(a, :)) .* t;
    keep = find(outside & rs > 0 & re > 0 & Qa >= E.from(a, m) & Qa <= E.to(a, m));
    if isempty(keep)
      continue;
    end
    Q = repmat(c, 1, numel(keep));
    Q(a, :) = Qa(keep);
    % face 0 is the one on the start's side
    flip = as(keep) > 0.75 * pi;
    pp = as(keep);
    pe = ae(keep);
    pp(flip) = 1.5 * pi - pp(flip);
    pe(flip) = 1.5 * pi - pe(flip);
    entry = [entry, keep];
    piece = [piece, m * ones(1, numel(keep))];
    exact = [exact, Q];
    phip = [phip, pp];
    phi = [phi, pe];
    zero = [zero, flip];
  end
  [~, order] = sortrows([entry; piece].');
  entry = entry(order);
  piece = piece(order);
  exact = exact(:, order);
  phip = phip(order);
  phi = phi(order);
  zero = zero(order);
  K = numel(entry);

  point = exact;
  good = true(1, K);
  for i = 1:K
    m = piece(i);
    a = E.axis(m);
    b = E.box(m);
    k = entry(i);
    across = others(a, :);
    outwards = [E.normals(across(1), m, 1), E.normals(across(2), m, 2)];
    u = zeros(1, 2);
    for j = 1:2
      x = across(j);
      u(j) = eps(max(abs([exact(x, i), starts(x, k), ends(x, k)])));
    end
    moved = false;
    step = 1;
    while step <= 1024
      Q = exact(:, i);
      Q(across) = exact(across, i) + (step * u .* outwards).';
      if ~intersects(starts(:, k), Q, bounds{1}(:, b), bounds{2}(:, b), bounds{3}(:, b)) && ...
         ~intersects(Q, ends(:, k), bounds{1}(:, b), bounds{2}(:, b), bounds{3}(:, b))
        moved = true;
        break;
      end
      step = 2 * step;
    end
    good(i) = moved;
    point(:, i) = Q;
  end

  face0 = zeros(1, K, 'int32');
  facen = zeros(1, K, 'int32');
  edge = zeros(3, K);
  for i = 1:K
    m = piece(i);
    face0(i) = E.faces(m, 1 + zero(i));
    facen(i) = E.faces(m, 2 - zero(i));
    edge(E.axis(m), i) = 1;
  end
  D = struct('entry', entry(good), 'piece', piece(good), 'code', reshape(E.code(piece(good)), 1, []), ...
             'box', reshape(E.box(piece(good)), 1, []), 'exact', exact(:, good), 'point', point(:, good), ...
             'face0', face0(good), 'facen', facen(good), 'phip', phip(good), 'phi', phi(good), ...
             'edge', edge(:, good), 'E', E);
end

%!function D = points_of (B, z0, st, en)
%!  O = rayeval_boxes (B);
%!  D = rayeval_diffraction_points (O, rows (B), z0, st, en);
%!endfunction

%!test
%! ## Keller's law and the on-edge rule for every Q, over scenes with
%! ## touching boxes and a ground; Q moved off only across its edge,
%! ## outwards, by at most 1025 ulps; the angles in the exterior, face 0
%! ## on the start's side
%! rand ("seed", 7);
%! cases = {
%!   ## boxes, ground
%!   [0 10 0 10 0 20], []
%!   [0 10 0 10 0 20; 10 20 0 10 0 12; -30 -20 -5 25 0 8], 0
%!   [-5 5 -5 5 2 6; 20 30 -10 0 0 15], []
%! };
%! for t = 1:rows (cases)
%!   [B, z0] = cases{t, :};
%!   st = [-40 + 80 * rand(2, 60); 0.5 + 25 * rand(1, 60)];
%!   en = [-40 + 80 * rand(2, 60); 0.5 + 25 * rand(1, 60)];
%!   inside = false (1, 60);
%!   for b = 1:rows (B)
%!     lo = B(b, [1 3 5]).';
%!     hi = B(b, [2 4 6]).';
%!     inside = inside | all (st >= lo & st <= hi) | all (en >= lo & en <= hi);
%!   endfor
%!   st = st(:, ! inside);
%!   en = en(:, ! inside);
%!   D = points_of (B, z0, st, en);
%!   assert (numel (D.entry) > 20, "case %d: only %d points", t, numel (D.entry));
%!   E = D.E;
%!   for i = 1:numel (D.entry)
%!     m = D.piece(i);
%!     a = E.axis(m);
%!     across = setdiff (1:3, a);
%!     Q = D.exact(:, i);
%!     s = st(:, D.entry(i));
%!     e = en(:, D.entry(i));
%!     ## on the closed piece
%!     assert (isequal (Q(across), E.from(across, m)) && Q(a) >= E.from(a, m) && Q(a) <= E.to(a, m), "case %d, %d", t, i);
%!     ## equal angles with the edge
%!     ci = (Q(a) - s(a)) / norm (Q - s);
%!     co = (e(a) - Q(a)) / norm (e - Q);
%!     assert (abs (ci - co) <= 1e-12, "case %d, %d: %g and %g", t, i, ci, co);
%!     ## moved outwards across the edge only
%!     P = D.point(:, i);
%!     assert (P(a) == Q(a));
%!     out = [E.normals(across(1), m, 1); E.normals(across(2), m, 2)];
%!     step = (P(across) - Q(across)) .* out;
%!     u = eps (max (abs ([Q(across), s(across), e(across)]), [], 2));
%!     assert (all (step > 0 & step <= 1025 * u), "case %d, %d", t, i);
%!     assert (D.phip(i) >= 0 && D.phip(i) <= 0.75 * pi && D.phi(i) >= 0 && D.phi(i) <= 1.5 * pi);
%!     assert (D.code(i) == E.code(m) && any (D.face0(i) == E.faces(m, :)) && any (D.facen(i) == E.faces(m, :)));
%!   endfor
%! endfor

%!test
%! ## No point on an edge in the ground plane nor on a covered edge: boxes
%! ## on the ground z = 0, box 2 flush against box 1's face x = 10 (box
%! ## 1's edges 10 and 12 and box 2's 9 and 11 are covered up to z = 8,
%! ## their tops above it diffract; the ends at z = 25 reach above it)
%! B = [0 10 0 10 0 20; 10 20 0 10 0 8];
%! [x, y] = meshgrid (-15:5:35, -15:5:25);
%! P = [x(:).'; y(:).'; 2 * ones(1, numel (x))];
%! out = ! ((P(1, :) >= 0 & P(1, :) <= 20 & P(2, :) >= 0 & P(2, :) <= 10));
%! P = P(:, out);
%! [i, j] = meshgrid (1:columns (P));
%! st = P(:, i(:));
%! en = [P(1:2, j(:)); 25 * ones(1, numel (j))];
%! D = points_of (B, 0, st, en);
%! assert (numel (D.entry) > 100);
%! ## nothing on the ground's edges: 1, 2, 5 and 6 of both boxes
%! ground = -(1 + [0 12] + [1; 2; 5; 6]);
%! assert (! any (ismember (D.code, ground(:))));
%! ## the covered upright edges only above z = 8
%! covered = ismember (D.code, -(1 + [10 12 21 23]));
%! assert (any (covered) && all (D.exact(3, covered) >= 8));
%! ## the face between them (box 1's x = 10, below z = 8) is no edge: box
%! ## 1's edge 8 (xmax, zmax) runs along y at z = 20 and still diffracts
%! assert (any (D.code == -(1 + 8)));
%! ## without the ground the bottom edges diffract
%! D0 = points_of (B, [], st, en);
%! assert (any (ismember (D0.code, ground(:))));

%!shared box, lambda
%! box = [0 10 0 10 0 20];
%! lambda = 299792458 / 3.5e9;

%!test
%! ## The gain of rayeval_trace's D path against rayeval_utd_wedge with the geometry of
%! ## edge 9 worked out here: face 0 is x = 0 (its half-plane runs along +y
%! ## from the edge), phi counted from +y through -x, -y to +x
%! tx = [-5; 8; 3];
%! rx = [8; -5; 1.5];
%! Q = [0; 0; 2.25];
%! sp = norm (Q - tx);
%! s = norm (rx - Q);
%! phip = mod (atan2 (tx(2), tx(1)) - pi / 2, 2 * pi);
%! phi = mod (atan2 (rx(2), rx(1)) - pi / 2, 2 * pi);
%! beta0 = acos ((Q(3) - tx(3)) / sp);
%! L = s * sp / (s + sp) * sin (beta0) ^ 2;
%! spread = lambda / (4 * pi * sp) * sqrt (sp / (s * (s + sp))) * exp (-2i * pi * (s + sp) / lambda);
%! [~, ~, info] = rayeval_specular (box, tx, rx, "order", 1, "material", "concrete");
%! eta = info.permittivity;
%! cases = {
%!   ## options, coefficient arguments, soft (1) or hard (2)
%!   {}, {}, 1
%!   {"polarization", "TM"}, {}, 2
%!   {"reflection", -0.5}, {"reflection", -0.5, -0.5}, 1
%!   {"reflection", -0.5, "polarization", "TM"}, {"reflection", -0.5, -0.5}, 2
%!   {"material", "concrete"}, {"permittivity", eta, eta}, 1
%!   {"material", "concrete", "polarization", "TM"}, {"permittivity", eta, eta}, 2
%! };
%! for t = 1:rows (cases)
%!   ch = rayeval_trace (box, tx, rx, "order", 1, "diffraction", 1, cases{t, 1}{:});
%!   D = cell (1, 2);
%!   [D{:}] = rayeval_utd_wedge (1.5, phi, phip, beta0, L, lambda, cases{t, 2}{:});
%!   assert (ch.gain(end), D{cases{t, 3}} * spread, -1e-12);
%! endfor
%! ## the field road through the edge-fixed unit vectors: V at both ends
%! ## takes the soft coefficient, H the hard one (theta_hat and phi_hat of
%! ## these nearly horizontal rays are the beta0 and phi vectors)
%! [Ds, Dh] = rayeval_utd_wedge (1.5, phi, phip, beta0, L, lambda);
%! assert (abs (Ds - Dh) > 0.1 * abs (Ds));
%! e = [0; 0; 1];
%! ui = (Q - tx) / sp;
%! ud = (rx - Q) / s;
%! pp = -cross (e, ui) / norm (cross (e, ui));
%! bp = cross (pp, ui);
%! pd = cross (e, ud) / norm (cross (e, ud));
%! bd = cross (pd, ud);
%! th = @(u) [u(3) * u(1:2) / hypot(u(1), u(2)); -hypot(u(1), u(2))];
%! ph = @(u) [-u(2); u(1); 0] / hypot (u(1), u(2));
%! for pol = {{"V", th}, {"H", ph}}
%!   [name, basis] = pol{1}{:};
%!   iso = rayeval_antenna ("isotropic", name);
%!   ch = rayeval_trace (box, tx, rx, "order", 1, "diffraction", 1, "txantenna", iso, "rxantenna", iso);
%!   Ei = basis (ui);
%!   Ed = ((Ei' * bp) * (-Ds) * bd + (Ei' * pp) * (-Dh) * pd) * spread;
%!   assert (ch.gain(end), basis (-ud)' * Ed, -1e-12);
%!   assert (ch.h(1, 1, end), ch.gain(end));
%! endfor
