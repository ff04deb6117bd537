function result = rayeval_example()
% RAYEVAL_EXAMPLE  A short, printed demonstration of RAYEVAL and INTERSECTS.
%
%   rayeval_example
%   result = rayeval_example()
%
%   Evaluates four candidate paths through a scene of three points between a
%   start point and an end point, once in the open and once with a box in the
%   way, and prints every path with its length, the magnitude of its
%   coefficient in dB and its phase.  Then it asks INTERSECTS whether one
%   segment meets the box, and shows the error message of a call whose path
%   table has the wrong class.
%
%   RESULT holds the numbers printed: the tables, the lengths and
%   coefficients of both evaluations, the INTERSECTS answer and the error
%   message.
%
%   See also RAYEVAL, INTERSECTS, RAYEVAL_SCENE, RAYEVAL_BOXES,
%   RAYEVAL_STREET_DEMO.

% Three scene points in one scene column, with complex coefficients.
points = [1 0 0; 1 1 0; 0 1 0]';
scene = rayeval_scene(points, [0.5; 0.5i; 2 * exp(-0.25i * pi)]);
start = [0; 0; 0];
finish = [0; 2; 0];
% Column 1: the class; then the scene points in order, 0 ends a path.
paths = uint8([0 1 0 0       % start -> 1 -> end
               0 1 2 0       % start -> 1 -> 2 -> end
               0 1 2 3       % start -> 1 -> 2 -> 3 -> end
               7 3 0 0]);    % class 7: evaluated only when class 7 is asked for
% One box: x 0.4..0.6, y 1.4..1.6, z -0.1..0.1.
box = rayeval_boxes([0.4 0.6  1.4 1.6  -0.1 0.1]);

fprintf('Scene points (x, y, z) and coefficients:\n');
for p = 1:3
    c = scene.coefficients(p);
    fprintf('  %d: (%g, %g, %g)  %s\n', p, points(:, p), describe(c));
end
fprintf('Start (%g, %g, %g), end (%g, %g, %g)\n\n', start, finish);

[lenOpen, coefOpen] = rayeval(paths, scene, start, finish, uint8(7), int32(1));
show('In the open, class 7 requested', paths, lenOpen, coefOpen);
[lenBox, coefBox] = rayeval(paths, scene, start, finish, uint8(0), int32(1), box);
show(sprintf('With the box x %g..%g, y %g..%g, z %g..%g, class 0 requested', ...
             box.x(1:2), box.y(1:2), box.z(1:2)), paths(1:3, :), lenBox, coefBox);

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
                    'lengthsBox', lenBox, 'coefficientsBox', coefBox, 'hit', hit, ...
                    'message', message);
end
end

function show(heading, paths, lengths, coefficients)
fprintf('%s:\n', heading);
fprintf('  %-22s %10s %14s %11s\n', 'path', 'length', '|coef| (dB)', 'phase (deg)');
admitted = find(paths(:, 2) ~= 0);
for i = 1:numel(lengths)
    row = paths(admitted(i), :);
    pts = row(2:end);
    pts = pts(1:find([pts 0] == 0, 1) - 1);
    name = sprintf('class %d: %s', row(1), sprintf('%d ', pts));
    c = coefficients(i);
    if c == 0
        fprintf('  %-22s %10.4f %14s %11s\n', name, lengths(i), 'stopped', '-');
    else
        fprintf('  %-22s %10.4f %14.2f %11.1f\n', name, lengths(i), 20 * log10(abs(c)), ...
                angle(c) * 180 / pi);
    end
end
fprintf('\n');
end

function text = describe(c)
text = sprintf('%.2f dB, %.1f deg', 20 * log10(abs(c)), angle(c) * 180 / pi);
end
