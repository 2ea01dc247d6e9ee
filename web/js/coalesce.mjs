// Inputs that change faster than the results come in are coalesced: one
// computation at a time, and the latest inputs next. Returns the function
// that asks for a computation.
export function coalesced(compute) {
  let busy = false;
  let again = false;
  const run = async () => {
    busy = true;
    try {
      await compute();
    } finally {
      busy = false;
      if (again) {
        again = false;
        run();
      }
    }
  };
  return () => {
    if (busy) again = true;
    else run();
  };
}
