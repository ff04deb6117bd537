function check_slurm_nodes (phase, mexdir, inst_dir, shared, module)
  ## The Slurm road on a cluster of three nodes (started by
  ## tests/slurm/check_slurm_nodes.sh), each with its own address, hostname,
  ## /tmp and home.  The nodes see the shared folder SHARED and the module
  ## folder MODULE in it, and nothing of this host's source tree or /tmp.
  ## Every task runs Octave through a gate: it waits until this test opens
  ## the gate, so that all parts are running at once, on known nodes, before
  ## any of them ends.
  ##   "spread"        6 parts over 3 nodes of 2 CPUs each: the status files
  ##                   name the node Slurm ran each part on, at least two
  ##                   nodes; the result is the one call's, bit for bit.
  ##   "lose-submit"   6 parts held at the gate; the parts on node3 are
  ##                   written down for the next phase.  The shell then
  ##                   stops node3's slurmd and its tasks.
  ##   "lose-collect"  the gate opens: collect fails naming exactly node3's
  ##                   parts, nothing returned; resubmit runs them on the
  ##                   other nodes, and the result is the one call's.
  addpath (mexdir); addpath (inst_dir, "-end");
  switch (phase)
    case "spread"
      args = request (1);
      [L1, C1] = rayeval (args{:});
      [job, where, gate] = submit_gated (shared, module, "spread", args);
      printf ("parts of job %s running on %s\n", job.id, strjoin (where, ", "));
      assert (numel (unique (where)) >= 2, "all parts ran on %s", where{1});
      open_gate (gate);
      [L, C] = rayeval_slurm_collect (job, "poll", 1, "timeout", 120);
      assert_same_result (L, C, L1, C1, "6 parts on three nodes");
      check_hosts (load_job (job.dir), 1:job.parts, where);
    case "lose-submit"
      args = request (2);
      [job, where] = submit_gated (shared, module, "lose", args);
      lost = find (strcmp (where, "node3"));
      assert (! isempty (lost), "no part runs on node3: %s", strjoin (where, ", "));
      printf ("parts of job %s running on %s; node3 has parts %s\n", job.id, ...
              strjoin (where, ", "), mat2str (lost));
      dir = job.dir; id = job.id;
      save ("-text", fullfile (shared, "lost-node.txt"), "dir", "id", "where", "lost");
    case "lose-collect"
      s = load (fullfile (shared, "lost-node.txt"));
      args = request (2);
      [L1, C1] = rayeval (args{:});
      open_gate (fullfile (shared, "gate-lose"));
      t = tic ();
      e = error_of (@() rayeval_slurm_collect (s.dir, "poll", 1, "grace", 3, "timeout", 120, ...
                                               "progress", false));
      printf ("collect failed after %.0f s:\n%s\n", toc (t), e);
      expect (e, sprintf ("job %s: %d of 6 parts failed; nothing is returned", s.id, numel (s.lost)));
      for p = 1:6
        named = ! isempty (strfind (e, sprintf ("part %d (Slurm task %s_%d): ", p, s.id, p)));
        if (any (p == s.lost))
          ## Named with the controller's word for a task of a node that went,
          ## and the node.
          expect (e, sprintf ("part %d (Slurm task %s_%d): ended NODE_FAIL on node3 (exit code", p, s.id, p));
        else
          assert (! named, "part %d ran on %s and is named as failed", p, s.where{p});
        endif
      endfor
      ## The controller has set node3 down.
      [st, out] = system ("timeout 30 sinfo -h -n node3 -o %t");
      assert (st == 0 && strncmp (strtrim (out), "down", 4), "node3 is %s, not down", strtrim (out));
      ## The parts of the nodes that stayed are done and kept.
      kept = setdiff (1:6, s.lost);
      check_hosts (load_job (s.dir), kept, s.where);

      job = rayeval_slurm_resubmit (s.dir);
      assert (! strcmp (job.id, s.id), "resubmit kept job id %s", s.id);
      owner = load_job (s.dir).owner;
      assert (all (strcmp (owner(s.lost), job.id)) && all (strcmp (owner(kept), s.id)), ...
              "resubmit ran parts %s, not the lost ones %s", ...
              mat2str (find (strcmp (owner, job.id))), mat2str (s.lost));
      [L, C] = rayeval_slurm_collect (job, "poll", 1, "timeout", 120);
      assert_same_result (L, C, L1, C1, "resubmitted after node3 was lost");
      hosts = status_hosts (load_job (s.dir));
      assert (! any (strcmp (hosts, "node3")), "a part ran on the lost node: %s", strjoin (hosts, ", "));
      printf ("resubmitted parts %s ran on %s\n", mat2str (s.lost), strjoin (hosts(s.lost), ", "));
  endswitch
  printf ("check_slurm_nodes %s: passed\n", phase);
endfunction

