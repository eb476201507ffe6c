// The page's state: empty (no image yet), busy (a run under way), done (a result shown and
// offered) or failed (a failure shown, nothing offered). The screen shows exactly one.
const MOVES = {
  // An image opened, or a setting changed with one open: a run starts.
  start: { empty: 'busy', busy: 'busy', done: 'busy', failed: 'busy' },
  // The run under way ended.
  finished: { busy: 'done' },
  failed: { busy: 'failed', empty: 'failed', done: 'failed', failed: 'failed' },
};

export function next(state, event) {
  const to = MOVES[event] && MOVES[event][state];
  if (!to) throw new Error(`the page cannot go from ${state} on ${event}`);
  return to;
}
