export { UpdatePrompt, useUpdatePrompt, runUpdatePrompt } from './updatePrompt';
