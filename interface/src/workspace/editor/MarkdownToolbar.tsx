// Formatting bar above the Markdown editor. Every button edits through the
// editor's handle; the editor reports the new text to the document itself.
import { memo, useCallback, useRef, useState, type ReactNode, type RefObject } from 'react';
import { holderOf, useDismiss } from '../../ui/useDismiss';
import { useMenuKeys } from '../../ui/useMenuKeys';
import { useLanguage } from '../../shell/i18n';
import { copyFileToDir, pickImageFile } from '../../shell/commands';
import { refusedAsNotUtf8 } from '../../shell/paths';
import { parentDir } from '../kinds/fileKinds';
import type { TextEditorHandle } from './editorHandle';
import {
  insertAtSelection,
  insertCodeBlock,
  insertHorizontalRule,
  readSelection,
  toggleLinePrefix,
  toggleWrap,
} from './editingHelpers';
import { imageMarkdown, makeTableMarkdown } from './textEdits';
import { LinkDialog } from './LinkDialog';
import { TableBuilder } from './TableBuilder';
import * as icons from './icons';
import './markdownToolbar.css';

export interface MarkdownToolbarProps {
  editorRef: RefObject<TextEditorHandle | null>;
  /** Path of the open document; empty or null for a new or dropped one. */
  currentFilePath?: string | null;
}

const HEADING_LEVELS = [1, 2, 3] as const;

