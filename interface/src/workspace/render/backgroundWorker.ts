// The article's worker (see backgroundWork.ts). A new request supersedes the
// one in work, which stops at its next run.
import { renderInBackground, type RenderRequest } from './backgroundWork';

let current = 0;

// A timer lets the worker read its messages between runs. (A message to
// itself through a channel took tens of milliseconds a run in the window.)
const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

self.onmessage = ({ data }: MessageEvent<RenderRequest>) => {
  if (data.cancel) {
    if (current === data.id) current = 0;
    return;
  }
  current = data.id;
  void renderInBackground(data, (answer) => self.postMessage(answer), () => current === data.id, pause);
};
