// WebKit parses every @font-face rule of the page's stylesheets before the
// first paint, used or not; the Chinese serif's rules cost the first screen
// more than everything else in the sheet. They come in a sheet of their own,
// once the first screen has painted, or earlier for whoever needs the face
// (the export).
// Until then Chinese text shows in the fallback face, as it does anyway while
// a subset's file loads (the faces swap).

let loading: Promise<void> | null = null;

/** Adds the Chinese serif's sheet; settles once it is in the page (never rejects; a failed load is tried again next time). */
export function loadCjkFonts(): Promise<void> {
  loading ??= import('./cjkFonts.css').then(
    () => undefined,
    () => {
      loading = null;
    },
  );
  return loading;
}
