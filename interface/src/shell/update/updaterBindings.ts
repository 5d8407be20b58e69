// Updater bindings, loaded only when the update prompt runs.
export { checkForUpdate, type Update } from '../platform';
