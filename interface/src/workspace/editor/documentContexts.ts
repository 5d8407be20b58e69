// The contexts the layout provides to every editor. They live apart from the
// editor so that the first screen, which shows no editor, need not load it.
import { createContext } from 'react';

/**
 * Names the open document; views under one key share one history. Without a
 * provider every mounted view starts a history of its own.
 */
export const EditorDocumentKey = createContext<unknown>(undefined);

/**
 * Counts the texts the document took from anywhere but its editor; the
 * editor's value replaces its text only when this number moves on. Without
 * a provider, a value that differs from the editor's last report counts as new.
 */
export const EditorTextRevision = createContext<number | undefined>(undefined);

/**
 * The text revision at which the document last took its file's own text (a
 * reload after another program changed it). That text is put in without
 * becoming a step of the undo history: undo takes back the user's own typing
 * and never brings back the text the file no longer holds.
 */
export const EditorDiskRevision = createContext<number | undefined>(undefined);
