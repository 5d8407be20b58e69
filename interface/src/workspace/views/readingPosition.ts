// Where the reader is in a document, kept across read, edit and split mode as
// a line of its text (with the share of that line above the view's top); a
// document opened anew starts at its top, or at the element a link into it
// named.
//
// A line, not a share of the pane's height: the editor knows the height of
// lines it has not drawn only by estimate, and a long article lays out only
// what is near the view, so the same share is another place in each view.
// Only the reader moves the position: scrolling of our own, and the clamp of
// a pane too short for it, leave it as it was, so a return comes back exactly.
import { useCallback, useLayoutEffect, useRef } from 'react';
import { rendererOf, type PlacedBlock } from '../render/articleRenderer';
import { editorPlacementIn } from '../editor/editorPlacement';

/** The position at the document's end: every view shows its end. */
const END = Number.POSITIVE_INFINITY;
/** A pane scrolled to within this of its end shows the end. */
const END_SLACK_PX = 2;
/** Frames a placement is repeated while what it placed still moves (lines measured, blocks laid out). */
const SETTLE_FRAMES = 30;

export interface ReadingPosition {
  /** To be called from every pane's scroll handler; true when the scroll is not of our own placing. */
  onPaneScroll: (pane: HTMLElement) => boolean;
  /** To be called when the article has all its blocks. */
  onArticleComplete: () => void;
  /** The document at `path`, once shown whole, starts at the element `find` picks from the panes. */
  aimAt: (path: string, find: (panes: HTMLElement[]) => Element | null) => void;
}

interface Aim {
  path: string;
  find: (panes: HTMLElement[]) => Element | null;
}

/** The pane shows neither the article nor the editor yet (the editor is loaded when first shown). */
function showsNothing(pane: HTMLElement): boolean {
  return !pane.querySelector('article.md-body, .cm-editor');
}

/** Where each line starts in the text as the parser and the editor hold it (line ends as "\n"). */
function lineStartsOf(text: string): number[] {
  const source = text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text;
  const starts = [0];
  for (let at = source.indexOf('\n'); at >= 0; at = source.indexOf('\n', at + 1)) starts.push(at + 1);
  return starts;
}

/** The line an offset falls on. */
function lineOf(starts: number[], offset: number): number {
  let low = 0;
  let high = starts.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  return low;
}

/**
 * The span of a block in the window: from its top to the next block's top,
 * the gap below it included, so every point of the article is in one span.
 */
function spanOf(blocks: PlacedBlock[], index: number): { top: number; bottom: number } | null {
  const box = boxOf(blocks[index]);
  if (!box) return null;
  const next = index + 1 < blocks.length ? boxOf(blocks[index + 1]) : null;
  return { top: box.top, bottom: next && next.top > box.top ? next.top : box.bottom };
}

function boxOf(block: PlacedBlock): { top: number; bottom: number } | null {
  let top = Infinity;
  let bottom = -Infinity;
  for (const node of block.nodes) {
    if (!(node instanceof Element)) continue;
    const rect = node.getBoundingClientRect();
    top = Math.min(top, rect.top);
    bottom = Math.max(bottom, rect.bottom);
  }
  return top === Infinity ? null : { top, bottom };
}

function atEnd(pane: HTMLElement): boolean {
  return pane.scrollHeight - pane.clientHeight > 0 && pane.scrollTop >= pane.scrollHeight - pane.clientHeight - END_SLACK_PX;
}

function articleBlocks(pane: HTMLElement): PlacedBlock[] | null {
  const article = pane.querySelector('article.md-body');
  const blocks = article ? rendererOf(article)?.placedBlocks() : undefined;
  return blocks && blocks.length > 0 ? blocks : null;
}

/** The lines a block's source covers: first, and one past its last. */
function linesOf(block: PlacedBlock, starts: number[]): { first: number; end: number } {
  const first = lineOf(starts, block.start);
  return { first, end: Math.max(first, lineOf(starts, Math.max(block.start, block.end - 1))) + 1 };
}

