function text = rayeval_slurm_parts_text (parts, verbs)
  % Part numbers as words of a sentence: "part 2", "parts 2 and 3",
  % "parts 2, 3 and 5"; with VERBS = {singular, plural}, the verb that
  % agrees follows ("part 2 runs", "parts 2 and 3 run").
  words = arrayfun (@(p) sprintf ('%d', p), parts, 'UniformOutput', false);
  if (numel (words) == 1)
    text = ['part ' words{1}];
  else
    text = ['parts ' strjoin(words(1:end-1), ', ') ' and ' words{end}];
  end
  if (nargin >= 2)
    text = [text ' ' verbs{1 + (numel (words) ~= 1)}];
  end
end
