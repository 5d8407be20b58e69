// Keeps a viewer that throws while drawing from taking the window down. The
// failed state belongs to one content record: a new record is tried afresh.
import { Component, type ReactNode } from 'react';
import { useLanguage } from '../../shell/i18n';
import type { DocumentContent } from '../kinds';

const FAILED_TEXT = { en: 'Failed to render this file', zh: '无法显示此文件' };

function FailedNotice({ message }: { message: string }) {
  const { lang } = useLanguage();
  return (
    <div className="viewer-failed" role="alert">
      <svg width="32" height="32" viewBox="0 0 32 32" fill="none" stroke="currentColor" strokeWidth="2" opacity="0.5" aria-hidden="true">
        <circle cx="16" cy="16" r="13" />
        <path d="M16 9v9M16 22.5v.5" strokeLinecap="round" />
      </svg>
      <div style={{ fontSize: 13 }}>{lang === 'zh' ? FAILED_TEXT.zh : FAILED_TEXT.en}</div>
      <div style={{ fontSize: 11, opacity: 0.6 }}>{message}</div>
    </div>
  );
}

interface Props {
  content: DocumentContent;
  children: ReactNode;
}

interface State {
  failed: boolean;
  /** The record whose view threw; set on the render right after the failure. */
  failedFor: DocumentContent | null;
  message: string;
}

export class ViewerErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, failedFor: null, message: '' };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { failed: true, failedFor: null, message: error instanceof Error ? error.message : String(error) };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (!state.failed) return null;
    if (state.failedFor === null) return { failedFor: props.content };
    if (state.failedFor !== props.content) return { failed: false, failedFor: null, message: '' };
    return null;
  }

  render() {
    if (this.state.failed) return <FailedNotice message={this.state.message} />;
    return this.props.children;
  }
}
