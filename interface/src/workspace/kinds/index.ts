export * from './fileKinds';
export * from './documentContent';
export * from './readContent';
