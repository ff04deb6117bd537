function result = rayeval_example()
% RAYEVAL_EXAMPLE  A short, printed demonstration of RAYEVAL and INTERSECTS.
%
%   rayeval_example
%   result = rayeval_example()
%
%   Evaluates four candidate paths through a scene of three points between a
%   start point and an end point, once in the open and once with a box in the
%   way, and prints every path with its length, the magnitude of its
%   coefficient in dB and its phase.  The path table is built by
%   RAYEVAL_PATHS, RAYEVAL_ROWMAP names the table row of every result, and
%   with the box the line of sight (start straight to end, from
%   RAYEVAL_LOS) goes on top of the table's results:
%     [Ll, Cl] = rayeval_los(start, finish, box);
%     [L, C] = rayeval(paths, scene, start, finish, uint8(0), int32(1), box);
%     L = [Ll; L];
%     C = [Cl; C];
%   Then it asks INTERSECTS whether one segment meets the box, and shows the
%   error message of a call whose path table has the wrong class.
%
%   RESULT holds the numbers printed: the tables, the lengths and
%   coefficients of both evaluations and of the line of sight, the
%   INTERSECTS answer and the error message.
%
%   See also RAYEVAL, INTERSECTS, RAYEVAL_SCENE, RAYEVAL_BOXES,
%   RAYEVAL_PATHS, RAYEVAL_LOS, RAYEVAL_ROWMAP, RAYEVAL_STREET_DEMO.

% Three scene points in one scene column, with complex coefficients.
points = [1 0 0; 1 1 0; 0 1 0]';
scene = rayeval_scene(points, [0.5; 0.5i; 2 * exp(-0.25i * pi)]);
start = [0; 0; 0];
finish = [0; 2; 0];
% The scene points of each path in order (1-based), and its class: class 7
% is evaluated only when class 7 is asked for.  The table has the class in
% column 1, then the points, and 0 ends a path:
% [0 1 0 0; 0 1 2 0; 0 1 2 3; 7 3 0 0].
paths = rayeval_paths({1, [1 2], [1 2 3], 3}, [0 0 0 7], 'points', scene.O);
% One box: x 0.4..0.6, y 1.4..1.6, z -0.1..0.1.
box = rayeval_boxes([0.4 0.6  1.4 1.6  -0.1 0.1]);

fprintf('Scene points (x, y, z) and coefficients:\n');
for p = 1:3
    c = scene.coefficients(p);
    fprintf('  %d: (%g, %g, %g)  %s\n', p, points(:, p), describe(c));
end
fprintf('Start (%g, %g, %g), end (%g, %g, %g)\n\n', start, finish);

[lenOpen, coefOpen] = rayeval(paths, scene, start, finish, uint8(7), int32(1));
show('In the open, class 7 requested', names(paths, uint8(7)), lenOpen, coefOpen);
% The line of sight cannot be a row of the table (a row needs a first
% point); it goes on top of the table's results.
[lenLos, coefLos] = rayeval_los(start, finish, box);
[lenBox, coefBox] = rayeval(paths, scene, start, finish, uint8(0), int32(1), box);
show(sprintf('With the box x %g..%g, y %g..%g, z %g..%g, class 0 requested', ...
             box.x(1:2), box.y(1:2), box.z(1:2)), ...
     [{'line of sight'}; names(paths, uint8(0))], [lenLos; lenBox], [coefLos; coefBox]);

hit = intersects(points(:, 2), finish, box.x, box.y, box.z);
fprintf('intersects(point 2, end, box) = %d: the segment from (1, 1, 0) to (0, 2, 0)\n', hit);
fprintf('passes through the box, which is why path 2 is stopped there.\n\n');

try
    rayeval(double(paths), scene, start, finish, uint8(0), int32(1));
    message = '';
catch err
    message = err.message;
end
fprintf('A call with a path table of class double fails with:\n  %s\n', message);

if nargout > 0
    result = struct('paths', paths, 'scene', scene, 'start', start, 'finish', finish, ...
                    'box', box, 'lengthsOpen', lenOpen, 'coefficientsOpen', coefOpen, ...
                    'lengthsBox', lenBox, 'coefficientsBox', coefBox, ...
                    'lengthsLos', lenLos, 'coefficientsLos', coefLos, 'hit', hit, ...
                    'message', message);
end
end

function list = names(paths, class)
% "class 0: 1 2" for the table row behind each result row (one selection
% entry, so one result column).
row = rayeval_rowmap(paths, class, int32(1));
list = cell(numel(row), 1);
for i = 1:numel(row)
    r = paths(row(i), :);
    pts = r(2:end);
    pts = pts(1:find([pts 0] == 0, 1) - 1);
    list{i} = sprintf('class %d: %s', r(1), sprintf('%d ', pts));
end
end

function show(heading, names, lengths, coefficients)
fprintf('%s:\n', heading);
fprintf('  %-22s %10s %14s %11s\n', 'path', 'length', '|coef| (dB)', 'phase (deg)');
for i = 1:numel(lengths)
    c = coefficients(i);
    if c == 0
        fprintf('  %-22s %10.4f %14s %11s\n', names{i}, lengths(i), 'stopped', '-');
    else
        fprintf('  %-22s %10.4f %14.2f %11.1f\n', names{i}, lengths(i), 20 * log10(abs(c)), ...
                angle(c) * 180 / pi);
    end
end
fprintf('\n');
end

function text = describe(c)
text = sprintf('%.2f dB, %.1f deg', 20 * log10(abs(c)), angle(c) * 180 / pi);
end
