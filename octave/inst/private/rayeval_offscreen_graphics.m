function restore = rayeval_offscreen_graphics()
% RAYEVAL_OFFSCREEN_GRAPHICS  Draw into files without a display, for the demonstrations.
%
%   restore = rayeval_offscreen_graphics()
%
%   Octave without a display draws through gnuplot; MATLAB needs nothing.
%   RESTORE puts the caller's graphics toolkit, warning state and default
%   figure visibility back when it is cleared (at the end of the caller,
%   also after a failure).
restore = [];
if exist('OCTAVE_VERSION', 'builtin') ~= 0
    toolkit = graphics_toolkit();
    warn = warning('query', 'Octave:gnuplot-graphics');
    visible = get(0, 'defaultfigurevisible');
    restore = onCleanup(@() restoreGraphics(toolkit, warn, visible));
    if any(strcmp(available_graphics_toolkits(), 'gnuplot'))
        warning('off', 'Octave:gnuplot-graphics');
        graphics_toolkit('gnuplot');
    end
    set(0, 'defaultfigurevisible', 'off');
end
end

function restoreGraphics(toolkit, warn, visible)
graphics_toolkit(toolkit);
warning(warn.state, 'Octave:gnuplot-graphics');
set(0, 'defaultfigurevisible', visible);
end
