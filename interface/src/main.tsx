import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installNativeAlertAndConfirm } from './shell/platform';
import { LanguageProvider } from './shell/i18n';
import { ThemeProvider } from './workspace/theme';
import App from './App';
import './styles/index.css';
import { loadCjkFonts } from './styles/deferredFonts';
import { afterFirstPaint } from './shell/firstPaint';
import { preloadDocumentViews } from './workspace/layout';

installNativeAlertAndConfirm();
afterFirstPaint(() => {
  void loadCjkFonts();
  preloadDocumentViews();
});

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LanguageProvider>
      <ThemeProvider>
        <App />
      </ThemeProvider>
    </LanguageProvider>
  </StrictMode>,
);
