export { FindBar, type FindBarProps } from './FindBar';
export { highlightMatches, findSearchArea, setCurrentMark, FIND_AREA_SELECTOR, CONTENT_COLUMN_SELECTOR } from './findHighlights';
