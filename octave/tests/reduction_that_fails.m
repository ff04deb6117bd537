function out = reduction_that_fails (lengths, coefficients, entries, bad)
  ## A reduction for the tests: the received power per entry, and an error
  ## in the part that holds entry BAD.
  if (any (entries == bad))
    error ("reduction_that_fails: entry %d is bad", bad);
  endif
  out = sum (abs (coefficients) .^ 2, 1);
endfunction
