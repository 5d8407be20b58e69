export * from './themes';
export { ThemeProvider, useTheme, type ThemeContextValue } from './ThemeProvider';
