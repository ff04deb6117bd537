function obstacles = rayeval_no_obstacles(fn, count)
  % The obstacles of a call to FN, which takes RAYEVAL's arguments (paths,
  % scene, starts, ends, class, selection, obstacles), given COUNT of them
  % without the last: no boxes.  Fewer than six arguments are refused.
  if count < 6
    error([fn ':arguments'], ...
          '%s: expected 6 or 7 arguments (paths, scene, starts, ends, class, selection, obstacles); got %d.', ...
          fn, count);
  end
  obstacles = struct('O', 0, 'x', zeros(3, 0), 'y', zeros(3, 0), 'z', zeros(3, 0));
end
