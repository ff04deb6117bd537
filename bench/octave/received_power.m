function p = received_power (lengths, coefficients, entries)
  ## The received power of every selection entry, sum(abs(C) .^ 2, 1): a
  ## reduction of the scale-out benchmark, as a function file so that the
  ## Slurm road can carry it to the nodes.
  p = sum (abs (coefficients) .^ 2, 1);
endfunction
