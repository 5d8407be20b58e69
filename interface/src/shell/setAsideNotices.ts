// The program's own files that could not be read are moved aside instead of
// being replaced with defaults; the user is told once of each. Those set aside
// before the page listened (the MCP server list is read at start) come from
// set_aside_files, later ones as the event "file-set-aside".
import { onFileSetAside, setAsideFiles } from './commands';
import type { SetAsideFile } from './types';

/** Calls `tell` once per file set aside in this run; the returned function stops it. */
export function watchSetAsideFiles(tell: (moved: SetAsideFile) => void): () => void {
  const told = new Set<string>();
  let stopped = false;
  const once = (moved: SetAsideFile) => {
    if (stopped || told.has(moved.kept_as)) return;
    told.add(moved.kept_as);
    tell(moved);
  };
  const listening = onFileSetAside(once);
  // Asked only once the listener is in place, so that no move falls between the two.
  void listening
    .then(() => setAsideFiles())
    .then((list) => list.forEach(once))
    .catch(() => undefined);
  return () => {
    stopped = true;
    void listening.then((stop) => stop()).catch(() => undefined);
  };
}
