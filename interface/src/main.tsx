import { StrictMode, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { installNativeAlertAndConfirm } from './shell/platform';
import { LanguageProvider } from './shell/i18n';
import { ThemeProvider } from './workspace/theme';
import App from './App';
import './styles/index.css';
import { loadCjkFonts } from './styles/deferredFonts';
import { afterNextPaint } from './shell/nextPaint';
import { preloadDocumentViews } from './workspace/layout';

installNativeAlertAndConfirm();

// What the welcome screen does not use comes once it has been painted. The
// mark tells the start-up benchmark when the first screen itself was painted,
// the frame from index.html coming before it.
function AfterFirstScreen(): null {
  useEffect(
    () =>
      afterNextPaint(() => {
        performance.mark('velsor:first-screen');
        void loadCjkFonts();
        preloadDocumentViews();
      }),
    [],
  );
  return null;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LanguageProvider>
      <ThemeProvider>
        <App />
        <AfterFirstScreen />
      </ThemeProvider>
    </LanguageProvider>
  </StrictMode>,
);
