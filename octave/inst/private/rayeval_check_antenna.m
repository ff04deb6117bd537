function rayeval_check_antenna(fn, what, A)
  % Refuses, in the name of FN and of its option WHAT, an A that is not an
  % antenna as RAYEVAL_ANTENNA makes it: a struct with exactly its fields,
  % each what RAYEVAL_ANTENNA makes of A's pattern, polarization,
  % orientation and positions.  A saved antenna loads as it was and
  % passes; one whose fields were changed by hand (a rotation that is no
  % longer that of its orientation, a count that does not fit) is refused
  % with the reason, rather than used half-changed.
  fields = {'pattern', 'polarization', 'orientation', 'positions', 'slant', 'polvector', 'rotation', ...
            'elements', 'polarizations', 'ports'};
  if ~isstruct(A) || ~isscalar(A)
    error([fn ':' what], '%s: option ''%s'' must be an antenna struct of rayeval_antenna; got %s.', ...
          fn, what, rayeval_row_text(A));
  end
  missing = setdiff(fields, fieldnames(A));
  extra = setdiff(fieldnames(A), fields);
  if ~isempty(missing)
    error([fn ':' what], '%s: option ''%s'' must be an antenna struct of rayeval_antenna; it lacks the field ''%s''.', ...
          fn, what, missing{1});
  end
  if ~isempty(extra)
    error([fn ':' what], ...
          '%s: option ''%s'' must be an antenna struct of rayeval_antenna; it has a field ''%s'' that rayeval_antenna does not make.', ...
          fn, what, extra{1});
  end
  try
    made = rayeval_antenna(A.pattern, A.polarization, 'orientation', A.orientation, 'positions', A.positions);
  catch err
    error([fn ':' what], '%s: option ''%s'' is no antenna of rayeval_antenna: %s', fn, what, ...
          regexprep(err.message, '^rayeval_antenna: ', ''));
  end
  for k = 1:numel(fields)
    if ~same(A.(fields{k}), made.(fields{k}))
      error([fn ':' what], ...
            ['%s: option ''%s'' is no antenna of rayeval_antenna: its field ''%s'' is not what rayeval_antenna ' ...
             'makes of its pattern, polarization, orientation and positions (changed after it was made?).'], ...
            fn, what, fields{k});
    end
  end
end

function yes = same(x, y)
  % isequal, with NaN equal to NaN (the slant of a pattern function).
  yes = isequal(x, y);
  if ~yes && isnumeric(x) && isnumeric(y) && isequal(size(x), size(y)) && strcmp(class(x), class(y))
    yes = all(x(:) == y(:) | (isnan(x(:)) & isnan(y(:))));
  end
end

%!test
%! ## Antennas as rayeval_antenna makes them pass, saved and loaded too;
%! ## anything else is refused in the caller's name, with the reason
%! A = rayeval_antenna ("tr38901", "cross", "orientation", [0.1 0.2 0.3], "positions", [0 0; 0 0.05; 0 0]);
%! rayeval_check_antenna ("rayeval_trace", "txantenna", A);
%! rayeval_check_antenna ("rayeval_trace", "rxantenna", rayeval_antenna (@(t, p) [sin(t); 0 * p]));
%! rayeval_check_antenna ("rayeval_trace", "rxantenna", rayeval_antenna ("isotropic", 0.3));
%! file = [tempname() ".mat"];
%! cleanup = onCleanup (@() unlink (file));
%! save ("-mat", file, "A");
%! back = load (file);
%! rayeval_check_antenna ("rayeval_trace", "txantenna", back.A);
%! turned = A;
%! turned.orientation = [0 0 0];
%! more = A;
%! more.ports = 5;
%! bad = A;
%! bad.polarization = "X";
%! cases = {
%!   "V",                      "^rayeval_trace: option 'txantenna' must be an antenna struct of rayeval_antenna; got 'V'\\.$"
%!   [A, A],                   "got struct 1 x 2\\.$"
%!   rmfield(A, "rotation"),   "^rayeval_trace: option 'txantenna' must be an antenna struct of rayeval_antenna; it lacks the field 'rotation'\\.$"
%!   setfield(A, "gain", 3),   "it has a field 'gain' that rayeval_antenna does not make\\.$"
%!   turned,                   "^rayeval_trace: option 'txantenna' is no antenna of rayeval_antenna: its field 'rotation' is not what rayeval_antenna makes of its pattern, polarization, orientation and positions \\(changed after it was made\\?\\)\\.$"
%!   more,                     "its field 'ports' is not what"
%!   bad,                      "^rayeval_trace: option 'txantenna' is no antenna of rayeval_antenna: argument 2 \\(polarization\\) must be 'V', 'H', 'cross', 'VH' or a real row of slant angles \\(radians\\); got 'X'\\.$"
%! };
%! for k = 1:rows (cases)
%!   err = [];
%!   try
%!     rayeval_check_antenna ("rayeval_trace", "txantenna", cases{k, 1});
%!   catch err
%!   end_try_catch
%!   assert (! isempty (err), "case %d was accepted", k);
%!   assert (err.identifier, "rayeval_trace:txantenna");
%!   assert (! isempty (regexp (err.message, cases{k, 2}, "once")), "case %d: %s", k, err.message);
%! endfor
