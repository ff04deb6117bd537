% RAYEVAL_CHECK  Check a rayeval argument list without evaluating it.
%
%   ok = rayeval_check(paths, scene, starts, ends, class, selection)
%   ok = rayeval_check(paths, scene, starts, ends, class, selection, obstacles)
%
%   Makes every test that RAYEVAL makes of the same argument list, in the
%   same order and with the same texts, and evaluates nothing: it is the
%   gateway of RAYEVAL compiled without its evaluation.  A bad list gives
%   RAYEVAL's own error (under the name rayeval_check); a good one gives
%   OK = true at the cost of reading the arguments once (the path table's
%   admitted rows included), whatever the evaluation would cost.
%
%   RAYEVAL_PARALLEL and RAYEVAL_SLURM_SUBMIT call it before they write or
%   submit anything, and report its error as RAYEVAL's.
%
%   Example
%     p = [1 0 0; 1 1 0; 0 1 0]';
%     scene = rayeval_scene(p, [0.5; 0.5; 2]);
%     ok = rayeval_check(uint8([0 1 2 0]), scene, [0; 0; 0], [0; 2; 0], uint8(0), int32(1))
%
%   See also RAYEVAL, RAYEVAL_PARALLEL.

% This file holds the help text and the tests of the compiled module of the
% same name; the module itself is rayeval_check.mex (Octave),
% rayeval_check.mexglx, rayeval_check.dll, or the file build_modules makes,
% each built from rayeval's gateway source.

%!shared scene, s0, e0
%! scene.O = 3;
%! scene.positions = reshape ([1 0 0; 1 1 0; 0 1 0]', 3, 1, 3);
%! scene.coefficients = [0.5; 0.5; 2];
%! s0 = [0; 0; 0];
%! e0 = [0; 2; 0];

%!assert (rayeval_check (uint8 ([0 1 2 0]), scene, s0, e0, uint8 (0), int32 (1)), true)

% The same texts as rayeval, for every kind of test it makes
%!test
%! bad = {{uint8([0 1 2 0]), scene, s0, e0, uint8(0)}, ...
%!        {[0 1 2 0], scene, s0, e0, uint8(0), int32(1)}, ...
%!        {uint8([0 5 2 0]), scene, s0, e0, uint8(0), int32(1)}, ...
%!        {uint8([0 1 2 0]), scene, [s0 s0], [e0 e0]', uint8(0), int32([1 1])}, ...
%!        {uint8([0 1 2 0]), scene, s0, e0, uint8(0), int32([1; 1])}, ...
%!        {uint8([0 1 2 0]), scene, s0, e0, uint8(0), int32(1), struct('O', 1)}, ...
%!        {uint8([0; 1]), scene, s0, e0, uint8(0), int32(1)}};
%! for k = 1:numel (bad)
%!   want = ''; got = '';
%!   try, rayeval (bad{k}{:}); catch e, want = e.message; end
%!   try, rayeval_check (bad{k}{:}); catch e, got = e.message; end
%!   assert (! isempty (want));
%!   assert (regexprep (got, '^rayeval_check: ', 'rayeval: '), want);
%! end
