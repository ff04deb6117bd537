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
                "'Paths matrix has to have at least 2 columns.'", "Example"};
    case "intersects"
      needed = {"hit = intersects(p, q, xInterval, yInterval, zInterval)", ...
                "p          real double, at least 3 values", "q          real double, at least 3 values", ...
                "xInterval  real double, at least 2 values", "yInterval", "zInterval", ...
                "hit        logical, 1 x 1", "Fewer than five arguments", "Example"};
    case "rayeval_scene"
      needed = {"scene = rayeval_scene(positions, coefficients)", ...
                "positions     real double, 3 x V x O", "may also be 3 x O", ...
                "coefficients  double, O x V, real or complex", ...
                "O             double scalar", "'rayeval_scene: argument 1 (positions)", "Example"};
    case "rayeval_boxes"
      needed = {"obstacles = rayeval_boxes(B)", "obstacles = rayeval_boxes()", ...
                "B  real double, N x 6", "[xmin xmax ymin ymax zmin zmax]", "never NaN", ...
                "x, y, z  double, 3 x N", "'rayeval_boxes: argument 1 (B)", "Example"};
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
  endswitch
  for i = 1:numel (needed)
    assert (! isempty (strfind (text, needed{i})), "help %s lacks: %s", name, needed{i});
  endfor

  ## Run the example line by line, as a user would paste it: the lines
  ## indented deeper than the heading "Example".
  lines = strsplit (get_help_text (name), "\n");
  indent = cellfun (@(s) numel (s) - numel (regexprep (s, '^\s+', '')), lines);
  heading = find (strcmp (strtrim (lines), "Example"), 1);
  assert (! isempty (heading), "help %s: no example", name);
  last = heading;
  while (last < numel (lines) && indent(last + 1) > indent(heading)
         && ! isempty (strtrim (lines{last + 1})))
    last += 1;
  endwhile
  assert (last > heading, "help %s: no example lines", name);
  example = strtrim (lines(heading + 1:last));
  [out, vars] = run_example (example);
  switch (name)
    case "rayeval"
      assert (numel (out), 2);
      assert (out{1}.len, [2 + sqrt(2); 4]);
      assert (real (out{1}.c), [0.25; 0.5]);
      assert (out{2}.len, [2; 4]);
      assert (real (out{2}.c), [0; 0.5]);
      assert (imag (out{2}.c), [0; 0]);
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
    case "rayeval_pdp"
      c0 = 299792458;
      assert (vars.edges, (0:2) * 10 / c0);
      assert (vars.power, [0.25/0.3, 0; 0.05/0.3, 1], 4 * eps);
      assert (vars.db, 10 * log10 ([0.25/0.3, 0; 0, 0; 0.05/0.3, 1]), 1e-12);
    case "rayeval_cfr"
      assert (vars.H, [0.25 + 1i, 0.5; 0.75 + 1i, 0.5; 0.25 + 1i, 0.5], 1e-14);
  endswitch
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
