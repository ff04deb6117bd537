function check_build_arguments (instdir, srcdir)
  ## What build_modules hands to each host's mex command.  MATLAB is not on
  ## this machine, so its branch runs here in a copy of build_modules whose
  ## host test says "not Octave", with a mex function in front of the path
  ## that records its arguments and writes the output file it was asked
  ## for.  In MATLAB the call asks for the separate-complex interface
  ## (-R2017b) that the sources use; Octave's mkoctfile --mex gets no such
  ## option (it does not know it).  Both get the flags that keep doubles
  ## IEEE binary64.
  global recorded_calls
  stage = tempname ();
  cleanup = onCleanup (@() remove_dir (stage));
  matlab = fullfile (stage, "matlab");
  octave = fullfile (stage, "octave");
  assert (mkdir (matlab) && mkdir (octave));

  text = fileread (fullfile (instdir, "build_modules.m"));
  detect = "inOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;";
  assert (numel (strfind (text, detect)) == 1, "build_modules no longer tells the host by: %s", detect);
  write_file (fullfile (matlab, "build_modules.m"), strrep (text, detect, "inOctave = false;"));
  write_file (fullfile (matlab, "mex.m"), strjoin ({
    "function mex (varargin)"
    "  ## MATLAB's mex, recording: writes OUTDIR/OUTPUT.<mexext>."
    "  global recorded_calls"
    "  if (nargin == 0)"
    "    error ('recorded:setup', 'no compiler configuration here');"
    "  end"
    "  recorded_calls{end+1} = varargin;"
    "  outdir = varargin{find (strcmp (varargin, '-outdir')) + 1};"
    "  name = varargin{find (strcmp (varargin, '-output')) + 1};"
    "  fclose (fopen (fullfile (outdir, [name '.' mexext]), 'w'));"
    "end"}, "\n"));
  write_file (fullfile (octave, "mkoctfile.m"), strjoin ({
    "function [output, status] = mkoctfile (varargin)"
    "  ## Octave's mkoctfile, recording: writes the file after -o."
    "  global recorded_calls"
    "  recorded_calls{end+1} = [varargin, {['CXXFLAGS=' getenv('CXXFLAGS')]}];"
    "  fclose (fopen (varargin{find (strcmp (varargin, '-o')) + 1}, 'w'));"
    "  output = ''; status = 0;"
    "end"}, "\n"));

  rayeval_sources = {fullfile(srcdir, "rayeval", "rayeval_mex.cpp"), ...
                     fullfile(srcdir, "rayeval", "evaluation.cpp"), ...
                     fullfile(srcdir, "rayeval", "obstacle_index.cpp")};
  intersects_sources = {fullfile(srcdir, "intersects_mex.cpp")};
  check_sources = [{fullfile(srcdir, "rayeval", "rayeval_check_mex.cpp")}, rayeval_sources(2:end)];
  specular_sources = {fullfile(srcdir, "specular", "specular_search_mex.cpp"), ...
                      fullfile(srcdir, "specular", "specular.cpp"), rayeval_sources{3}};
  names = {"rayeval", "intersects", "rayeval_check", "specular_search"};
  sources = {rayeval_sources, intersects_sources, check_sources, specular_sources};
  built = @(out) cellfun (@(n) fullfile (out, [n ".mex"]), names, "UniformOutput", false);

  ## MATLAB's branch
  out = fullfile (stage, "out-matlab");
  recorded_calls = {};
  addpath (matlab);
  files = build_modules (srcdir, out);
  rmpath (matlab);
  clear mex build_modules;
  assert (files, built (out));
  assert (numel (recorded_calls), numel (names));
  for k = 1:numel (names)
    args = recorded_calls{k};
    assert (sum (strcmp (args, "-R2017b")) == 1, "mex for %s: -R2017b not passed once: %s", ...
            names{k}, strjoin (args, " "));
    assert (! any (strcmp (args, "-R2018a")), "mex for %s asks for interleaved complex", names{k});
    assert (args{find (strcmp (args, "-outdir")) + 1}, out);
    assert (args{find (strcmp (args, "-output")) + 1}, names{k});
    assert (all (ismember (sources{k}, args)), "mex for %s lacks a source: %s", names{k}, strjoin (args, " "));
    assert (any (strcmp (args, ["-I" srcdir])));
    flags = args(strncmp (args, "CXXFLAGS=", 9));
    assert (numel (flags) == 1, "mex for %s: no single CXXFLAGS argument", names{k});
    assert (! isempty (strfind (flags{1}, "-ffp-contract=off")), flags{1});
    assert (isempty (strfind (flags{1}, "fast-math")), flags{1});
  endfor

  ## Octave's branch: the build_modules that ships, with mkoctfile recorded
  out = fullfile (stage, "out-octave");
  recorded_calls = {};
  before = getenv ("CXXFLAGS");
  addpath (instdir);
  addpath (octave);
  files = build_modules (srcdir, out);
  rmpath (octave);
  rmpath (instdir);
  clear mkoctfile build_modules;
  assert (files, built (out));
  assert (strcmp (getenv ("CXXFLAGS"), before), "CXXFLAGS not restored");
  assert (numel (recorded_calls), numel (names));
  for k = 1:numel (names)
    args = recorded_calls{k};
    assert (strcmp (args{1}, "--mex"), "mkoctfile not called with --mex first");
    assert (! any (strncmp (args, "-R", 2)), "mkoctfile for %s gets a -R option: %s", ...
            names{k}, strjoin (args, " "));
    assert (args{find (strcmp (args, "-o")) + 1}, fullfile (out, [names{k} ".mex"]));
    assert (all (ismember (sources{k}, args)), "mkoctfile for %s lacks a source", names{k});
    flags = args{end};
    assert (! isempty (strfind (flags, "-ffp-contract=off")), flags);
    assert (isempty (strfind (flags, "fast-math")), flags);
  endfor
endfunction

function write_file (name, text)
  fid = fopen (name, "w");
  assert (fid >= 0, "cannot write %s", name);
  fputs (fid, text);
  fclose (fid);
endfunction
