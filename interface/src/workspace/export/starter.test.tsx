import { describe, expect, it, vi, beforeEach } from 'vitest';
import { act } from 'react';

const exporting = vi.hoisted(() => ({ exportDocument: vi.fn() }));
vi.mock('./exportDocument', () => ({ exportDocument: exporting.exportDocument }));

import { useExportStarter, type ExportStarter } from './useExportStarter';
import { themeStyleRules } from './html';
import { mount } from '../../ui/testRender';

const t = (key: string) => key;
let starter: ExportStarter;
function Host({ toast }: { toast: (m: string, s?: string) => void }) {
  starter = useExportStarter(toast, t);
  return <span data-progress={starter.progress} data-busy={starter.exporting} />;
}

const markdown = { kind: 'markdown', text: '# x', themeId: 'github', pathOrName: '/d/a.md' };

describe('export starter', () => {
  beforeEach(() => {
    exporting.exportDocument.mockReset();
  });

  it.each([
    ['success', 'Exported as PDF', ['Exported as PDF', 'success']],
    ['cancelled dialog', null, null],
    ['cancel', new Error('Export cancelled'), ['toast.exportCancelled', 'warning']],
    ['failure', new Error('Export failed, please retry'), ['toast.exportFailed', 'error']],
    ['empty', new Error('Cannot export empty document'), ['toast.exportFailed', 'error']],
  ] as const)('%s', async (_, outcome, expected) => {
    if (outcome instanceof Error) exporting.exportDocument.mockRejectedValue(outcome);
    else exporting.exportDocument.mockResolvedValue(outcome);
    const toast = vi.fn();
    const view = mount(<Host toast={toast} />);
    await act(() => starter.startExport('PDF', markdown));
    expect(toast.mock.calls).toEqual(expected ? [expected] : []);
    expect(view.container.querySelector('span')?.getAttribute('data-busy')).toBe('false');
    view.unmount();
  });

  it('refuses other kinds, runs one export at a time and cancels through the signal', async () => {
    const toast = vi.fn();
    const view = mount(<Host toast={toast} />);
    await act(() => starter.startExport('HTML', { ...markdown, kind: 'code' }));
    expect(toast).toHaveBeenCalledWith('toast.exportNotSupported', 'warning');
    expect(exporting.exportDocument).not.toHaveBeenCalled();

    let signal: AbortSignal | undefined;
    exporting.exportDocument.mockImplementation(
      (_f, _t, _th, _p, progress: (s: string) => void, s: AbortSignal) =>
        new Promise((_, reject) => {
          signal = s;
          progress('Rendering...');
          s.addEventListener('abort', () => reject(new Error('Export cancelled')));
        }),
    );
    let first!: Promise<void>;
    act(() => {
      first = starter.startExport('PDF', markdown);
    });
    // The export's code and the page's faces load first.
    await vi.waitFor(() => expect(view.container.querySelector('span')?.getAttribute('data-progress')).toBe('Rendering...'));
    await act(() => starter.startExport('PDF', markdown));
    expect(exporting.exportDocument).toHaveBeenCalledTimes(1);
    act(() => starter.cancelExport());
    await act(() => first);
    expect(signal?.aborted).toBe(true);
    expect(toast).toHaveBeenLastCalledWith('toast.exportCancelled', 'warning');
    expect(view.container.querySelector('span')?.getAttribute('data-progress')).toBe('');
    view.unmount();
  });
});

describe('theme rules of the page', () => {
  it('takes the theme and code rules, looks inside cascade layers and skips unreadable sheets', () => {
    const style = document.createElement('style');
    style.textContent = `
      @layer base { .theme-github h1 { color: red; } .other { color: blue; } }
      .md-body.theme-github p { margin: 0; }
      .theme-minimal p { margin: 1px; }
      .hljs-keyword { color: green; }`;
    document.head.appendChild(style);
    const unreadable = { get cssRules(): CSSRuleList { throw new Error('cross-origin'); } } as unknown as CSSStyleSheet;
    const rules = themeStyleRules('github', [unreadable, style.sheet!]);
    expect(rules.map((rule) => rule.replace(/\s+/g, ''))).toEqual([
      '.theme-githubh1{color:red;}',
      '.md-body.theme-githubp{margin:0px;}',
      '.hljs-keyword{color:green;}',
    ]);
    style.remove();
  });
});
