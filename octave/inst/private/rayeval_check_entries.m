function list = rayeval_check_entries(fn, entries, S)
  % The selection entry of each of the S result columns handed to the
  % reduction FN: a list of S entries, the range [first last] of a part, or
  % [] for 1..S.  Anything else is refused in FN's name.
  if isequal(size(entries), [0 0]) && (isnumeric(entries) || islogical(entries))
    list = 1:S;
    return;
  end
  if ~isnumeric(entries) || ~isreal(entries) || issparse(entries) || ~isvector(entries) ...
     || ~all(isfinite(entries)) || ~all(entries == fix(entries))
    error([fn ':entries'], ...
          '%s: argument 3 (entries) must be whole numbers, one selection entry per result column, [first last] or []; got %s.', ...
          fn, rayeval_value_text(entries));
  end
  e = double(reshape(entries, 1, []));
  if numel(e) == S && all(e >= 1)
    list = e;
  elseif numel(e) == 2 && e(1) >= 1 && e(2) - e(1) + 1 == S
    list = e(1):e(2);
  else
    error([fn ':entries'], ...
          '%s: argument 3 (entries) must name the %d result columns (%d entries >= 1, or [first last] with last - first + 1 = %d); got %s.', ...
          fn, S, S, S, rayeval_value_text(entries));
  end
end
