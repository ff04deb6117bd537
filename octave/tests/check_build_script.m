function check_build_script (instdir, srcdir, mexdir)
  ## build_modules compiles both modules from the source tree with Octave's
  ## mex; the results behave as the modules of the regular build, bit for bit.
  addpath (instdir, "-end");
  out = tempname ();
  cleanup = onCleanup (@() remove_dir (out));
  files = build_modules (srcdir, out);
  assert (files, {fullfile(out, "rayeval.mex"), fullfile(out, "intersects.mex"), fullfile(out, "rayeval_check.mex")});
  assert (all (cellfun (@isfile, files)));

  ## the default source folder is found from the script's own place
  out2 = tempname ();
  cleanup2 = onCleanup (@() remove_dir (out2));
  files2 = build_modules ("", out2);
  assert (isfile (files2{1}) && isfile (files2{2}));

  [len_new, c_new, hit_new, msg_new] = exercise (out);
  [len_ref, c_ref, hit_ref, msg_ref] = exercise (mexdir);
  assert (len_new(1), 2 + sqrt (2));
  assert (c_new(1), 0.15 - 0.2i, 4 * eps);
  assert (isequal (typecast (len_new(:), "uint64"), typecast (len_ref(:), "uint64")));
  assert (isequal (typecast (real (c_new(:)), "uint64"), typecast (real (c_ref(:)), "uint64")));
  assert (isequal (typecast (imag (c_new(:)), "uint64"), typecast (imag (c_ref(:)), "uint64")));
  assert (hit_new, true);
  assert (hit_ref, true);
  assert (msg_new, msg_ref);
  assert (! isempty (strfind (msg_new, "Wrong number of arguments")));
  ## the checking module built beside them gives rayeval's texts
  addpath (out);
  clear rayeval_check;
  assert (rayeval_check (uint8 ([0 1]), struct ("O", 1, "positions", [1; 0; 0], "coefficients", 1), ...
                         [0; 0; 0], [0; 2; 0], uint8 (0), int32 (1)), true);
  try
    rayeval_check (1, 2, 3);
    error ("rayeval_check accepted three arguments");
  catch err
    assert (strrep (err.message, "rayeval_check: ", "rayeval: "), msg_ref);
  end_try_catch
  rmpath (out);
  clear rayeval_check;

  ## a source folder without the sources is refused
  try
    build_modules (tempdir (), out2);
    error ("build_modules accepted a folder without sources");
  catch err
    assert (strcmp (err.identifier, "build_modules:sources"), err.message);
  end_try_catch
endfunction

function [len, c, hit, msg] = exercise (dir)
  ## Calls the modules found in DIR (and only there) on a small scene with
  ## complex coefficients and a box.
  addpath (dir);
  clear rayeval intersects;
  assert (strncmp (which ("rayeval"), dir, numel (dir)), "rayeval not taken from %s", dir);
  s.O = 3;
  s.positions = reshape ([1 0 0; 1 1 0; 0 1 0]', 3, 1, 3);
  s.coefficients = [0.5; 0.3 - 0.4i; 2 * exp(0.7i)];
  box = struct ("O", 1, "x", [0.4; 0.6; 0], "y", [1.4; 1.6; 0], "z", [-0.1; 0.1; 0]);
  [len, c] = rayeval (uint8 ([0 1 2 0; 0 1 2 3; 0 3 1 0]), s, [0; 0; 0], [0; 2; 0], ...
                      uint8 (0), int32 (1));
  [lenb, cb] = rayeval (uint8 ([0 1 2 0; 0 1 2 3; 0 3 1 0]), s, [0; 0; 0], [0; 2; 0], ...
                        uint8 (0), int32 (1), box);
  len = [len; lenb];
  c = complex ([c; cb]);
  hit = intersects ([1 1 0], [0 2 0], [0.4 0.6], [1.4 1.6], [-0.1 0.1]);
  try
    rayeval (1, 2, 3);
    msg = "";
  catch err
    msg = err.message;
  end_try_catch
  rmpath (dir);
  clear rayeval intersects;
endfunction
