function assert_same_modules (dir, refdir)
  ## The modules in DIR answer as those in REFDIR, bit for bit: lengths,
  ## both parts of the coefficients, the intersects answer and an error text.
  [len_new, c_new, hit_new, msg_new] = exercise_modules (dir);
  [len_ref, c_ref, hit_ref, msg_ref] = exercise_modules (refdir);
  assert (len_new(1), 2 + sqrt (2));
  assert (c_new(1), 0.15 - 0.2i, 4 * eps);
  assert (isequal (typecast (len_new(:), "uint64"), typecast (len_ref(:), "uint64")));
  assert (isequal (typecast (real (c_new(:)), "uint64"), typecast (real (c_ref(:)), "uint64")));
  assert (isequal (typecast (imag (c_new(:)), "uint64"), typecast (imag (c_ref(:)), "uint64")));
  assert (hit_new, true);
  assert (hit_ref, true);
  assert (msg_new, msg_ref);
  assert (! isempty (strfind (msg_new, "Wrong number of arguments")));
endfunction
