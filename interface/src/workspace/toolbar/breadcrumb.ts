// The toolbar's breadcrumb of the open file's folder.
import { parentDir } from '../kinds/fileKinds';

export interface Crumb {
  label: string;
  /** The folder a click on this part navigates to. */
  target: string;
}

export const BREADCRUMB_PARTS = 3;

export function breadcrumb(workspace: string): Crumb[] {
  const parts = workspace.replace(/\\/g, '/').split('/').filter((part) => part !== '');
  const drive = parts.length > 0 && /^[A-Za-z]:$/.test(parts[0]);
  const crumbs = parts.map((label, index) => {
    const joined = parts.slice(0, index + 1).join('/');
    return { label, target: drive ? joined : '/' + joined };
  });
  return crumbs.slice(-BREADCRUMB_PARTS);
}

/** The folder the breadcrumb shows: the open file's own, else the workspace. */
export function documentFolder(documentPath: string, workspace: string): string {
  return (documentPath && parentDir(documentPath)) || workspace;
}

/** "Word" for DOCX, "PPT" for PPTX, else the format itself. */
export function exportLabel(format: string): string {
  return format === 'DOCX' ? 'Word' : format === 'PPTX' ? 'PPT' : format;
}
