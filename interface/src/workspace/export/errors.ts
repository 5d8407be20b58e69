// Error texts of an export; the starter tells them apart by message.
export const EMPTY_DOCUMENT = 'Cannot export empty document';
export const EXPORT_CANCELLED = 'Export cancelled';
export const EXPORT_FAILED = 'Export failed, please retry';
export const UNSUPPORTED_FORMAT = 'Unsupported format: ';