/** The line at the pane's top, from what it shows now; null when it shows nothing placeable. */
function lineAtTop(pane: HTMLElement, starts: () => number[]): number | null {
  if (pane.scrollTop <= 0) return 0;
  if (atEnd(pane)) return END;
  const editor = editorPlacementIn(pane);
  if (editor) return editor.lineAtTop(pane);
  const blocks = articleBlocks(pane);
  if (!blocks) return null;
  const top = pane.getBoundingClientRect().top;
  // The last block starting at or above the top: blocks are in page order.
  let low = 0;
  let high = blocks.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    const box = boxOf(blocks[middle]);
    if (box && box.top <= top) low = middle;
    else high = middle - 1;
  }
  const span = spanOf(blocks, low);
  const { first, end } = linesOf(blocks[low], starts());
  if (!span || span.bottom <= span.top) return first;
  return first + Math.min(1, Math.max(0, (top - span.top) / (span.bottom - span.top))) * (end - first);
}

/** Scrolls the pane so the line is at its top; false when it shows nothing placeable yet. */
function showLine(pane: HTMLElement, line: number, starts: () => number[]): boolean {
  if (line === END) {
    pane.scrollTop = pane.scrollHeight;
    return true;
  }
  if (line <= 0) {
    pane.scrollTop = 0;
    return true;
  }
  const editor = editorPlacementIn(pane);
  if (editor) {
    editor.showLine(pane, line);
    return true;
  }
  const blocks = articleBlocks(pane);
  if (!blocks) return false;
  const lines = starts();
  // The last block starting on or before the line.
  let low = 0;
  let high = blocks.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (lineOf(lines, blocks[middle].start) <= line) low = middle;
    else high = middle - 1;
  }
  const span = spanOf(blocks, low);
  if (!span) return false;
  const { first, end } = linesOf(blocks[low], lines);
  const share = Math.min(1, Math.max(0, (line - first) / (end - first)));
  pane.scrollTop += span.top + share * (span.bottom - span.top) - pane.getBoundingClientRect().top;
  return true;
}

/**
 * `panes` gives the scrolling panes of the current layout, `text` the text
 * they show. While a switch is being restored, scrolling of our own does not
 * count as the reader's; an article still being filled is placed again once
 * it is whole, an editor still loading once it is there.
 */
