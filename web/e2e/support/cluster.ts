// Direct access to the run's PostgreSQL cluster, with the credentials the engine itself uses, for
// what no API offers: taking a workspace off the machine.
import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

import type { ServicesState } from './local-services';

const CONTROL_DATABASE = 'vantlock_control';

async function clusterPassword(state: ServicesState): Promise<string> {
  return (await readFile(path.join(state.dataDir, 'secrets', 'pg-admin-password'), 'utf8')).trim();
}

/**
 * Runs `sql` in `database` through psql and yields its unaligned output. `variables` are passed as
 * psql variables, so values reach the SQL quoted by psql (`:'name'`), never pasted into it.
 */
export async function psql(
  state: ServicesState,
  database: string,
  sql: string,
  variables: Record<string, string> = {},
): Promise<string> {
  const args = [
    '-X',
    '-q',
    '-A',
    '-t',
    '-v',
    'ON_ERROR_STOP=1',
    '-h',
    '127.0.0.1',
    '-p',
    String(state.dbPort),
    '-U',
    'vantlock',
    '-d',
    database,
  ];
  for (const [name, value] of Object.entries(variables)) args.push('-v', `${name}=${value}`);
  const child = spawn(path.join(state.pgBin, 'psql'), args, {
    env: { ...process.env, PGPASSWORD: await clusterPassword(state) },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  let errors = '';
  child.stdout.on('data', (chunk: Buffer) => (output += chunk.toString()));
  child.stderr.on('data', (chunk: Buffer) => (errors += chunk.toString()));
  child.stdin.end(sql);
  const code = await new Promise<number | null>((resolve, reject) => {
    child.once('error', reject);
    child.once('close', resolve);
  });
  if (code !== 0) throw new Error(`psql failed (${String(code)}): ${errors.trim()}`);
  return output.trim();
}

/**
 * Takes a workspace off the machine the way an uninstall of its data would: its database goes and
 * the registry forgets it. Run it while the API server is stopped, which holds connections to it.
 */
export async function removeWorkspace(state: ServicesState, workspace: string): Promise<void> {
  const database = await psql(
    state,
    CONTROL_DATABASE,
    "DELETE FROM workspaces WHERE id = :'id' RETURNING database_name;",
    { id: workspace },
  );
  if (database === '') throw new Error(`the registry holds no workspace "${workspace}"`);
  // DROP DATABASE runs outside a transaction, so it gets a psql run of its own.
  await psql(state, 'postgres', 'DROP DATABASE :"db" WITH (FORCE);', { db: database });
}
