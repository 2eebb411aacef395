/** What a form shows for a failed call: the error's own message, else the screen's fallback. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message !== '') return error.message;
  return fallback;
}
