function files = build_modules(srcdir, outdir)
% BUILD_MODULES  Compile RAYEVAL, INTERSECTS and RAYEVAL_CHECK from source with MEX.
%
%   build_modules
%   build_modules(srcdir)
%   build_modules(srcdir, outdir)
%   files = build_modules(...)
%
%   Compiles the modules with the host's own mex command: in MATLAB the C++
%   compiler chosen with "mex -setup C++", in Octave mkoctfile --mex.
%   RAYEVAL_CHECK is rayeval's gateway without the evaluation, for
%   RAYEVAL_PARALLEL and the Slurm functions.
%
%   srcdir  the folder of the module sources, laid out as
%             srcdir/general.h, srcdir/intersects_mex.cpp,
%             srcdir/rayeval/rayeval_mex.cpp, srcdir/rayeval/evaluation.cpp,
%             srcdir/rayeval/obstacle_index.cpp,
%             srcdir/rayeval/rayeval_check_mex.cpp
%           (the src folder of the source tree, or of the unpacked Octave
%           package).  Default: the first of ../src and ../../src, seen from
%           this file, that holds them.
%   outdir  the folder the modules are written to; created when missing.
%           Default: the current folder.
%   files   1 x 3 cell array: the full names of rayeval.<ext>,
%           intersects.<ext> and rayeval_check.<ext>, <ext> being mexext in
%           MATLAB and mex in Octave.
%
%   Doubles must stay IEEE binary64 for the results to match the shipped
%   binaries bit for bit: the script turns off floating-point contraction
%   (fused multiply-add) and never asks for fast math.
%
%   Example
%     build_modules('', tempdir)
%     addpath(tempdir)
%
%   See also RAYEVAL, INTERSECTS, MEX.

here = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(srcdir)
    srcdir = '';
    candidates = {fullfile(here, '..', 'src'), fullfile(here, '..', '..', 'src')};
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
    outdir = pwd;
end

rayevalSources = {fullfile(srcdir, 'rayeval', 'rayeval_mex.cpp'), ...
                  fullfile(srcdir, 'rayeval', 'evaluation.cpp'), ...
                  fullfile(srcdir, 'rayeval', 'obstacle_index.cpp')};
intersectsSources = {fullfile(srcdir, 'intersects_mex.cpp')};
checkSources = [{fullfile(srcdir, 'rayeval', 'rayeval_check_mex.cpp')}, rayevalSources(2:end)];
needed = [rayevalSources, intersectsSources, checkSources, {fullfile(srcdir, 'general.h')}];
for i = 1:numel(needed)
    if ~exist(needed{i}, 'file')
        error('build_modules:sources', 'build_modules: %s is missing.', needed{i});
    end
end
if ~exist(outdir, 'dir')
    mkdir(outdir);
end

includes = {['-I' srcdir], ['-I' fullfile(srcdir, 'rayeval')]};
flags = '-O2 -ffp-contract=off -fno-math-errno';
inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;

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
    ext = 'mex';
    compile(inOctave, [includes, rayevalSources, {'-o', fullfile(outdir, ['rayeval.' ext])}]);
    compile(inOctave, [includes, intersectsSources, {'-o', fullfile(outdir, ['intersects.' ext])}]);
    compile(inOctave, [includes, checkSources, {'-o', fullfile(outdir, ['rayeval_check.' ext])}]);
else
    ext = mexext;
    options = {'-outdir', outdir, flagArgument(flags)};
    compile(inOctave, [options, includes, {'-output', 'rayeval'}, rayevalSources]);
    compile(inOctave, [options, includes, {'-output', 'intersects'}, intersectsSources]);
    compile(inOctave, [options, includes, {'-output', 'rayeval_check'}, checkSources]);
end

files = {fullfile(outdir, ['rayeval.' ext]), fullfile(outdir, ['intersects.' ext]), ...
         fullfile(outdir, ['rayeval_check.' ext])};
for i = 1:numel(files)
    if ~exist(files{i}, 'file')
        error('build_modules:failed', 'build_modules: %s was not built.', files{i});
    end
end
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
