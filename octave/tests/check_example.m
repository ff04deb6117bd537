function check_example (instdir, mexdir)
  ## The short demonstration runs, prints every path with its numbers and
  ## the error text of the bad call, and its numbers are the expected ones.
  addpath (instdir, "-end");
  addpath (mexdir);
  text = evalc ("r = rayeval_example ();");
  disp (text);
  ## open scene, class 7: all four rows; p1 = (1,0,0), p2 = (1,1,0), p3 = (0,1,0)
  assert (r.lengthsOpen, [1 + sqrt(5); 2 + sqrt(2); 4; 2]);
  c = r.scene.coefficients;
  assert (abs (r.coefficientsOpen), abs ([c(1); c(1) * c(2); c(1) * c(2) * c(3); c(3)]), 4 * eps);
  assert (r.coefficientsOpen(1), c(1));
  assert (r.coefficientsOpen(4), c(3));
  ## the table as written by hand
  assert (isequal (r.paths, uint8 ([0 1 0 0; 0 1 2 0; 0 1 2 3; 7 3 0 0])));
  ## with the box, class 0: path 2 stops on its last segment
  assert (r.lengthsBox, [1 + sqrt(5); 2; 4]);
  assert (r.coefficientsBox(2), 0);
  assert (r.coefficientsBox([1 3]), r.coefficientsOpen([1 3]));
  ## the line of sight passes beside the box: (0, 0, 0) to (0, 2, 0)
  assert (isequal (r.lengthsLos, 2) && isequal (r.coefficientsLos, 1));
  assert (r.hit, true);
  assert (isempty (strfind (r.message, "Field paths must be either of type UInt8 or UInt16.")), false);
  ## printed on top of the table's rows, in the order of the results
  expect = sprintf ("  %-22s %10.4f %14.2f %11.1f\n  %-22s %10.4f", "line of sight", 2, 0, 0, ...
                    "class 0: 1", 1 + sqrt (5));
  assert (! isempty (strfind (text, expect)), "the line of sight is not printed above path 1");
  for s = {"|coef| (dB)", "phase (deg)", "stopped", "class 7: 3", ...
           "intersects(point 2, end, box) = 1", ...
           "Field paths must be either of type UInt8 or UInt16."}
    assert (! isempty (strfind (text, s{1})), "the demonstration does not print: %s", s{1});
  endfor
  ## magnitudes in dB and phases as printed for path 2 in the open
  expect = sprintf ("%14.2f %11.1f", 20 * log10 (abs (c(1) * c(2))), angle (c(1) * c(2)) * 180 / pi);
  assert (! isempty (strfind (text, expect)), "path 2 numbers not printed as %s", expect);
endfunction
