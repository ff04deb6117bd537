% RAYEVAL_MERGE  Join the results of the parts of a split rayeval call.
%
%   [lengths, coefficients] = rayeval_merge(parts, partLengths, partCoefficients)
%
%   PARTS is the struct array of RAYEVAL_SPLIT; PARTLENGTHS{p} and
%   PARTCOEFFICIENTS{p} are the two results of rayeval(parts(p).args{:}).
%   The merge gives exactly what the one call on the whole argument list
%   gives: the same sizes, classes and bits.
%
%   - An R x K path table gives every part the same row count (the
%     admitted rows of the table); the parts' columns are put side by side.
%   - An R x K x P table gives part p the largest admitted count of its
%     own pages, and the one call the largest of all: every part gets zero
%     rows appended up to the largest count, as the one call leaves the
%     rows past a page's own count zero.
%   - Octave hands back a real coefficient array when every imaginary part
%     of a call is zero.  The merged coefficients are real when every
%     part's are, and complex otherwise, as for the one call.
%
%   A part whose results do not fit its place (a column count other than
%   its number of selection entries, row counts that differ between the
%   parts of an R x K table, lengths and coefficients of different sizes
%   or classes other than double) is an error that names the part.
%
%   See also rayeval_split, rayeval_parallel.

function [lengths, coefficients] = rayeval_merge(parts, partLengths, partCoefficients)
  if nargin ~= 3 || ~isstruct(parts) || ~iscell(partLengths) || ~iscell(partCoefficients)
    error('rayeval_merge: call as rayeval_merge(parts, partLengths, partCoefficients) with cell arrays');
  end
  P = numel(parts);
  if numel(partLengths) ~= P || numel(partCoefficients) ~= P
    error('rayeval_merge: %d parts but %d length and %d coefficient results', ...
          P, numel(partLengths), numel(partCoefficients));
  end
  if P == 0
    error('rayeval_merge: no parts');
  end
  rows = zeros(1, P);
  for p = 1:P
    L = partLengths{p};
    C = partCoefficients{p};
    want = parts(p).entries(2) - parts(p).entries(1) + 1;
    if ~isa(L, 'double') || ~isa(C, 'double') || ~isreal(L) || ndims(L) ~= 2 || ~isequal(size(L), size(C))
      error('rayeval_merge: part %d: lengths and coefficients must be double matrices of one size', p);
    end
    % The one part of an unsplit list may hold any column count; a 3-D
    % table with an empty selection gives 0 x 0.
    if P > 1 && size(L, 2) ~= want
      error('rayeval_merge: part %d: %d result columns for %d selection entries', p, size(L, 2), want);
    end
    rows(p) = size(L, 1);
  end
  if P == 1
    lengths = partLengths{1};
    coefficients = partCoefficients{1};
    return;
  end
  M = max(rows);
  if ~parts(1).threeD && any(rows ~= M)
    p = find(rows ~= M, 1);
    error('rayeval_merge: part %d: %d rows, other parts %d; an R x K table gives every part the same rows', ...
          p, rows(p), M);
  end
  S = parts(P).entries(2) - parts(1).entries(1) + 1;
  if all(rows == M)
    % Side by side, one copy.  A real part beside a complex one gets +0
    % imaginary parts, as below.
    lengths = [partLengths{:}];
    coefficients = [partCoefficients{:}];
    return;
  end
  anyComplex = false;
  for p = 1:P
    anyComplex = anyComplex || ~isreal(partCoefficients{p});
  end
  lengths = zeros(M, S);
  if anyComplex
    coefficients = complex(lengths);
  else
    coefficients = lengths;
  end
  first = parts(1).entries(1);
  for p = 1:P
    cols = parts(p).entries(1) - first + 1:parts(p).entries(2) - first + 1;
    lengths(1:rows(p), cols) = partLengths{p};
    % Cells of a real part keep their +0 imaginary parts.  (A product
    % whose imaginary part underflows to -0 in a part that is otherwise
    % real is the one cell where the part cannot tell its sign.)
    coefficients(1:rows(p), cols) = partCoefficients{p};
  end
end

%!shared parts
%! parts = struct ('index', {1, 2}, 'entries', {[1 2], [3 3]}, 'threeD', false, 'args', {{}});

%!test
%! ## Real and complex parts: complex when any part is, real when none is.
%! [L, C] = rayeval_merge (parts, {[1 2; 3 4], [5; 6]}, {[1 0; 0 1], [2i; 0]});
%! assert (L, [1 2 5; 3 4 6]);
%! assert (iscomplex (C));
%! assert (C, [1 0 2i; 0 1 0]);
%! [~, C] = rayeval_merge (parts, {[1 2; 3 4], [5; 6]}, {[1 0; 0 1], [2; 0]});
%! assert (isreal (C));

%!test
%! ## Three-dimensional: zero rows up to the largest count, in both results.
%! q = parts; [q.threeD] = deal (true);
%! [L, C] = rayeval_merge (q, {[1 2], [5; 6; 7]}, {[1i 2], [5; 6; 7]});
%! assert (L, [1 2 5; 0 0 6; 0 0 7]);
%! assert (C, [1i 2 5; 0 0 6; 0 0 7]);
%! [L, C] = rayeval_merge (q, {zeros(0, 2), zeros(0, 1)}, {zeros(0, 2), zeros(0, 1)});
%! assert (size (L), [0 3]); assert (size (C), [0 3]);

%!error <part 2: 1 rows, other parts 2> rayeval_merge (parts, {[1 2; 3 4], 5}, {[1 2; 3 4], 5})
%!error <part 2: 2 result columns for 1> rayeval_merge (parts, {[1 2], [5 6]}, {[1 2], [5 6]})
%!error <part 1: lengths and coefficients> rayeval_merge (parts, {[1 2], 5}, {[1; 2], 5})
%!error <part 1: lengths and coefficients> rayeval_merge (parts, {single([1 2]), 5}, {[1 2], 5})
%!error <2 parts but 1 length> rayeval_merge (parts, {1}, {1, 2})