export function useReadingPosition(viewMode: string, documentPath: string, panes: () => HTMLElement[], text: string): ReadingPosition {
  const line = useRef(0);
  const restoring = useRef(false);
  const shownPath = useRef(documentPath);
  const shownMode = useRef(viewMode);
  const aim = useRef<Aim | null>(null);
  /** Each pane's scrolling as last placed or reported. */
  const known = useRef(new WeakMap<HTMLElement, number>()).current;
  /** Places the panes again while a switch is being restored. */
  const settling = useRef<(() => void) | null>(null);
  /** The pane the reader last scrolled, since the panes were last placed. */
  const scrolledByReader = useRef<HTMLElement | null>(null);
  /** The reader pressed, clicked or turned the wheel since the panes were placed: a scroll now is theirs. */
  const readerActed = useRef(false);
  const textNow = useRef(text);
  textNow.current = text;
  const starts = useRef<{ text: string; starts: number[] } | null>(null);
  const lineStarts = useCallback(() => {
    if (starts.current?.text !== textNow.current) starts.current = { text: textNow.current, starts: lineStartsOf(textNow.current) };
    return starts.current.starts;
  }, []);

  // A switch may come before the reader's last scroll is reported: its event
  // waits for the next frame, a key press does not, and it would then land in
  // panes that show something else. So the position is taken now, while the
  // panes still show what the reader scrolled, from the pane the reader
  // scrolled or one scrolled since it was last placed or reported.
  if (viewMode !== shownMode.current && documentPath === shownPath.current && !restoring.current) {
    const reader = scrolledByReader.current;
    const moved = reader?.isConnected ? reader : panes().find((pane) => pane.scrollTop !== (known.get(pane) ?? pane.scrollTop));
    const taken = moved ? lineAtTop(moved, lineStarts) : null;
    if (taken !== null) line.current = taken;
  }

  const filling = useCallback(() => panes().some((pane) => pane.querySelector('article.md-body[data-rendered="partial"]')), [panes]);

  const place = useCallback(() => {
    for (const pane of panes()) {
      showLine(pane, line.current, lineStarts);
      known.set(pane, pane.scrollTop);
    }
    const target = aim.current;
    // An aim waits for the whole article: blocks still to come below it move the share.
    if (!target || target.path !== shownPath.current || filling()) return;
    aim.current = null;
    const element = target.find(panes());
    if (!element) return;
    element.scrollIntoView({ block: 'start' });
    const pane = panes().find((candidate) => candidate.contains(element));
    const taken = pane ? lineAtTop(pane, lineStarts) : null;
    if (taken !== null) line.current = taken;
  }, [panes, filling, known, lineStarts]);

  useLayoutEffect(() => {
    const acted = () => {
      readerActed.current = true;
    };
    const events = ['wheel', 'keydown', 'pointerdown', 'touchstart'] as const;
    for (const name of events) window.addEventListener(name, acted, { capture: true, passive: true });
    return () => {
      for (const name of events) window.removeEventListener(name, acted, { capture: true });
    };
  }, []);

  useLayoutEffect(() => {
    if (shownPath.current !== documentPath) {
      shownPath.current = documentPath;
      line.current = 0;
      // A link's aim holds for the document it named only.
      if (aim.current?.path !== documentPath) aim.current = null;
    }
    shownMode.current = viewMode;
    restoring.current = true;
    readerActed.current = false;
    scrolledByReader.current = null;
    let frame = 0;
    const arrivals = new MutationObserver(() => settle());
    // Placed again each frame while that still moves the panes (the editor
    // scrolls to a line once it has measured it, blocks near the view are
    // laid out once scrolled to), until the reader acts or it moves nothing.
    const follow = (framesLeft: number) => {
      frame = requestAnimationFrame(() => {
        const tops = () => panes().map((pane) => pane.scrollTop).join(',');
        const before = tops();
        if (!readerActed.current && framesLeft > 0) place();
        if (!readerActed.current && framesLeft > 0 && tops() !== before) {
          follow(framesLeft - 1);
          return;
        }
        for (const pane of panes()) known.set(pane, pane.scrollTop);
        // The echo of our own scrolling is reported before the next frame's callbacks run.
        frame = requestAnimationFrame(() => {
          restoring.current = false;
        });
      });
    };
    const settle = () => {
      place();
      if (filling() || panes().some(showsNothing)) return;
      arrivals.disconnect();
      settling.current = null;
      cancelAnimationFrame(frame);
      follow(SETTLE_FRAMES);
    };
    settling.current = settle;
    for (const pane of panes()) if (showsNothing(pane)) arrivals.observe(pane, { childList: true, subtree: true });
    settle();
    return () => {
      arrivals.disconnect();
      settling.current = null;
      cancelAnimationFrame(frame);
    };
  }, [viewMode, documentPath, place, filling, panes, known]);

  const onPaneScroll = useCallback(
    (pane: HTMLElement) => {
      known.set(pane, pane.scrollTop);
      if (restoring.current) return false;
      // Only a scroll after the reader acted moves the position; any other
      // (a pane clamped to a shorter text, say) is still followed by the pane beside it.
      if (readerActed.current) scrolledByReader.current = pane;
      return true;
    },
    [known],
  );

  const onArticleComplete = useCallback(() => settling.current?.(), []);

  const aimAt = useCallback((path: string, find: (panes: HTMLElement[]) => Element | null) => {
    aim.current = { path, find };
  }, []);

  return { onPaneScroll, onArticleComplete, aimAt };
}
