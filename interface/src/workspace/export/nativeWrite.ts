// Bridge calls of the export: the save dialog and the one write of the file's bytes.
import { dialog } from '../../shell/platform';
import { writeFileBytes } from '../../shell/commands';
import type { DialogFilter } from '../../shell/platform';

export interface ExportIo {
  saveDialog(options: { title: string; defaultPath: string; filters: DialogFilter[] }): Promise<string | null>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
}

export const nativeExportIo: ExportIo = {
  saveDialog: (options) => dialog.save(options),
  // The whole file crosses in one command, so a failure leaves nothing half-written.
  writeFile: async (path, bytes) => {
    await writeFileBytes(path, bytes);
  },
};
