// What the profile screen checks before it lets the user save.

export const MOBILE_ERROR = 'Enter a 10-digit number (digits only)';
export const FIRST_NAME_ERROR = 'First name is required';
export const PASSWORD_RULE = 'At least 8 characters, letters and numbers';
export const PASSWORDS_DIFFER = 'Passwords do not match';

/** An empty number is fine; anything else must be exactly ten digits. */
export function mobileError(mobile: string): string | undefined {
  return mobile === '' || /^\d{10}$/.test(mobile) ? undefined : MOBILE_ERROR;
}

/** The rule for a new password first, then the confirmation. */
export function passwordError(password: string, confirmation: string): string | undefined {
  if (
    password !== '' &&
    (password.length < 8 || /^\d+$/.test(password) || /^[A-Za-z]+$/.test(password))
  ) {
    return PASSWORD_RULE;
  }
  if (confirmation !== '' && confirmation !== password) return PASSWORDS_DIFFER;
  return undefined;
}
