import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installNativeAlertAndConfirm } from './shell/platform';
import App from './App';
import './styles/index.css';

installNativeAlertAndConfirm();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
