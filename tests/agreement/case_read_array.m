% a = case_read_array(in)
%
% Reads one array of a cases or results file (the format of case_file.h)
% from the open file in: numeric, logical and char arrays, real or complex,
% and 1 x 1 structs; class 0 gives [].  Shared by the agreement run and the
% benchmark's case reader.
function a = case_read_array(in)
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
      present = fread(in, 1, 'int32');
      if present
        a.(name) = case_read_array(in);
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
    im = fread(in, n, 'double');
  end
  if numel(dims) < 2
    dims = [dims ones(1, 2 - numel(dims))];
  end
  names = {'', 'struct', 'logical', 'char', '', 'double', 'single', 'int8', 'uint8', ...
           'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
  name = names{cls};
  if strcmp(name, 'logical')
    a = reshape(logical(re), dims);
  elseif strcmp(name, 'char')
    a = reshape(char(re), dims);
  else
    v = cast(re, name);
    if isComplex
      v = complex(v, cast(im, name));
    end
    a = reshape(v, dims);
  end
end
