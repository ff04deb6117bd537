function rayeval_close_figure(fig)
% RAYEVAL_CLOSE_FIGURE  Close a demonstration's figure if it is still open.
%
%   rayeval_close_figure(fig)
%
%   For an onCleanup guard: a figure left open by a failure is closed, and
%   one that was closed already (its number perhaps reused) is left alone.
if ishghandle(fig)
    close(fig);
end
end
