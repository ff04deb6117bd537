function check_help (name, mexdir)
  ## help NAME prints the call form, the arguments with class and shape, the
  ## results and the error texts, and its example runs as written and gives
  ## the numbers the help text states.
  addpath (mexdir);
  modules = {"rayeval", "intersects"};
  if (any (strcmp (name, modules)))
    assert (exist (name) == 3, "%s must resolve to the compiled module", name);
  else
    ## the builders ship in the module folder, so its help example runs
    ## with nothing else on the path
    assert (exist (name) == 2 && strncmp (which (name), mexdir, numel (mexdir)),
            "%s must come from %s", name, mexdir);
  endif
  text = evalc (sprintf ("help %s", name));
  switch (name)
    case "rayeval"
      needed = {"[lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection)", ...
                "[lengths, coefficients] = rayeval(paths, scene, starts, ends, class, selection, obstacles)", ...
                "uint8 or uint16, R x K or R x K x P", "double, 3 x V x O", "double, O x V", ...
                "starts     double, 3 x S", "ends       double, 3 x S", "class      uint8 scalar", ...
                "selection  int32, 1 x S", "x, y, z  double, 3 x N", ...
                "lengths       double, M x S", "coefficients  complex double, M x S", ...
                "'Wrong number of arguments'", ...
                "'Field paths must be either of type UInt8 or UInt16.'", ...
                "'Paths matrix has to have at least 2 columns.'", "Example", ...
                "Example: the line of sight beside the paths of the table", ...
                "[Ll, Cl] = rayeval_los(", "RAYEVAL_PATHS", "RAYEVAL_ROWMAP"};
    case "intersects"
      needed = {"hit = intersects(p, q, xInterval, yInterval, zInterval)", ...
                "p          real double, at least 3 values", "q          real double, at least 3 values", ...
                "xInterval  real double, at least 2 values", "yInterval", "zInterval", ...
                "hit        logical, 1 x 1", "Fewer than five arguments", "Example"};
    case "rayeval_scene"
      needed = {"scene = rayeval_scene(positions, coefficients)", ...
                "positions     real double, 3 x V x O", "may also be 3 x O", ...
                "coefficients  double, O x V, real or complex", ...
                "O             double scalar", "'rayeval_scene: argument 1 (positions)", ...
                "coefficients(:) or coefficients.'", ...
                "struct('O', 1, 'positions', p, 'coefficients', c)", "Example"};
    case "rayeval_boxes"
      needed = {"obstacles = rayeval_boxes(B)", "obstacles = rayeval_boxes()", ...
                "B  real double, N x 6", "[xmin xmax ymin ymax zmin zmax]", "never NaN", ...
                "x, y, z  double, 3 x N", "'rayeval_boxes: argument 1 (B)", "Example"};
    case "rayeval_paths"
      needed = {"paths = rayeval_paths(lists)", "paths = rayeval_paths(lists, classes)", ...
                "paths = rayeval_paths(..., 'points', O)", "Point numbers are 1-based", ...
                "usual sign of 0-based point numbers", "RAYEVAL_LOS", ...
                "paths  uint8 when every point number is at most 255, else uint16", ...
                "0-based numbers are the usual cause", "'rayeval_paths: path 2 position 1", ...
                "'rayeval_paths: page 2 path 3", "Example"};
    case "rayeval_los"
      needed = {"[lengths, coefficients] = rayeval_los(starts, ends)", ...
                "[lengths, coefficients] = rayeval_los(starts, ends, obstacles)", ...
                "starts     real double, 3 x S", "ends       real double, 3 x S", ...
                "lengths       double, 1 x S", "coefficients  complex double, 1 x S", ...
                "[Ll, Cl] = rayeval_los(starts, ends, boxes);", ...
                "[L, C] = rayeval(paths, scene, starts, ends, class, selection, boxes);", ...
                "L = [Ll; L];", "C = [Cl; C];", "uint8([0 1])", "int32(1:S)", ...
                "'rayeval_los: argument 2 (ends)", "Example"};
    case "rayeval_rowmap"
      needed = {"[row, page] = rayeval_rowmap(paths, class, selection)", ...
                "paths      uint8 or uint16, R x K or R x K x P", "selection  int32, 1 x S", ...
                "row   double, M x S", "page  double, M x S", "0 for a filler cell", ...
                "blocked = row > 0 & C == 0;", "c0 = 299792458;", "ok = row > 0 & C ~= 0;", ...
                "delay = nan(size(L));", "delay(ok) = L(ok) / c0;", ...
                "'rayeval_rowmap: argument 3 (selection)", "Example"};
    case "rayeval_pdp"
      needed = {"[power, edges, info] = rayeval_pdp(lengths, coefficients, entries, name, value, ...)", ...
                "fn = @(lengths, coefficients, entries) rayeval_pdp(lengths, coefficients, entries, settings)", ...
                "lengths       real double, M x S: path lengths in metres", ...
                "coefficients  double, M x S, real or complex", "[first last]", ...
                "binwidth    seconds", "edges       seconds", "maxdelay    seconds", ...
                "reference   'total' (default): the dB values are relative to the", ...
                "c           speed of propagation in m/s (default 299792458", ...
                "power  double, B x S", "empty bin is -Inf dB", "in result row", ...
                "coefficient 0 are left out", "'rayeval_pdp: argument 2 (coefficients)", "Example"};
    case "rayeval_cfr"
      needed = {"H = rayeval_cfr(lengths, coefficients, entries, frequencies)", ...
                "H = rayeval_cfr(lengths, coefficients, entries, frequencies, 'c', c)", ...
                "fn = @(lengths, coefficients, entries) rayeval_cfr(lengths, coefficients, entries, frequencies)", ...
                "lengths       real double, M x S: path lengths in metres", ...
                "frequencies   real double vector of F values in Hz", ...
                "c             speed of propagation in m/s (default 299792458", ...
                "H  complex double, F x S", "in result row order i = 1..M", ...
                "coefficient 0 are left out", "'rayeval_cfr: argument 4 (frequencies)", "Example"};
    case "rayeval_blockers"
      needed = {"why = rayeval_blockers(paths, scene, starts, ends, class, selection, obstacles)", ...
                "why  int32, M x S x 2", "why(i, k, 1)", "why(i, k, 2)", "-1", ...
                "'rayeval_blockers: expected 6 or 7 arguments", "INTERSECTS", "Example"};
    case "rayeval_inspect"
      needed = {"report = rayeval_inspect(paths, scene, starts, ends, class, selection, obstacles)", ...
                "pointsInBoxes     [point, sceneColumn, box, onFace]", "repeatedPoints", ...
                "rayeval_inspect:pointInBox", "'rayeval_inspect: expected 6 or 7 arguments", "Example"};
    case "rayeval_plot"
      needed = {"h = rayeval_plot(obstacles, starts, ends, name, value, ...)", "'paths'", "'scene'", ...
                "'coefficients'", "'entries'", "'parent'", "'key'", "h  struct of graphics handles", ...
                "'rayeval_plot: setting ''paths'' needs the setting ''scene''", "Example"};
  endswitch
  for i = 1:numel (needed)
    assert (! isempty (strfind (text, needed{i})), "help %s lacks: %s", name, needed{i});
  endfor

  ## Run the example line by line, as a user would paste it: the lines
  ## indented deeper than the heading "Example".  The line of sight in the
  ## help of rayeval continues that example, in the same workspace.
  lines = strsplit (get_help_text (name), "\n");
  example = example_lines (lines, "Example", name);
  if (strcmp (name, "rayeval_plot"))
    ## no display here: the example's figure is drawn hidden
    set (0, "defaultfigurevisible", "off");
  endif
  if (strcmp (name, "rayeval"))
    example = [example, example_lines(lines, "Example: the line of sight beside the paths of the table", name)];
  endif
  [out, vars] = run_example (example);
  switch (name)
    case "rayeval"
      assert (numel (out), 2);
      assert (out{1}.len, [2 + sqrt(2); 4]);
      assert (real (out{1}.c), [0.25; 0.5]);
      assert (out{2}.len, [2; 4]);
      assert (real (out{2}.c), [0; 0.5]);
      assert (imag (out{2}.c), [0; 0]);
      ## the line of sight on top: the box is beside the straight line
      assert (vars.Ll, 2);
      assert (vars.Cl, 1);
      assert (vars.L, [2; 2; 4]);
      assert (vars.C, [1; 0; 0.5]);
    case "intersects"
      assert (out{end}.hit, true);
      assert (out{end}.miss, false);
    case "rayeval_scene"
      ## the numbers the text after the example states
      assert (vars.scene.O, 3);
      assert (size (vars.scene.positions), [3 1 3]);
      assert (vars.twoColumns.O, 2);
      assert (size (vars.twoColumns.positions), [3 2 2]);
    case "rayeval_boxes"
      assert (vars.obstacles.O, 2);
      assert (vars.obstacles.x, [0.4 2; 0.6 3; 0 0]);
      assert (vars.none.O, 0);
    case "rayeval_paths"
      assert (isequal (vars.paths, uint8 ([0 1 2 0; 0 1 2 3])));
      assert (isequal (vars.typed, uint16 ([0 1 2; 2 3 0; 2 300 0])));
      assert (isequal (vars.perPage, cat (3, uint8 ([4 1 0; 4 1 2]), uint8 ([5 3 0; 0 0 0]))));
    case "rayeval_los"
      assert (numel (out), 1);
      assert (out{1}.len, [5 0]);
      assert (out{1}.c, [1 0]);
    case "rayeval_rowmap"
      assert (vars.row, [1 2 1; 3 0 3]);
      assert (vars.page, [1 2 1; 1 0 1]);
    case "rayeval_pdp"
      c0 = 299792458;
      assert (vars.edges, (0:2) * 10 / c0);
      assert (vars.power, [0.25/0.3, 0; 0.05/0.3, 1], 4 * eps);
      assert (vars.db, 10 * log10 ([0.25/0.3, 0; 0, 0; 0.05/0.3, 1]), 1e-12);
    case "rayeval_blockers"
      assert (vars.why, int32 (cat (3, [0; 2; 1; 2; 2], [0; 2; -1; 1; -1])));
      assert (isequal (vars.C == 0, vars.why(:, :, 1) != 0));
    case "rayeval_inspect"
      assert (vars.report.pointsInBoxes, [2 1 1 1]);
      assert (vars.report.repeatedPoints, [3 1 1]);
    case "rayeval_plot"
      assert (vars.keptPaths, 2);
      assert (vars.stoppedPaths, 2);
      assert (! ishghandle (vars.h.figure));
    case "rayeval_cfr"
      assert (vars.H, [0.25 + 1i, 0.5; 0.75 + 1i, 0.5; 0.25 + 1i, 0.5], 1e-14);
  endswitch
