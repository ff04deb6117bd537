function files = build_modules(srcdir, outdir)
% BUILD_MODULES  Compile RAYEVAL, INTERSECTS, RAYEVAL_CHECK and SPECULAR_SEARCH from source with MEX.
%
%   build_modules
%   build_modules(srcdir)
%   build_modules(srcdir, outdir)
%   files = build_modules(...)
%
%   Compiles the modules with the host's own mex command: in MATLAB the C++
%   compiler chosen with "mex -setup C++", in Octave mkoctfile --mex.  This
%   is how a host that loads none of the shipped binaries, a 64-bit MATLAB
%   among them, gets the modules.  The compiler must be gcc or clang (on
%   Windows the MinGW-w64 one).  RAYEVAL_CHECK is rayeval's gateway without
%   the evaluation, for RAYEVAL_PARALLEL and the Slurm functions.
%
%   srcdir  the folder of the module sources, laid out as
%             srcdir/general.h, srcdir/intersects_mex.cpp,
%             srcdir/rayeval/rayeval_mex.cpp, srcdir/rayeval/evaluation.cpp,
%             srcdir/rayeval/obstacle_index.cpp,
%             srcdir/rayeval/rayeval_check_mex.cpp,
%             srcdir/specular/specular_search_mex.cpp,
%             srcdir/specular/specular.cpp
%           Default: the first of src, ../src and ../../src, seen from this
%           file, that holds them (the folder "source" of the distribution,
%           the source tree, an unpacked Octave package).
%   outdir  the folder the modules are written to; created when missing.
%           Default: the folder of this file, beside the help files
%           rayeval.m, intersects.m, rayeval_check.m and specular_search.m.
%           Another folder
%           gets copies of the help files, so that the modules have their
%           help there too.
%   files   1 x 4 cell array: the full names of rayeval.<ext>,
%           intersects.<ext>, rayeval_check.<ext> and specular_search.<ext>,
%           <ext> being mexext in MATLAB and mex in Octave.
%
%   A call of rayeval runs the first rayeval it finds: in the current
%   folder, then along the path; within one folder the compiled module
%   comes before the .m file of the same name.  So a help file found ahead
%   of OUTDIR with no module of this host beside it would be run instead of
%   the new module, and fail as a script called like a function.
%   build_modules refuses such an OUTDIR before it compiles anything: when
%   the current folder, or a folder ahead of OUTDIR on the path, holds
%   rayeval.m, intersects.m, rayeval_check.m or specular_search.m without
%   the compiled file of
%   the same name.
%
%   Complex arrays: the sources read and write them through the separate-
%   complex interface (mxGetPr and mxGetPi: real and imaginary parts in two
%   arrays).  In MATLAB build_modules calls mex with -R2017b, the option
%   that selects it.  In Octave it passes no such option: mkoctfile --mex
%   gives that interface without one.
%
%   Doubles must stay IEEE binary64 for the results to match the shipped
%   binaries bit for bit: the script turns off floating-point contraction
%   (fused multiply-add) and never asks for fast math.
%
%   Example
%     build_modules
%     scene = rayeval_scene([1 0 0; 1 1 0; 0 1 0]', [0.5; 0.5; 2]);
%     [len, c] = rayeval(uint8([0 1 2 0]), scene, [0; 0; 0], [0; 2; 0], uint8(0), int32(1))
%
%   The modules land in the folder of this file, beside rayeval.m and
%   intersects.m; build_modules was found there, so they are found there
%   too.  The call gives len = 2 + sqrt(2) and c = 0.25.
%
%   See also RAYEVAL, INTERSECTS, MEX.

here = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(srcdir)
    srcdir = '';
    candidates = {fullfile(here, 'src'), fullfile(here, '..', 'src'), fullfile(here, '..', '..', 'src')};
    for i = 1:numel(candidates)
        if exist(fullfile(candidates{i}, 'rayeval', 'rayeval_mex.cpp'), 'file')
            srcdir = candidates{i};
            break;
        end
    end
    if isempty(srcdir)
        error('build_modules:sources', ...
              'build_modules: no module sources next to %s; pass their folder as SRCDIR.', here);
    end
end
if nargin < 2 || isempty(outdir)
    outdir = here;
end

rayevalSources = {fullfile(srcdir, 'rayeval', 'rayeval_mex.cpp'), ...
                  fullfile(srcdir, 'rayeval', 'evaluation.cpp'), ...
                  fullfile(srcdir, 'rayeval', 'obstacle_index.cpp')};
intersectsSources = {fullfile(srcdir, 'intersects_mex.cpp')};
checkSources = [{fullfile(srcdir, 'rayeval', 'rayeval_check_mex.cpp')}, rayevalSources(2:end)];
specularSources = {fullfile(srcdir, 'specular', 'specular_search_mex.cpp'), ...
                   fullfile(srcdir, 'specular', 'specular.cpp'), rayevalSources{3}};
needed = [rayevalSources, intersectsSources, checkSources, specularSources, ...
          {fullfile(srcdir, 'general.h')}];
for i = 1:numel(needed)
    if ~exist(needed{i}, 'file')
        error('build_modules:sources', 'build_modules: %s is missing.', needed{i});
    end
end

inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if inOctave
    ext = 'mex';
else
    ext = mexext;
end
names = {'rayeval', 'intersects', 'rayeval_check', 'specular_search'};
outFull = absoluteFolder(outdir);
refuseShadowedOutput(outFull, names, ext);
if ~exist(outdir, 'dir')
    mkdir(outdir);
end

includes = {['-I' srcdir], ['-I' fullfile(srcdir, 'rayeval')], ['-I' fullfile(srcdir, 'specular')]};
flags = '-O2 -ffp-contract=off -fno-math-errno';

if inOctave
    % Octave's mex interface is declared in mex.h alone; the sources also
    % include matrix.h, so a small stand-in goes on the include path.
    shim = tempname();
    mkdir(shim);
    fid = fopen(fullfile(shim, 'matrix.h'), 'w');
    fprintf(fid, '#include "mex.h"\n');
    % Octave's error call names the function itself; the module's texts then
    % leave their own name out.
    fprintf(fid, '#define RAYEVAL_HOST_NAMES_ERRORS 1\n');
    fclose(fid);
    includes = [{['-I' shim]}, includes];
    % mkoctfile takes its compiler flags from the environment.
    oldFlags = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [flags ' -fno-rtti -funwind-tables']);
    restore = onCleanup(@() cleanupOctave(oldFlags, shim));
    compile(inOctave, [includes, rayevalSources, {'-o', fullfile(outdir, ['rayeval.' ext])}]);
    compile(inOctave, [includes, intersectsSources, {'-o', fullfile(outdir, ['intersects.' ext])}]);
    compile(inOctave, [includes, checkSources, {'-o', fullfile(outdir, ['rayeval_check.' ext])}]);
    compile(inOctave, [includes, specularSources, {'-o', fullfile(outdir, ['specular_search.' ext])}]);