function ToolbarButton({ title, onClick, children, active }: { title: string; onClick: () => void; children: ReactNode; active?: boolean }) {
  return (
    <button
      type="button"
      className={`md-toolbar-btn${active ? ' active' : ''}`}
      title={title}
      aria-label={title}
      // Keep the editor's selection: the button must not take the focus.
      onMouseDown={(event) => event.preventDefault()}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** The heading levels under the heading button, a menu like any other: it takes the keys, Escape or a press outside closes it. */
function HeadingMenu({ onClose, onChoose }: { onClose: () => void; onChoose: (level: number) => void }) {
  const { t } = useLanguage();
  const menu = useRef<HTMLDivElement>(null);
  useDismiss(menu, onClose, true, holderOf);
  const menuKeys = useMenuKeys(menu, true);
  return (
    <div ref={menu} className="md-toolbar-dropdown" data-testid="heading-menu" role="menu" onKeyDown={menuKeys}>
      {HEADING_LEVELS.map((level) => (
        <button
          key={level}
          type="button"
          role="menuitem"
          className="md-toolbar-dropdown-item"
          style={{ fontSize: `${16 - 1.5 * level}px` }}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => onChoose(level)}
        >
          {`${'#'.repeat(level)} ${t('mdToolbar.heading')} ${level}`}
        </button>
      ))}
    </div>
  );
}

export const MarkdownToolbar = memo(function MarkdownToolbar({ editorRef, currentFilePath }: MarkdownToolbarProps) {
  const { t } = useLanguage();
  const [headingOpen, setHeadingOpen] = useState(false);
  const [tableOpen, setTableOpen] = useState(false);
  const [linkText, setLinkText] = useState<string | null>(null);

  const edit = useCallback(
    (change: (editor: TextEditorHandle) => void) => {
      const editor = editorRef.current;
      if (editor) change(editor);
    },
    [editorRef],
  );

  const closeTable = useCallback(() => setTableOpen(false), []);
  const closeHeading = useCallback(() => setHeadingOpen(false), []);
  const closeLink = useCallback(() => setLinkText(null), []);

  const toggleLinkDialog = () => {
    const editor = editorRef.current;
    setLinkText((open) => (open !== null ? null : editor ? readSelection(editor).selected : ''));
  };

  const insertImage = async () => {
    if (!currentFilePath) {
      window.alert(t('mdToolbar.saveFirst'));
      return;
    }
    let chosen: string | null;
    try {
      chosen = await pickImageFile();
    } catch (error) {
      if (refusedAsNotUtf8(error)) window.alert(t('toast.unreadableName'));
      else console.error(error);
      return;
    }
    if (!chosen) return;
    try {
      const name = await copyFileToDir(chosen, parentDir(currentFilePath));
      edit((textarea) => insertAtSelection(textarea, imageMarkdown(name)));
    } catch (error) {
      console.error(error);
    }
  };

  return (
    <div className="md-toolbar" data-testid="md-toolbar">
      <div className="md-toolbar-group">
        <ToolbarButton title={t('mdToolbar.bold')} onClick={() => edit((ta) => toggleWrap(ta, '**'))}><icons.BoldIcon /></ToolbarButton>
        <ToolbarButton title={t('mdToolbar.italic')} onClick={() => edit((ta) => toggleWrap(ta, '*'))}><icons.ItalicIcon /></ToolbarButton>
        <ToolbarButton title={t('mdToolbar.strikethrough')} onClick={() => edit((ta) => toggleWrap(ta, '~~'))}><icons.StrikeIcon /></ToolbarButton>
        <ToolbarButton title={t('mdToolbar.code')} onClick={() => edit((ta) => toggleWrap(ta, '`'))}><icons.InlineCodeIcon /></ToolbarButton>
      </div>
      <div className="md-toolbar-sep" />
      <div className="md-toolbar-group">
        <span className="md-toolbar-anchor">
          <ToolbarButton title={t('mdToolbar.heading')} active={headingOpen} onClick={() => setHeadingOpen((open) => !open)}>
            <span className="md-toolbar-heading-label">H</span><icons.ChevronIcon />
          </ToolbarButton>
          {headingOpen && (
            <HeadingMenu
              onClose={closeHeading}
              onChoose={(level) => {
                edit((ta) => toggleLinePrefix(ta, '#'.repeat(level) + ' '));
                setHeadingOpen(false);
              }}
            />
          )}
        </span>
      </div>
      <div className="md-toolbar-sep" />
      <div className="md-toolbar-group">
        <ToolbarButton title={t('mdToolbar.ul')} onClick={() => edit((ta) => toggleLinePrefix(ta, '- '))}><icons.BulletListIcon /></ToolbarButton>
        <ToolbarButton title={t('mdToolbar.ol')} onClick={() => edit((ta) => toggleLinePrefix(ta, '1. '))}><icons.OrderedListIcon /></ToolbarButton>
        <ToolbarButton title={t('mdToolbar.quote')} onClick={() => edit((ta) => toggleLinePrefix(ta, '> '))}><icons.QuoteIcon /></ToolbarButton>
      </div>
      <div className="md-toolbar-sep" />
      <div className="md-toolbar-group">
        <ToolbarButton title={t('mdToolbar.codeBlock')} onClick={() => edit(insertCodeBlock)}><icons.CodeBlockIcon /></ToolbarButton>
        <ToolbarButton title={t('mdToolbar.hr')} onClick={() => edit(insertHorizontalRule)}><icons.RuleIcon /></ToolbarButton>
      </div>
      <div className="md-toolbar-sep" />
      <div className="md-toolbar-group">
        <span className="md-toolbar-anchor">
          <ToolbarButton title={t('mdToolbar.link')} active={linkText !== null} onClick={toggleLinkDialog}><icons.LinkIcon /></ToolbarButton>
          {linkText !== null && (
            <LinkDialog
              initialText={linkText}
              onClose={closeLink}
              onInsert={(markdown) => {
                edit((ta) => insertAtSelection(ta, markdown));
                setLinkText(null);
              }}
            />
          )}
        </span>
        <ToolbarButton title={t('mdToolbar.image')} onClick={() => void insertImage()}><icons.ImageIcon /></ToolbarButton>
        <span className="md-toolbar-anchor">
          <ToolbarButton title={t('mdToolbar.table')} active={tableOpen} onClick={() => setTableOpen((open) => !open)}><icons.TableIcon /></ToolbarButton>
          {tableOpen && (
            <TableBuilder
              onClose={closeTable}
              onInsert={(rows, columns) => {
                edit((ta) => insertAtSelection(ta, makeTableMarkdown(rows, columns)));
                setTableOpen(false);
              }}
            />
          )}
        </span>
      </div>
    </div>
  );
});
