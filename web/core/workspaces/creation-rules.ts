import type { CompanySize, WorkspaceCreation } from '../api/local-api';

export const COMPANY_SIZES: readonly CompanySize[] = [
  '1-10',
  '11-50',
  '51-200',
  '201-500',
  '501-1000',
  '1000+',
];

export const DEFAULT_COMPANY_SIZE: CompanySize = '1-10';

export const MIN_COMPANY_LENGTH = 2;
export const MIN_CREATION_PASSWORD_LENGTH = 6;

export interface CreationForm {
  company: string;
  first_name: string;
  last_name: string;
  email: string;
  password: string;
  company_size: CompanySize;
}

export type CreationField = keyof CreationForm;

export type CreationErrors = Partial<Record<CreationField, string>>;

export const EMPTY_CREATION_FORM: CreationForm = {
  company: '',
  first_name: '',
  last_name: '',
  email: '',
  password: '',
  company_size: DEFAULT_COMPANY_SIZE,
};

// Deliberately loose: the server has the last word, this only catches what is plainly not an address.
const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The message for each field that breaks its rule; an empty object when the form may be sent. */
export function validateCreation(form: CreationForm): CreationErrors {
  const errors: CreationErrors = {};
  const company = form.company.trim();
  if (company === '') errors.company = 'Company name is required';
  else if (company.length < MIN_COMPANY_LENGTH) errors.company = 'At least 2 characters';

  const email = form.email.trim();
  if (email === '') errors.email = 'Work email is required';
  else if (!EMAIL_SHAPE.test(email)) errors.email = 'Enter a valid email address';

  if (form.password === '') errors.password = 'Password is required';
  else if (form.password.length < MIN_CREATION_PASSWORD_LENGTH)
    errors.password = 'At least 6 characters';
  return errors;
}

/** What the server is sent: names and addresses without the spaces typed around them. */
export function creationRequest(form: CreationForm): WorkspaceCreation {
  return {
    company: form.company.trim(),
    first_name: form.first_name.trim(),
    last_name: form.last_name.trim(),
    email: form.email.trim(),
    password: form.password,
    company_size: form.company_size,
  };
}

const FIELDS: readonly CreationField[] = [
  'company',
  'first_name',
  'last_name',
  'email',
  'password',
  'company_size',
];

/**
 * The per-field messages of a server validation answer (`errors: {field: message}`), for the fields
 * this form has. A field may carry one message or a list of them.
 */
export function serverFieldErrors(data: unknown): CreationErrors {
  if (typeof data !== 'object' || data === null) return {};
  const errors = (data as { errors?: unknown }).errors;
  if (typeof errors !== 'object' || errors === null || Array.isArray(errors)) return {};
  const found: CreationErrors = {};
  for (const field of FIELDS) {
    const value = (errors as Record<string, unknown>)[field];
    if (typeof value === 'string' && value !== '') found[field] = value;
    else if (Array.isArray(value) && value.length > 0) found[field] = value.map(String).join(' ');
  }
  return found;
}
