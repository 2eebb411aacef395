/**
 * What is wrong with a new password and its confirmation, or null when the pair is acceptable. The
 * server applies the same rule, so a password refused here would be refused there too.
 */
export function passwordProblem(password: string, confirmation: string): string | null {
  // Counted in code points, as the server counts them, not in UTF-16 units.
  if (Array.from(password).length < 8) return 'At least 8 characters.';
  if (/^[0-9]+$/.test(password) || /^[A-Za-z]+$/.test(password)) return 'Mix letters and numbers.';
  if (confirmation !== '' && confirmation !== password) return "The passwords don't match.";
  return null;
}
