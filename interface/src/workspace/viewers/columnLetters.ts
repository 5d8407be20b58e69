/** Spreadsheet column name of a 0-based index: 0 "A", 25 "Z", 26 "AA" (bijective base 26). */
export function columnLetters(index: number): string {
  let letters = '';
  for (let n = index; n >= 0; n = Math.floor(n / 26) - 1) letters = String.fromCharCode(65 + (n % 26)) + letters;
  return letters;
}
