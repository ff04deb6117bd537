function check_split_merge (mexdir, inst_dir)
  ## Split and merge against one call on random scenes: every split of every
  ## scene, evaluated part by part and merged, is the one call's result bit
  ## for bit.  Counts the kinds of scene seen, so that a generator that
  ## stopped producing one kind fails here instead of passing silently.
  addpath (mexdir); addpath (inst_dir, "-end");
  seen = struct ("threeD", 0, "twoD", 0, "u8", 0, "u16", 0, "obstacles", 0, "S0", 0, ...
                 "noRow", 0, "mixed", 0, "allReal", 0, "allComplex", 0, "blocked", 0);
  scenes = 600;
  for seed = 1:scenes
    args = random_request (seed);
    [L1, C1] = rayeval (args{:});
    S = size (args{6}, 2);
    for n = unique ([1, 2, 3, max(1, S), S + 3])
      parts = rayeval_split (n, args{:});
      PL = cell (1, numel (parts)); PC = PL;
      for p = 1:numel (parts)
        [PL{p}, PC{p}] = rayeval (parts(p).args{:});
      endfor
      [L, C] = rayeval_merge (parts, PL, PC);
      assert_same_result (L, C, L1, C1, sprintf ("scene %d, %d parts", seed, n));
      if (numel (parts) > 1)
        r = cellfun (@isreal, PC);
        seen.mixed += any (r) && ! all (r);
        seen.allReal += all (r);
        seen.allComplex += ! any (r);
        seen.noRow += any (cellfun (@rows, PL) == 0);
      endif
    endfor
    seen.threeD += ndims (args{1}) == 3;
    seen.twoD += ndims (args{1}) == 2;
    seen.u8 += isa (args{1}, "uint8");
    seen.u16 += isa (args{1}, "uint16");
    seen.obstacles += numel (args) == 7 && args{7}.O > 0;
    seen.S0 += S == 0;
    seen.blocked += numel (args) == 7 && any (L1(:) > 0 & C1(:) == 0);
  endfor
  disp (seen);
  names = fieldnames (seen);
  for k = 1:numel (names)
    assert (seen.(names{k}) >= 5, "only %d random scenes of the kind %s", seen.(names{k}), names{k});
  endfor
  printf ("%d random scenes: every split merges to the one call, bit for bit\n", scenes);
endfunction
