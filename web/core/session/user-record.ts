import type { UserId } from '../api/viewing-as-store';

/** Per area, per section key: may this user open it. */
export type AccessMap = Record<string, Record<string, boolean>>;

export type License = 'FULL' | 'VIEW_ONLY';

/** The signed-in user as the front-end keeps it; every rights question is answered from this. */
export interface SessionUser {
  id: UserId;
  email: string;
  firstName: string;
  lastName: string;
  fullName: string;
  companyName: string | null;
  companySize: string | null;
  /** Role names such as "ADMIN". */
  roles: string[];
  /** Permission codes such as "BOARD_EDIT". */
  permissions: string[];
  accessMap: AccessMap;
  integrations: unknown;
  firstLogin: boolean;
  emailSignature: string;
  license: string | null;
  mustChangePassword: boolean;
  timezone: string | null;
}

/** The user fields of the server's answer to a sign-in. */
export interface LoginAnswer {
  access?: string | null;
  refresh?: string | null;
  id: UserId;
  email: string;
  first_name?: string | null;
  last_name?: string | null;
  full_name?: string | null;
  company_name?: string | null;
  company_size?: string | null;
  role_names?: unknown;
  roles?: unknown;
  permissions?: unknown;
  access_map?: unknown;
  integrations?: unknown;
  first_login?: unknown;
  email_signature?: string | null;
  license?: string | null;
  must_change_password?: unknown;
  timezone?: string | null;
}

function isMissing(value: unknown): value is null | undefined {
  return value === null || value === undefined;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function asStringList(value: unknown): string[] {
  return Array.isArray(value) ? value.map((item) => String(item)) : [];
}

// An empty permission list means "everything" to canDo, so a list that arrives in some other shape
// must not turn into an empty one: anything present but not a list becomes a list that grants nothing
// it does not literally name.
function permissionList(value: unknown): string[] {
  if (isMissing(value)) return [];
  if (Array.isArray(value)) return value.map((item) => String(item));
  return [typeof value === 'string' ? value : JSON.stringify(value)];
}

// Only a literal true opens a section. An empty map also means "everything", so a map that arrives in
// some other shape keeps an entry that opens nothing instead of becoming empty.
function accessMap(value: unknown): AccessMap {
  if (isMissing(value)) return {};
  if (typeof value !== 'object' || Array.isArray(value)) return { '': {} };
  const map: AccessMap = {};
  for (const [area, sections] of Object.entries(value as Record<string, unknown>)) {
    const entry: Record<string, boolean> = {};
    if (typeof sections === 'object' && sections !== null && !Array.isArray(sections)) {
      for (const [section, allowed] of Object.entries(sections as Record<string, unknown>)) {
        entry[section] = allowed === true;
      }
    }
    map[area] = entry;
  }
  return map;
}

function roleList(answer: LoginAnswer): string[] {
  if (Array.isArray(answer.role_names)) return asStringList(answer.role_names);
  if (Array.isArray(answer.roles)) return asStringList(answer.roles);
  return [];
}

function fullName(answer: LoginAnswer, firstName: string, lastName: string): string {
  const given = text(answer.full_name);
  if (given !== '') return given;
  const joined = `${firstName} ${lastName}`.trim();
  return joined !== '' ? joined : answer.email;
}

export function userFromLoginAnswer(answer: LoginAnswer): SessionUser {
  const firstName = text(answer.first_name);
  const lastName = text(answer.last_name);
  return {
    id: answer.id,
    email: answer.email,
    firstName,
    lastName,
    fullName: fullName(answer, firstName, lastName),
    companyName: optionalText(answer.company_name),
    companySize: optionalText(answer.company_size),
    roles: roleList(answer),
    permissions: permissionList(answer.permissions),
    accessMap: accessMap(answer.access_map),
    integrations: isMissing(answer.integrations) ? {} : answer.integrations,
    firstLogin: Boolean(answer.first_login),
    emailSignature: text(answer.email_signature),
    license: optionalText(answer.license),
    mustChangePassword: Boolean(answer.must_change_password),
    timezone: optionalText(answer.timezone),
  };
}
