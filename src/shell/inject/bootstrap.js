// Marks the page as shown in the program's own window; the token follows in a
// second script that the shell writes per run.
window.__VELSOR__ = Object.assign(window.__VELSOR__ || {}, { backend: 'window' });
