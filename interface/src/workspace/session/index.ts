export { useDocumentSession, derive, type DocumentSession, type SessionState, type SessionOptions } from './useDocumentSession';
export * from './sessionModel';
export { EncodingNotice } from './EncodingNotice';
export { ConflictNotice } from './ConflictNotice';
