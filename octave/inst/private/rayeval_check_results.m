function rayeval_check_results(fn, lengths, coefficients)
  % Refuses, in the name of the reduction FN, LENGTHS and COEFFICIENTS that
  % are not as RAYEVAL gives them: double M x S matrices of one size,
  % lengths real and never negative, nothing NaN or infinite.
  if ~isa(lengths, 'double') || ~isreal(lengths) || issparse(lengths) || ndims(lengths) > 2
    error([fn ':lengths'], '%s: argument 1 (lengths) must be a full real double M x S matrix; got %s %s.', ...
          fn, rayeval_class_text(lengths), rayeval_size_text(size(lengths)));
  end
  if ~isa(coefficients, 'double') || issparse(coefficients)
    error([fn ':coefficients'], ...
          '%s: argument 2 (coefficients) must be a full double matrix, real or complex; got %s.', ...
          fn, rayeval_class_text(coefficients));
  end
  if ~isequal(size(coefficients), size(lengths))
    error([fn ':coefficients'], '%s: argument 2 (coefficients) must be M x S = %s like the lengths; got %s.', ...
          fn, rayeval_size_text(size(lengths)), rayeval_size_text(size(coefficients)));
  end
  bad = find(~isfinite(lengths) | lengths < 0, 1);
  if ~isempty(bad)
    [i, s] = ind2sub(size(lengths), bad);
    error([fn ':lengths'], ...
          '%s: argument 1 (lengths) must hold finite lengths >= 0 (metres); lengths(%d, %d) is %s.', ...
          fn, i, s, num2str(lengths(bad)));
  end
  bad = find(~isfinite(coefficients), 1);
  if ~isempty(bad)
    [i, s] = ind2sub(size(coefficients), bad);
    error([fn ':coefficients'], ...
          '%s: argument 2 (coefficients) must hold finite values; coefficients(%d, %d) is %s.', ...
          fn, i, s, num2str(coefficients(bad)));
  end
end
