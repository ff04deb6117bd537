% agreement_run(casesFile, resultsFile)
%
% Runs the agreement cases through the rayeval and intersects modules on
% Octave's path and writes what they answered, in the format of
% case_file.h, so that the comparer can hold Octave's answers against the
% other builds'.
function agreement_run(casesFile, resultsFile)
  in = fopen(casesFile, 'r', 'ieee-le');
  if in < 0
    error('agreement_run: cannot read %s', casesFile);
  end
  magic = fread(in, [1 4], 'char=>char');
  if ~strcmp(magic, 'RVAC')
    error('agreement_run: %s is not a cases file', casesFile);
  end
  count = fread(in, 1, 'int32');
  out = fopen(resultsFile, 'w', 'ieee-le');
  fwrite(out, 'RVAR', 'char');
  fwrite(out, count, 'int32');
  tally = [0 0];
  for c = 1:count
    module = fread(in, 1, 'int32');
    nlhs = fread(in, 1, 'int32');
    nrhs = fread(in, 1, 'int32');
    args = cell(1, nrhs);
    for k = 1:nrhs
      args{k} = case_read_array(in);
    end
    if module == 0
      f = @rayeval;
    else
      f = @intersects;
    end
    slots = max(nlhs, 1);
    results = cell(1, slots);
    try
      if nlhs == 0
        % No result asked for: what the module stores in slot 0 becomes ans.
        f(args{:});
        results{1} = ans;
      else
        [results{1:nlhs}] = f(args{:});
      end
      fwrite(out, 0, 'int32');
      fwrite(out, slots, 'int32');
      for k = 1:slots
        write_array(out, results{k});
      end
      tally(1) += 1;
    catch err
      fwrite(out, 1, 'int32');
      text = double(err.message);
      fwrite(out, numel(text), 'int32');
      fwrite(out, text, 'uint8');
      tally(2) += 1;
    end
  end
  fclose(in);
  fclose(out);
  printf('%d cases: %d results, %d errors\n', count, tally(1), tally(2));
end

function write_array(out, a)
  if isempty(a) && ~isnumeric(a) && ~islogical(a)
    fwrite(out, 0, 'int32');
    return;
  end
  fwrite(out, class_code(a), 'int32');
  fwrite(out, iscomplex(a), 'int32');
  dims = size(a);
  fwrite(out, numel(dims), 'int32');
  fwrite(out, dims, 'int32');
  fwrite(out, real(double(a(:))), 'double');
  if iscomplex(a)
    fwrite(out, imag(double(a(:))), 'double');
  end
end

function code = class_code(a)
  names = {'', 'struct', 'logical', 'char', '', 'double', 'single', 'int8', 'uint8', ...
           'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
  code = find(strcmp(names, class(a)), 1);
end