function [job, where, gate] = submit_gated (shared, module, name, args)
  ## Submits ARGS in 6 parts whose Octave waits for the gate file; returns
  ## once every part is running, with the node of each.
  gate = fullfile (shared, ["gate-" name]);
  octave = fullfile (shared, ["octave-" name]);
  fid = fopen (octave, "w");
  fprintf (fid, "#!/bin/bash\n# Octave once the test opens the gate (waits 150 s at most).\n");
  fprintf (fid, "for ((i = 0; i < 1500; i++)); do\n  [[ -e %s ]] && exec octave-cli \"$@\"\n  sleep 0.1\ndone\n", quote (gate));
  fprintf (fid, "echo \"the gate %s was not opened within 150 s\"\nexit 3\n", gate);
  fclose (fid);
  chmod_x (octave);
  cluster = struct ("folder", shared, "module", module, "octave", octave, "parts", 6);
  job = rayeval_slurm_submit (cluster, args{:});
  assert (job.parts, 6);
  where = wait_running (job, 120);
endfunction

function where = wait_running (job, seconds)
  ## The node of every task of JOB, once all of them run (at most SECONDS).
  t = tic ();
  while (true)
    [st, out] = system (sprintf ("timeout 30 squeue -h -r -j %s -o '%%K|%%T|%%N'", job.id));
    assert (st == 0, "squeue: %s", out);
    where = repmat ({""}, 1, job.parts);
    for line = strsplit (strtrim (out), "\n")
      w = strsplit (strtrim (line{1}), "|");
      if (numel (w) == 3 && strcmp (w{2}, "RUNNING"))
        where{str2double (w{1})} = w{3};
      endif
    endfor
    if (all (! cellfun (@isempty, where)))
      return;
    endif
    assert (toc (t) < seconds, "not every part of job %s runs after %d s:\n%s", job.id, seconds, out);
    pause (0.5);
  endwhile
endfunction

function check_hosts (job, parts, where)
  ## Each of PARTS says, in its status file and its log, that it ran on the
  ## node Slurm placed it on.
  hosts = status_hosts (job);
  for p = parts
    assert (strcmp (hosts{p}, where{p}), "part %d: status file names %s, Slurm ran it on %s", ...
            p, hosts{p}, where{p});
    log = fileread (fullfile (job.dir, "logs", sprintf ("part-%d.job-%s.log", p, job.owner{p})));
    expect (log, sprintf ("rayeval part %d of job %s on %s at", p, job.owner{p}, where{p}));
  endfor
endfunction

function hosts = status_hosts (job)
  ## The host each part's status file names ("" without one); its exit code
  ## must be 0 and its writer the Slurm job that owns the part.
  hosts = repmat ({""}, 1, job.parts);
  for p = 1:job.parts
    f = fullfile (job.dir, "parts", sprintf ("part-%04d.status", p));
    if (exist (f, "file"))
      w = strsplit (strtrim (fileread (f)), " ");
      assert (numel (w) == 3 && strcmp (w{1}, "0") && strcmp (w{2}, job.owner{p}), ...
              "part %d: status %s", p, fileread (f));
      hosts{p} = w{3};
    endif
  endfor
endfunction

function job = load_job (dir)
  s = load (fullfile (dir, "job.mat"));
  job = s.job;
endfunction

function open_gate (gate)
  fid = fopen (gate, "w");
  assert (fid >= 0, "cannot write %s", gate);
  fclose (fid);
endfunction

function chmod_x (file)
  [st, out] = system (sprintf ("chmod 700 %s", quote (file)));
  assert (st == 0, "chmod: %s", out);
endfunction

function q = quote (s)
  q = ["'" strrep(s, "'", "'\\''") "'"];
endfunction

function args = request (k)
  ## Scenes with enough selection entries for 6 parts: a 3-D uint16 table
  ## with boxes and complex, partly real scene columns; a 2-D uint8 table
  ## with real coefficients.
  rand ("seed", 70 + k); randn ("seed", 70 + k);
  O = 50; V = 12; S = 30;
  lo = rand (3, 5) * 45; hi = lo + 5;
  box = struct ("O", 5, "x", [lo(1, :); hi(1, :); 0*lo(1, :)], "y", [lo(2, :); hi(2, :); 0*lo(1, :)], ...
                "z", [lo(3, :); hi(3, :); 0*lo(1, :)]);
  if (k == 1)
    R = 300;
    t = uint16 ([floor(rand (R, 1, V) * 3), floor(rand (R, 3, V) * (O + 1))]);
    im = randn (O, V); im(:, 2:3:end) = 0;
    coefficients = complex (randn (O, V), im);
  else
    R = 250;
    t = uint8 ([floor(rand (R, 1) * 3), floor(rand (R, 3) * (O + 1))]);
    coefficients = randn (O, V);
  endif
  scene = struct ("O", O, "positions", rand (3, V, O) * 50, "coefficients", coefficients);
  args = {t, scene, rand(3, S) * 50, rand(3, S) * 50, uint8(1), int32(1 + mod ((0:S-1) * 5, V)), box};
endfunction

function msg = error_of (f)
  msg = "";
  try
    f ();
  catch err
    msg = err.message;
  end_try_catch
  assert (! isempty (msg), "no error where one was due");
endfunction

function expect (msg, varargin)
  for k = 1:numel (varargin)
    assert (! isempty (strfind (msg, varargin{k})), "text lacks \"%s\":\n%s", varargin{k}, msg);
  endfor
endfunction