else
    % -R2017b: the separate-complex interface (mxGetPi) the sources use.
    options = {'-R2017b', '-outdir', outdir, flagArgument(flags)};
    compile(inOctave, [options, includes, {'-output', 'rayeval'}, rayevalSources]);
    compile(inOctave, [options, includes, {'-output', 'intersects'}, intersectsSources]);
    compile(inOctave, [options, includes, {'-output', 'rayeval_check'}, checkSources]);
    compile(inOctave, [options, includes, {'-output', 'specular_search'}, specularSources]);
end

files = {fullfile(outdir, ['rayeval.' ext]), fullfile(outdir, ['intersects.' ext]), ...
         fullfile(outdir, ['rayeval_check.' ext]), fullfile(outdir, ['specular_search.' ext])};
for i = 1:numel(files)
    if ~exist(files{i}, 'file')
        error('build_modules:failed', 'build_modules: %s was not built.', files{i});
    end
end
% The help of a compiled module is the .m file of its name beside it.
if ~strcmp(outFull, absoluteFolder(here))
    for i = 1:numel(names)
        helpFile = fullfile(here, [names{i} '.m']);
        if exist(helpFile, 'file')
            [ok, message] = copyfile(helpFile, outdir);
            if ~ok
                error('build_modules:help', 'build_modules: cannot copy %s to %s: %s', ...
                      helpFile, outdir, message);
            end
        end
    end