endfunction

function example = example_lines (lines, title, name)
  ## The lines below the heading TITLE that are indented deeper than it,
  ## up to the first empty line, without their indentation.
  indent = cellfun (@(s) numel (s) - numel (regexprep (s, '^\s+', '')), lines);
  heading = find (strcmp (strtrim (lines), title), 1);
  assert (! isempty (heading), "help %s: no section %s", name, title);
  last = heading;
  while (last < numel (lines) && indent(last + 1) > indent(heading)
         && ! isempty (strtrim (lines{last + 1})))
    last += 1;
  endwhile
  assert (last > heading, "help %s: no lines in %s", name, title);
  example = strtrim (lines(heading + 1:last));
endfunction

function [out, vars] = run_example (ex_lines)
  ## Evaluates the lines in a workspace of their own; after every line that
  ## assigns len/c (or hit/miss) the values are recorded.  VARS holds every
  ## variable the example leaves behind.
  out = {};
  for ex_i = 1:numel (ex_lines)
    evalc (ex_lines{ex_i});
    if (strncmp (ex_lines{ex_i}, "[len, c] =", 10))
      out{end+1} = struct ("len", len, "c", c);
    elseif (exist ("miss", "var"))
      out{end+1} = struct ("hit", hit, "miss", miss);
    endif
  endfor
  vars = struct ();
  for ex_name = setdiff (who (), {"ex_lines", "ex_i", "out"})'
    vars.(ex_name{1}) = eval (ex_name{1});
  endfor
endfunction
