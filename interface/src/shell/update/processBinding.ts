// Process binding, loaded only after an update has been installed.
export { relaunch } from '../platform';
