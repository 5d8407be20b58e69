// How long a browser or window test waits for something that should happen.
// Sized for a two-core machine that runs other builds beside the tests: a
// wait that runs out there fails the run for nothing. Waits longer than this
// (a long export) say so where they wait.
export const TEST_WAIT_MS = 30_000;
