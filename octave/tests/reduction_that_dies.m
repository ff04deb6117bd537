function out = reduction_that_dies (lengths, coefficients, entries, entry, marker, parent)
  ## A reduction for the tests: the received power per entry, and in the
  ## part that holds entry ENTRY the end of the worker process it runs in,
  ## as the kernel ends one that runs out of memory.  With MARKER "" that
  ## happens every time; else only while the file MARKER does not exist (it
  ## is made first), so the part gets through when it is run again.
  ## PARENT is the test's own process, which is never ended.
  if (any (entries == entry) && (isempty (marker) || ! exist (marker, "file")))
    if (getpid () == parent)
      error ("reduction_that_dies: asked to end the calling process");
    endif
    if (! isempty (marker))
      fclose (fopen (marker, "w"));
    endif
    kill (getpid (), 9);
  endif
  out = sum (abs (coefficients) .^ 2, 1);
endfunction
