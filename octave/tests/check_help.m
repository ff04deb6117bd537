function check_help (name, mexdir)
  ## help NAME prints the call form, the arguments with class and shape, the
  ## results and the error texts, and its example runs as written and gives
  ## the numbers the help text states.
  addpath (mexdir);
  assert (exist (name) == 3, "%s must resolve to the compiled module", name);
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
  out = run_example (example);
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
  endswitch
endfunction

function out = run_example (ex_lines)
  ## Evaluates the lines in a workspace of their own; after every line that
  ## assigns len/c (or hit/miss) the values are recorded.
  out = {};
  for ex_i = 1:numel (ex_lines)
    evalc (ex_lines{ex_i});
    if (strncmp (ex_lines{ex_i}, "[len, c] =", 10))
      out{end+1} = struct ("len", len, "c", c);
    elseif (exist ("miss", "var"))
      out{end+1} = struct ("hit", hit, "miss", miss);
    endif
  endfor
endfunction
