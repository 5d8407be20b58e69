// File-name search behind the toolbar's search button.
import { useCallback, useEffect, useRef, useState } from 'react';
import { searchFiles } from '../../shell/commands';
import { useLanguage } from '../../shell/i18n';
import { menuButtonAttributes } from '../../ui/menuButton';
import { useDismiss } from '../../ui/useDismiss';
import { resolveSearchResult, looksLikeFile } from './searchChoice';
import { SearchIcon, DocIcon, FolderSmallIcon } from './icons';

export const SEARCH_DEBOUNCE_MS = 200;

export interface FileSearchPopoverProps {
  currentDir: string;
  onOpenFile: (path: string) => void;
  onOpenDir: (path: string) => void;
}

export function FileSearchPopover({ currentDir, onOpenFile, onOpenDir }: FileSearchPopoverProps) {
  const { t } = useLanguage();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<string[]>([]);
  const [selected, setSelected] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchSeq = useRef(0);
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const close = useCallback(() => setOpen(false), []);
  // A press outside, Escape or a window shortcut closes it, as every popover.
  useDismiss(box, close, open);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  useEffect(() => {
    if (!open) return;
    const focus = setTimeout(() => field.current?.focus(), 50);
    return () => clearTimeout(focus);
  }, [open]);

  const changeQuery = (text: string) => {
    setQuery(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      const trimmed = text.trim();
      const seq = ++searchSeq.current;
      if (!currentDir || !trimmed) {
        setResults([]);
        return;
      }
      searchFiles(currentDir, trimmed)
        .then((found) => {
          if (searchSeq.current !== seq) return;
          setResults(found);
          setSelected(0);
        })
        .catch(() => {
          if (searchSeq.current === seq) setResults([]);
        });
    }, SEARCH_DEBOUNCE_MS);
  };

  const choose = useCallback(
    async (result: string) => {
      const target = await resolveSearchResult(currentDir, result);
      if (!target) return;
      // A search still waiting or running would fill the list again behind
      // the cleared query.
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      searchSeq.current++;
      setOpen(false);
      setQuery('');
      setResults([]);
      if (target.kind === 'folder') onOpenDir(target.path);
      else onOpenFile(target.path);
    },
    [currentDir, onOpenDir, onOpenFile],
  );

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((index) => Math.min(index + 1, Math.max(results.length - 1, 0)));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((index) => Math.max(index - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (results[selected] !== undefined) void choose(results[selected]);
    }
  };

  return (
    <div ref={box} style={{ position: 'relative' }}>
      <button
        type="button"
        className={`toolbar-btn${open ? ' toolbar-btn-active' : ''}`}
        {...menuButtonAttributes(open, t('search.title'), 'dialog')}
        aria-label={t('search.title')}
        onClick={() => setOpen((value) => !value)}
      >
        <SearchIcon />
      </button>
      {open && (
        <div className="toolbar-popover" style={{ width: 320 }} data-testid="file-search">
          <input
            ref={field}
            className="toolbar-popover-input"
            placeholder={t('search.placeholder')}
            value={query}
            onChange={(event) => changeQuery(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <div style={{ maxHeight: 300, overflowY: 'auto' }} role="listbox">
            {results.length === 0 && query.trim() !== '' ? (
              <div className="toolbar-popover-empty">{t('search.noResults')}</div>
            ) : (
              results.map((result, index) => {
                const slash = result.lastIndexOf('/');
                const name = result.slice(slash + 1);
                const folder = slash > 0 ? result.slice(0, slash) : '';
                return (
                  <div
                    key={result}
                    role="option"
                    aria-selected={index === selected}
                    className={`toolbar-search-result${index === selected ? ' selected' : ''}`}
                    onMouseEnter={() => setSelected(index)}
                    onClick={() => void choose(result)}
                  >
                    <span className="toolbar-search-icon">{looksLikeFile(result) ? <DocIcon /> : <FolderSmallIcon />}</span>
                    <span style={{ minWidth: 0 }}>
                      <span style={{ display: 'block', fontSize: 13 }}>{name}</span>
                      {folder && <span style={{ display: 'block', fontSize: 11, color: 'var(--text-3)' }}>{folder}</span>}
                    </span>
                  </div>
                );
              })
            )}
          </div>
        </div>
      )}
    </div>
  );
}
