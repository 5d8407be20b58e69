import { StrictMode, useEffect } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { installNativeAlertAndConfirm } from './shell/platform';
import { installKeyFocusReport, installStrayTypingGuard } from './shell/keyRouting';
import { LanguageProvider } from './shell/i18n';
import { ThemeProvider } from './workspace/theme';
import App from './App';
import './styles/index.css';
import { loadCjkFonts } from './styles/deferredFonts';
import { afterNextPaint } from './shell/nextPaint';
import { preloadAfterFirstScreen } from './workspace/layout';

installNativeAlertAndConfirm();
installKeyFocusReport();
installStrayTypingGuard();

// What the welcome screen does not use comes once it has been painted. The
// mark tells the start-up benchmark when that was.
function AfterFirstScreen(): null {
  useEffect(
    () =>
      afterNextPaint(() => {
        performance.mark('velsor:first-screen');
        void loadCjkFonts();
        preloadAfterFirstScreen();
      }),
    [],
  );
  return null;
}

// The first render is done in the script's own turn, not in a task of its
// own: WebKit paints between the two, and that frame (index.html's, about to
// be replaced) held the first screen's own back by 60 to 150 ms while it went
// through the compositor; replacing what it had painted could stall the
// commit by as much again.
const root = createRoot(document.getElementById('root')!);
flushSync(() =>
  root.render(
    <StrictMode>
      <LanguageProvider>
        <ThemeProvider>
          <App />
          <AfterFirstScreen />
        </ThemeProvider>
      </LanguageProvider>
    </StrictMode>,
  ),
);
