% cases = bench_read_cases(file)
%
% Reads a cases file (the format of tests/agreement/case_file.h) into a
% cell array: one cell array of call arguments per case.
function cases = bench_read_cases(file)
  % The array reader is the agreement run's.
  addpath(fullfile(fileparts(mfilename('fullpath')), '..', '..', 'tests', 'agreement'));
  in = fopen(file, 'r', 'ieee-le');
  if in < 0
    error('bench_read_cases: cannot read %s', file);
  end
  magic = fread(in, [1 4], 'char=>char');
  if ~strcmp(magic, 'RVAC')
    fclose(in);
    error('bench_read_cases: %s is not a cases file', file);
  end
  count = fread(in, 1, 'int32');
  cases = cell(1, count);
  for c = 1:count
    fread(in, 2, 'int32');                     % module, nlhs
    nrhs = fread(in, 1, 'int32');
    args = cell(1, nrhs);
    for k = 1:nrhs
      args{k} = case_read_array(in);
    end
    cases{c} = args;
  end
  fclose(in);
end
