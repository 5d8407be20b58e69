// Runs before the page's first paint, ahead of the interface's script: the
// window's frame in index.html is painted in the stored theme's colours
// rather than flashing light before a dark theme arrives. It mirrors
// applyTheme in src/workspace/theme/themes.ts; themeBoot.test.ts holds the two together.
(function () {
  var DARK_THEMES = ['dark'];
  try {
    if (DARK_THEMES.indexOf(window.localStorage.getItem('velsor-theme')) >= 0) {
      document.documentElement.setAttribute('data-theme', 'dark');
    }
  } catch (e) {
    // storage refused: the default theme, as the interface's own read gives
  }
})();
