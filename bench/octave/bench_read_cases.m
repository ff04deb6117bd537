% cases = bench_read_cases(file)
%
% Reads a cases file (the format of tests/agreement/case_file.h) into a
% cell array: one cell array of call arguments per case.
function cases = bench_read_cases(file)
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
      args{k} = read_array(in);
    end
    cases{c} = args;
  end
  fclose(in);
end

function a = read_array(in)
  cls = fread(in, 1, 'int32');
  if cls == 0
    a = [];
    return;
  end
  if cls == 2
    nfields = fread(in, 1, 'int32');
    a = struct();
    for f = 1:nfields
      len = fread(in, 1, 'int32');
      name = fread(in, [1 len], 'char=>char');
      if fread(in, 1, 'int32')
        a.(name) = read_array(in);
      end
    end
    return;
  end
  isComplex = fread(in, 1, 'int32');
  ndim = fread(in, 1, 'int32');
  dims = fread(in, [1 ndim], 'int32');
  n = prod(dims);
  re = fread(in, n, 'double');
  if isComplex
    re = complex(re, fread(in, n, 'double'));
  end
  if numel(dims) < 2
    dims = [dims ones(1, 2 - numel(dims))];
  end
  names = {'', 'struct', 'logical', 'char', '', 'double', 'single', 'int8', 'uint8', ...
           'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
  a = reshape(cast(re, names{cls}), dims);
end
