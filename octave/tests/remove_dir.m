function remove_dir (d)
  ## Removes the throw-away folder D and everything in it, without asking;
  ## nothing happens when it is not there (a test that failed early).
  if (exist (d, "dir"))
    confirm_recursive_rmdir (false, "local");
    rmdir (d, "s");
  endif
endfunction
