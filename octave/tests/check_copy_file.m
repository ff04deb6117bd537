function check_copy_file (inst_dir)
  ## rayeval_copy_file (private/), the copy of every file the functions
  ## copy, runs no shell: a name holding $(...), backquotes, a " that ends
  ## a double-quoted word and glob characters runs nothing (no marker file
  ## appears in the current folder, where a shell would make it), and
  ## every byte arrives.  A new copy has the source's permission bits under
  ## the umask, as cp gives them: an executable stays one, a private file
  ## stays private; an existing target keeps its own mode.
  stage = tempname ();
  assert (mkdir (stage));
  cleanup = onCleanup (@() remove_dir (stage));
  plain = fullfile (stage, "plain");
  hostile = fullfile (stage, "n $(touch marker-1) `touch marker-2` \"; touch marker-3; \" [x]*?");
  assert (mkdir (plain) && mkdir (hostile));
  oct = @(text) base2dec (text, 8);
  ## name, bytes, mode of the source, umask, mode of the copy
  cases = {"script", uint8("#!/bin/sh\necho ran\n"), "755", "022", "755";
           "private", uint8(0:255), "600", "022", "600";
           "shared", uint8(255:-1:0), "664", "027", "640";
           "empty", uint8([]), "644", "077", "600"};
  back = pwd ();
  old = umask (0);
  umask (old);
  ## The private function, as a public one of a folder of its own.
  helper = fullfile (stage, "helper");
  assert (mkdir (helper));
  write_bytes (fullfile (helper, "rayeval_copy_file.m"), read_bytes (fullfile (inst_dir, "private", "rayeval_copy_file.m")));
  addpath (helper);
  copy = @(from, to) rayeval_copy_file (from, to, "check_copy_file");
  cd (stage);
  try
    for k = 1:rows (cases)
      [name, bytes, mode, mask, want] = cases{k, :};
      source = fullfile (plain, name);
      write_bytes (source, bytes);
      assert (system (sprintf ("chmod %s '%s'", mode, source)) == 0);
      umask (str2double (mask));
      target = fullfile (hostile, [name " copy [1]"]);
      copy (source, target);
      again = fullfile (hostile, [name " `again`"]);
      copy (target, again);       # from a hostile name too
      umask (old);
      for t = {target, again}
        assert (isequal (read_bytes (t{1}), bytes(:)), "%s: the bytes of %s", name, t{1});
        st = stat (t{1});
        assert (bitand (st.mode, 511) == oct (want), "%s: %s has mode %o, not %s", name, t{1}, ...
                bitand (st.mode, 511), want);
      endfor
    endfor
    ## An existing target: new bytes, its own mode.
    target = fullfile (hostile, "private copy [1]");
    copy (fullfile (plain, "script"), target);
    st = stat (target);
    assert (isequal (read_bytes (target), cases{1, 2}(:)) && bitand (st.mode, 511) == oct ("600"));
    ## A source that is not there: the error names it and the cause.
    missing = fullfile (hostile, "missing $(touch marker-4)");
    try
      copy (missing, fullfile (hostile, "never"));
      error ("check_copy_file: copied a file that is not there");
    catch err
      assert (strcmp (err.message, ["check_copy_file: cannot copy " missing ": No such file or directory"]), err.message);
    end_try_catch
  catch err
    umask (old);
    cd (back);
    rmpath (helper);
    rethrow (err);
  end_try_catch
  cd (back);
  rmpath (helper);
  markers = readdir (stage);
  markers = markers(strncmp (markers, "marker-", 7));
  assert (isempty (markers), "a command in a file name ran: %s", strjoin (markers, ", "));
  assert (! exist (fullfile (hostile, "never"), "file"));
  printf ("rayeval_copy_file: %d files copied between hostile names, bytes and modes kept\n", 2 * rows (cases) + 1);
endfunction

function bytes = read_bytes (file)
  fid = fopen (file, "r");
  assert (fid >= 0, "cannot read %s", file);
  bytes = fread (fid, Inf, "*uint8");
  fclose (fid);
endfunction

function write_bytes (file, bytes)
  fid = fopen (file, "w");
  assert (fid >= 0, "cannot write %s", file);
  fwrite (fid, bytes);
  fclose (fid);
endfunction
