function [len, c, hit, msg] = exercise_modules (dir)
  ## Calls the modules found in DIR (and only there) on a small scene with
  ## complex coefficients and a box; the results are compared bit for bit
  ## with those of the modules of another folder.
  addpath (dir);
  clear rayeval intersects;
  assert (strncmp (which ("rayeval"), dir, numel (dir)), "rayeval not taken from %s", dir);
  assert (strncmp (which ("intersects"), dir, numel (dir)), "intersects not taken from %s", dir);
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
