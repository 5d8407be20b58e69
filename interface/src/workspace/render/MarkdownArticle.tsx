// The rendered Markdown document: an article whose content the progressive
// renderer owns (React never touches its children).
import { useEffect, useLayoutEffect, useRef, type MouseEvent } from 'react';
import { ArticleRenderer, BlockCache } from './articleRenderer';

export interface MarkdownArticleProps {
  text: string;
  /** The text is the document's start; the rest is still arriving. */
  partial?: boolean;
  themeId: string;
  /** The document's path, against whose folder relative pictures load; empty when there is none. */
  documentPath: string;
  onClick?: (event: MouseEvent<HTMLElement>) => void;
  /** Every block of the text is in the article. */
  onComplete?: () => void;
  /** Kept by the view across the articles it shows. */
  cache?: BlockCache;
}

export function MarkdownArticle({ text, partial = false, themeId, documentPath, onClick, onComplete, cache }: MarkdownArticleProps) {
  const article = useRef<HTMLElement>(null);
  const renderer = useRef<ArticleRenderer | null>(null);
  const completed = useRef(onComplete);
  completed.current = onComplete;

  useLayoutEffect(() => {
    if (!renderer.current) renderer.current = new ArticleRenderer(article.current!, { onComplete: () => completed.current?.(), cache });
    renderer.current.update(text, documentPath, partial);
  }, [text, documentPath, partial]);

  useEffect(
    () => () => {
      renderer.current?.dispose();
      renderer.current = null;
    },
    [],
  );

  return <article ref={article} className={`md-body theme-${themeId}`} data-find-area="document" onClick={onClick} />;
}