end
% The host notices the new files in folders it has already read.
rehash;
if nargout == 0
    fprintf('Built %s\n      %s\n      %s\n', files{:});
    clear files;
end
end

function compile(inOctave, args)
if inOctave
    [output, status] = mkoctfile('--mex', args{:});
    if status ~= 0
        error('build_modules:failed', 'build_modules: mex %s failed:\n%s', ...
              strjoin(args, ' '), output);
    end
else
    mex(args{:});
end
end

function arg = flagArgument(flags)
% MATLAB's mex passes compiler flags as VARIABLE=value; the Microsoft
% compiler spells them differently from gcc and clang.
arg = ['CXXFLAGS=$CXXFLAGS ' flags];
try
    cc = mex.getCompilerConfigurations('C++', 'Selected');
    if ~isempty(cc) && ~isempty(strfind(cc(1).Manufacturer, 'Microsoft'))
        arg = 'COMPFLAGS=$COMPFLAGS /O2 /fp:precise';
    end
catch
end
end

function cleanupOctave(oldFlags, shim)
setenv('CXXFLAGS', oldFlags);
delete(fullfile(shim, 'matrix.h'));
rmdir(shim);
end

function refuseShadowedOutput(outFull, names, ext)
% A help file without its module, in the current folder or ahead of OUTDIR
% on the path, would be run in place of the module built in OUTDIR.
current = trimSeparator(pwd);
if ~strcmp(current, outFull)
    [helpName, moduleName] = helpWithoutModule(current, names, ext);
    if ~isempty(helpName)
        error('build_modules:shadowed', '%s', sprintf( ...
            ['build_modules: the current folder %s holds the help file %s but not %s, ' ...
             'so a call there runs the help file instead of the module built in %s. ' ...
             'Build into this folder, beside the help files (build_modules(srcdir, pwd)), ' ...
             'or change to another folder first.'], current, helpName, moduleName, outFull));
    end
end
entries = regexp(path, pathsep, 'split');
for i = 1:numel(entries)
    entries{i} = trimSeparator(entries{i});
end
at = find(strcmp(entries, outFull), 1);
if isempty(at)
    return;     % addpath(OUTDIR) puts it ahead of every other folder
end
for i = 1:at - 1
    if isempty(entries{i}) || strcmp(entries{i}, '.') || strcmp(entries{i}, current)
        continue;   % the current folder is searched first anyway
    end
    [helpName, moduleName] = helpWithoutModule(entries{i}, names, ext);
    if ~isempty(helpName)
        error('build_modules:shadowed', '%s', sprintf( ...
            ['build_modules: %s, ahead of %s on the path, holds the help file %s but not %s, ' ...
             'so a call runs the help file instead of the module built there. ' ...
             'Build into that folder, or take it off the path (rmpath) first.'], ...
            entries{i}, outFull, helpName, moduleName));
    end
end
end

function [helpName, moduleName] = helpWithoutModule(folder, names, ext)
% The first NAME.m in FOLDER without NAME.EXT beside it; '' when none.
helpName = '';
moduleName = '';
for k = 1:numel(names)
    if exist(fullfile(folder, [names{k} '.m']), 'file') && ~exist(fullfile(folder, [names{k} '.' ext]), 'file')
        helpName = [names{k} '.m'];
        moduleName = [names{k} '.' ext];
        return;
    end
end
end

function full = absoluteFolder(d)
% D as an absolute name without a trailing separator: as pwd names it
% when the folder exists, else made absolute against the current folder.
if exist(d, 'dir')
    old = cd(d);
    full = pwd;
    cd(old);
elseif ~isempty(regexp(d, '^([/\\]|[A-Za-z]:)', 'once'))
    full = d;
else
    full = fullfile(pwd, d);
end
full = trimSeparator(full);
end

function d = trimSeparator(d)
% Without trailing separators, except in a root folder ('/', 'C:\').
while numel(d) > 1 && any(d(end) == '/\') && ~(numel(d) == 3 && d(2) == ':')
    d = d(1:end-1);
end
end
