// Writing raw bytes beside the document (pasted pictures).
import { invoke } from '../../shell/commands';

export const writeFile = (path: string, contents: number[]) => invoke<null>('write_file', { path, contents });
