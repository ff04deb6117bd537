function assert_same_result (L, C, L1, C1, what)
  ## The results L, C equal the one call's L1, C1 in size, class, realness
  ## and every bit (signed zeros and NaN payloads included).
  check = @(ok, part) assert (ok, "%s: %s differ from the one call", what, part);
  check (strcmp (class (L), class (L1)) && strcmp (class (C), class (C1)), "classes");
  check (isequal (size (L), size (L1)) && isequal (size (C), size (C1)), "sizes");
  check (isreal (L) && isreal (L1), "lengths (real)");
  check (isreal (C) == isreal (C1), "coefficients (real or complex)");
  bits = @(x) typecast (x(:), "uint64");
  check (isequal (bits (L), bits (L1)), "lengths' bits");
  check (isequal (bits (real (C)), bits (real (C1))), "real parts' bits");
  check (isequal (bits (imag (C)), bits (imag (C1))), "imaginary parts' bits");
endfunction
