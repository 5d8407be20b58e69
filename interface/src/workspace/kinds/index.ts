export * from './fileKinds';
export * from './documentContent';
export * from './readContent';
export { FileRefusedError, checkArchive } from './archiveBounds';
