export { WelcomeScreen, type WelcomeScreenProps } from './WelcomeScreen';
export { WELCOME_DOCUMENT, welcomeDocument } from './welcomeDocument';
